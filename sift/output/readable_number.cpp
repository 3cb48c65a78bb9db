#include "sift/output/readable_number.h"

#include <array>
#include <charconv>
#include <cmath>

namespace sift {

namespace {

// Room for the shortest text of any float.
constexpr std::size_t floatTextCapacity = 32;
// Beyond this magnitude a double carries no fractional digits.
constexpr double exactIntegers = 9007199254740992.0;  // 2^53
constexpr double ten = 10.0;
constexpr double metreResolution = 0.001;
// Keeps an exact power of ten (1000 m in a km) from rounding up a place.
constexpr double logSlack = 1e-9;

double shortestFloatValue(float f) {
  std::array<char, floatTextCapacity> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), f);
  double d = static_cast<double>(f);
  if (ec != std::errc()) return d;
  double parsed = 0.0;
  const auto read = std::from_chars(text.data(), end, parsed);
  // The rare text whose nearest double does not round back to the float
  // keeps the float's exact value.
  if (read.ec == std::errc() && static_cast<float>(parsed) == f) d = parsed;
  return d;
}

}  // namespace

double roundedNumber(double v, int decimals) {
  if (!std::isfinite(v) || v == 0.0) return v == 0.0 ? 0.0 : v;
  const double scale = std::pow(ten, decimals);
  const double scaled = v * scale;
  if (std::fabs(scaled) >= exactIntegers) return v;
  const double rounded = std::round(scaled) / scale;
  return rounded == 0.0 ? 0.0 : rounded;
}

double readableNumber(double v, int decimals) {
  const auto f = static_cast<float>(v);
  if (std::isfinite(v) && v != 0.0 && static_cast<double>(f) == v) return shortestFloatValue(f);
  return roundedNumber(v, decimals);
}

int distanceDecimals(double metresPerUnit) {
  if (!(metresPerUnit > 0.0) || !std::isfinite(metresPerUnit)) return metreDecimals;
  return static_cast<int>(std::ceil(std::log10(metresPerUnit / metreResolution) - logSlack));
}

}  // namespace sift
