// The CRC-16 of the SOR "Cksum" block: polynomial 0x1021, initial value
// 0xFFFF, most significant bit first, no reflection, no final inversion.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace formats {

inline constexpr std::uint16_t crcInitial = 0xFFFF;

// The 256-entry MSB-first lookup table, built once on first use.
[[nodiscard]] const std::array<std::uint16_t, 256>& crcTable();

// Continues a CRC over `bytes` (start with crcInitial).
[[nodiscard]] std::uint16_t crc16(std::span<const std::uint8_t> bytes,
                                  std::uint16_t crc = crcInitial);

}  // namespace formats
