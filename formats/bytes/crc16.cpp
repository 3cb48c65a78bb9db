#include "formats/bytes/crc16.h"

namespace formats {

namespace {

constexpr unsigned crcPolynomial = 0x1021U;
constexpr unsigned crcTopBit = 0x8000U;
constexpr unsigned crcMask = 0xFFFFU;

CrcTable buildCrcTable() {
  CrcTable table{};
  for (unsigned i = 0; i < byteValues; ++i) {
    unsigned crc = 0;
    unsigned c = i << bitsPerByte;
    for (unsigned bit = 0; bit < bitsPerByte; ++bit) {
      if (((crc ^ c) & crcTopBit) != 0) {
        crc = (crc << 1) ^ crcPolynomial;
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

const CrcTable& crcTable() {
  static const CrcTable table = buildCrcTable();
  return table;
}

namespace {

constexpr std::size_t sliceBytes = 8;
using SliceTables = std::array<CrcTable, sliceBytes>;

// tables[k][x]: the CRC change of byte x followed by k zero bytes, so eight
// bytes are taken in one step of eight independent lookups.
SliceTables buildSliceTables() {
  SliceTables tables{};
  tables[0] = crcTable();
  for (std::size_t k = 1; k < sliceBytes; ++k) {
    for (std::size_t x = 0; x < byteValues; ++x) {
      const unsigned c = tables[k - 1][x];
      tables[k][x] = static_cast<std::uint16_t>((c << bitsPerByte) ^ tables[0][c >> bitsPerByte]);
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
  constexpr std::size_t last = sliceBytes - 1;
  for (; left >= sliceBytes; left -= sliceBytes, b += sliceBytes) {
    // The CRC's two bytes meet the first two data bytes; every byte then
    // looks up its change as if followed by the bytes after it.
    c ^= (static_cast<unsigned>(b[0]) << bitsPerByte) | b[1];
    unsigned next = t[last][c >> bitsPerByte] ^ t[last - 1][c & byteMask];
    for (std::size_t k = 2; k < sliceBytes; ++k) next ^= t[last - k][b[k]];
    c = next;
  }
  for (; left > 0; --left, ++b) {
    c = ((c << bitsPerByte) ^ t[0][((c >> bitsPerByte) ^ *b) & byteMask]) & crcMask;
  }
  return static_cast<std::uint16_t>(c);
}

}  // namespace formats
