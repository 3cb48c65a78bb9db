// The byte as the file layouts count it.
#pragma once

#include <cstddef>

namespace formats {

inline constexpr unsigned bitsPerByte = 8;
inline constexpr unsigned byteMask = 0xFFU;
inline constexpr std::size_t byteValues = 256;

}  // namespace formats
