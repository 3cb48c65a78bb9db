// The byte reader, the CRC, number conversion and output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formats/bytes/byte_reader.h"
#include "formats/bytes/crc16.h"
#include "formats/bytes/numeric.h"

namespace {

// The reads are little-endian: bytes 01 02 at offset 0 give 0x0201, and the signed 16-bit read at
// 4 takes FF FE as 0xFEFF, which is -257.
TEST(ByteReader, ReadsLittleEndianFields) {
  const std::vector<std::uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE};
  const formats::ByteReader r(data);
  EXPECT_EQ(r.u16le(0), 0x0201);
  EXPECT_EQ(r.u32le(0), 0x04030201U);
  EXPECT_EQ(r.i16le(4), -257);
  // At offset 2 the bytes 03 04 FF FE give 0xFEFF0403, which is negative as a signed 32-bit value,
  // so the expectation is cast to match.
  EXPECT_EQ(r.i32le(2), static_cast<std::int32_t>(0xFEFF0403U));
  EXPECT_EQ(r.u8(5), 0xFE);
}

TEST(ByteReader, RefusesEveryReadThatLeavesTheData) {
  const std::vector<std::uint8_t> data = {'A', 'B', 0, 'C', 'D'};
  const formats::ByteReader r(data);
  // With five bytes, every read must end by index 4: a 4-byte read at 2 or a 2-byte read at 4
  // would need index 5.
  EXPECT_FALSE(r.u32le(2).has_value());
  EXPECT_FALSE(r.u16le(4).has_value());
  EXPECT_FALSE(r.u8(5).has_value());
  EXPECT_FALSE(r.u8(-1).has_value());
  // An offset near the int64 maximum is refused, even though adding the read's width to it would
  // overflow.
  EXPECT_FALSE(r.i32le(std::numeric_limits<std::int64_t>::max() - 2).has_value());
  EXPECT_FALSE(r.chars(3, 3).has_value());
  EXPECT_TRUE(r.u32le(1).has_value());
  EXPECT_EQ(r.chars(3, 2), "CD");
}

TEST(ByteReader, FindsTextsOnlyWithinTheirWindow) {
  const std::vector<std::uint8_t> data = {'M', 'a', 'p', 0, 'X', 'Y', 'Z'};
  const formats::ByteReader r(data);
  // The window counts the bytes searched for the NUL from the start, and the NUL must lie inside
  // it: a window of 3 from 0 covers indexes 0 to 2 and misses the NUL at 3.
  EXPECT_EQ(r.cstring(0, 34), "Map");
  EXPECT_EQ(r.cstring(3, 1), "");
  EXPECT_FALSE(r.cstring(0, 3).has_value());   // NUL just outside the window
  EXPECT_FALSE(r.cstring(4, 34).has_value());  // data ends before any NUL
  EXPECT_FALSE(r.cstring(8, 34).has_value());
  EXPECT_FALSE(r.cstring(7, 34).has_value());  // at the very end: nothing to search
  const std::vector<std::uint8_t> none;
  EXPECT_FALSE(formats::ByteReader(none).cstring(0, 34).has_value());  // no data at all
}

TEST(Crc16, MatchesTheCcittFalseCheckValueAndTable) {
  const std::string text = "123456789";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // 0x29B1 is the standard CRC-16/CCITT-FALSE check value over the ASCII digits 1 to 9.
  EXPECT_EQ(formats::crc16(bytes), 0x29B1);
  EXPECT_EQ(formats::crcTable()[0], 0x0000);
  EXPECT_EQ(formats::crcTable()[1], 0x1021);
  EXPECT_EQ(formats::crcTable()[255], 0x1EF0);
  // Continuing over a split buffer gives the same CRC.
  const std::span<const std::uint8_t> all(bytes);
  // The second argument is the starting CRC, so passing in the CRC of the first four bytes
  // continues over the rest.
  EXPECT_EQ(formats::crc16(all.subspan(4), formats::crc16(all.first(4))), 0x29B1);
}

TEST(Crc16, EightBytesAtATimeMatchesTheBitwiseDefinition) {
  // Every length around the eight-byte steps, every start value kind.
  std::vector<std::uint8_t> bytes(70);
  // A linear congruential step gives repeatable bytes, each one the top byte of the 32-bit state.
  std::uint32_t state = 99;
  for (auto& b : bytes) {
    state = state * 1664525U + 1013904223U;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  for (const std::uint16_t start :
       {std::uint16_t{0xFFFF}, std::uint16_t{0}, std::uint16_t{0x1234}}) {
    // Lengths 0 to 70 hit every remainder modulo eight several times, including the empty input,
    // whose CRC must be the start value.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
      unsigned crc = start;
      for (std::size_t i = 0; i < length; ++i) {
        // The reference shifts each byte in at the top and then takes eight MSB-first steps with
        // 0x1021; the mask keeps crc at 16 bits because the unsigned shifts carry past bit 15.
        crc ^= static_cast<unsigned>(bytes[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
          crc = (crc & 0x8000U) != 0 ? (crc << 1) ^ 0x1021U : crc << 1;
        crc &= 0xFFFFU;
      }
      EXPECT_EQ(formats::crc16(std::span(bytes).first(length), start), crc) << length;
    }
  }
}

TEST(TruncToInt32, TruncatesTowardZeroAndMapsTheRestToTheMinimum) {
  constexpr std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {
      {-1.9, -1},
      {1.9, 1},
      {2147483647.9, 2147483647},
      {-2147483648.5, minimum},
      {2147483648.0, minimum},
      {-2147483649.0, minimum},
      {std::nan(""), minimum},
      {std::numeric_limits<double>::infinity(), minimum},
      {-std::numeric_limits<double>::infinity(), minimum},
  };
  // Finite in-range values truncate toward zero; out-of-range values, NaN and both infinities map
  // to the int32 minimum.
  for (const auto& c : cases) EXPECT_EQ(formats::truncToInt32(c.in), c.out) << c.in;
  // The value is truncated and its low 16 bits are kept unsigned: 70000 - 65536 = 4464, and -1505
  // wraps to 65536 - 1505 = 64031.
  EXPECT_EQ(formats::truncToLow16(70000.0), 4464);
  EXPECT_EQ(formats::truncToLow16(-1505.15), 64031);
}

TEST(FormatNumber, WritesSixSignificantDigits) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {0.5, "0.5"},           {2500.0, "2500"},          {2502.5, "2502.5"},
      {-45.2558, "-45.2558"}, {1.0e6, "1e+06"},          {123456789.0, "1.23457e+08"},
      {0.0001, "0.0001"},     {0.00001234, "1.234e-05"}, {static_cast<float>(1.4682F), "1.4682"},
  };
  // Six significant digits as in printf's %g: 123456789 becomes 1.23457e+08, and the float 1.4682F
  // prints as 1.4682 even though its double value has more digits.
  for (const auto& c : cases) EXPECT_EQ(formats::formatNumber(c.in), c.out);
}

}  // namespace
