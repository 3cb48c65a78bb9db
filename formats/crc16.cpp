/*
 * Computes the SOR checksum's CRC-16 with a byte lookup table plus seven more tables derived from
 * it, so eight bytes fold in at a time; both table sets are function-local statics built on first
 * call, and crc16 runs whole 8-byte groups through the sliced loop before finishing the 0 to 7
 * leftover bytes one at a time.
 */
#include "formats/crc16.h"

namespace formats {

namespace {

std::array<std::uint16_t, 256> buildCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = 0;
    // The byte sits in the high half so its top bit meets the CRC's bit 15 test.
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

namespace {

constexpr std::size_t sliceBytes = 8;
using SliceTables = std::array<std::array<std::uint16_t, 256>, sliceBytes>;

// tables[k][x]: the CRC change of byte x followed by k zero bytes, so eight
// bytes are taken in one step of eight independent lookups.
SliceTables buildSliceTables() {
  SliceTables tables{};
  tables[0] = crcTable();
  for (std::size_t k = 1; k < sliceBytes; ++k) {
    for (std::size_t x = 0; x < 256; ++x) {
      const unsigned c = tables[k - 1][x];
      // Shifting entry k-1 up a byte and reducing its overflow byte through table 0 appends one
      // more zero byte.
      tables[k][x] = static_cast<std::uint16_t>((c << 8) ^ tables[0][c >> 8]);
    }
  }
  return tables;
}

const SliceTables& sliceTables() {
  static const SliceTables tables = buildSliceTables();
  return tables;
}

}  // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  const SliceTables& t = sliceTables();
  unsigned c = crc;
  const std::uint8_t* b = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= sliceBytes; left -= sliceBytes, b += sliceBytes) {
    c ^= (static_cast<unsigned>(b[0]) << 8) | b[1];
    // The first two data bytes, merged into the CRC, are followed by seven and six bytes, so they
    // use tables 7 and 6.
    c = t[7][c >> 8] ^ t[6][c & 0xFFU] ^ t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^
        t[1][b[6]] ^ t[0][b[7]];
  }
  // For 13 bytes, one sliced step takes 8 and this loop takes the last 5.
  for (; left > 0; --left, ++b) c = ((c << 8) ^ t[0][((c >> 8) ^ *b) & 0xFFU]) & 0xFFFFU;
  return static_cast<std::uint16_t>(c);
}

}  // namespace formats
