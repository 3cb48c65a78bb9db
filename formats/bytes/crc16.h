// The CRC-16 of the SOR "Cksum" block: polynomial 0x1021, initial value
// 0xFFFF, most significant bit first, no reflection, no final inversion.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/bytes/bytes.h"

namespace formats {

inline constexpr std::uint16_t crcInitial = 0xFFFF;

// The MSB-first lookup table, one entry a byte value, built once on first use.
using CrcTable = std::array<std::uint16_t, byteValues>;
[[nodiscard]] const CrcTable& crcTable();

// Continues a CRC over `bytes` (start with crcInitial).
[[nodiscard]] std::uint16_t crc16(std::span<const std::uint8_t> bytes,
                                  std::uint16_t crc = crcInitial);

}  // namespace formats
