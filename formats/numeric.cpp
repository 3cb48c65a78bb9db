#include "formats/numeric.h"

#include <array>
#include <charconv>
#include <limits>

namespace formats {

std::int32_t truncToInt32(double v) {
  // Written as a negated range test so that NaN also falls through.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The default stream output is printf's "%g": six significant digits. The
// runtimes spell exponents and non-finite values differently (Windows' writes
// 1e+006 and 1.#INF); this conversion gives the same text everywhere: two-digit
// exponents, "inf", "-inf", "nan" and "-nan".
std::string formatNumber(double v) {
  constexpr int significantDigits = 6;
  std::array<char, 32> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), v,
                                       std::chars_format::general, significantDigits);
  return {text.data(), ec == std::errc{} ? end : text.data()};
}

}  // namespace formats
