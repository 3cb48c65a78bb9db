#include "formats/numeric.h"

#include <limits>
#include <sstream>

namespace formats {

std::int32_t truncToInt32(double v) {
  // Written as a negated range test so that NaN also falls through.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::string formatNumber(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace formats
