// Number conversions and number output shared by the three programs.
#pragma once

#include <cstdint>
#include <string>

namespace formats {

// A float as the double every intermediate is computed in.
[[nodiscard]] constexpr double widen(float v) {
  return static_cast<double>(v);
}

// Truncates toward zero like the x86 conversion instruction: a value that is
// not a number or does not fit a signed 32-bit integer gives -2147483648
// instead of undefined behaviour.
[[nodiscard]] std::int32_t truncToInt32(double v);

// The low 16 bits of truncToInt32(v): the stored form of 16-bit SOR fields.
[[nodiscard]] inline std::uint16_t truncToLow16(double v) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(truncToInt32(v)));
}

// A number as the standard output stream writes it by default: six
// significant digits, the shorter of fixed and exponent notation, no trailing
// zeros. Floats are widened to double first, as the stream does.
[[nodiscard]] std::string formatNumber(double v);

}  // namespace formats
