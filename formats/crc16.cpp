#include "formats/crc16.h"

namespace formats {

namespace {

std::array<std::uint16_t, 256> buildCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = 0;
    unsigned c = i << 8;
    for (int bit = 0; bit < 8; ++bit) {
      if (((crc ^ c) & 0x8000U) != 0) {
        crc = (crc << 1) ^ 0x1021U;
      } else {
        crc <<= 1;
      }
      c <<= 1;
    }
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}

}  // namespace

const std::array<std::uint16_t, 256>& crcTable() {
  static const std::array<std::uint16_t, 256> table = buildCrcTable();
  return table;
}

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  const auto& table = crcTable();
  unsigned c = crc;
  for (const std::uint8_t b : bytes) {
    c = ((c << 8) ^ table[((c >> 8) ^ b) & 0xFFU]) & 0xFFFFU;
  }
  return static_cast<std::uint16_t>(c);
}

}  // namespace formats
