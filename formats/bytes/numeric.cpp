#include "formats/bytes/numeric.h"

#include <array>
#include <charconv>
#include <limits>

namespace formats {

std::int32_t truncToInt32(double v) {
  // The open range of doubles whose truncation fits an int32.
  constexpr double belowInt32 = -2147483649.0;
  constexpr double aboveInt32 = 2147483648.0;
  // Written as a negated range test so that NaN also falls through.
  if (!(v > belowInt32 && v < aboveInt32)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The default stream output is printf's "%g": six significant digits. The
// runtimes spell exponents and non-finite values differently (Windows' writes
// 1e+006 and 1.#INF); this conversion gives the same text everywhere: two-digit
// exponents, "inf", "-inf", "nan" and "-nan".
std::string formatNumber(double v) {
  constexpr int significantDigits = 6;
  constexpr std::size_t longestText = 32;  // "-1.23457e+308" and the like, with room
  std::array<char, longestText> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), v,
                                       std::chars_format::general, significantDigits);
  return {text.data(), ec == std::errc{} ? end : text.data()};
}

}  // namespace formats
