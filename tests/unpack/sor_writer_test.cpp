/*
 * Builds one SOR file from the typical header and checks its bytes at fixed offsets. The embedded
 * OC3 has sample i equal to i, and the DataPts points are 3i. Tests check the map header, every
 * map entry and block position, and the fixed and transferred values. They also check the points,
 * the embedded OC3 copy and the CRC16 in the trailing Cksum block. Two more tests check the block
 * sizes and the layout with an empty embedded file.
 */
#include "unpack/sor_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "formats/bytes/byte_reader.h"
#include "formats/bytes/crc16.h"
#include "formats/sor/sor_format.h"
#include "formats/sor/units.h"
#include "tests/support/oc3_fixture.h"
#include "unpack/header_transfer.h"

namespace {

using formats::ByteReader;
using unpack::SorRecord;

// A SOR file written from the typical header with a known trace.
class SorFileTest : public testing::Test {
 protected:
  void SetUp() override {
    oc3 = unpacktest::buildOc3(header, formats::oc3SampleCount,
                               [](int i) { return static_cast<std::uint32_t>(i); });
    for (std::size_t i = 0; i < record.dataPts.points.size(); ++i) {
      // The points are filled before transferHeader, which keeps them. 15839 × 3 = 47517 still
      // fits in 16 bits.
      record.dataPts.points[i] = static_cast<std::uint16_t>(i * 3);
    }
    unpack::transferHeader(header, record);
    file = unpack::buildSorFile(record, oc3);
  }

  [[nodiscard]] ByteReader reader() const { return ByteReader(file.bytes); }

  formats::Oc3Header header = unpacktest::typicalHeader();
  std::vector<std::uint8_t> oc3;
  SorRecord record;
  unpack::SorFile file;
};

TEST_F(SorFileTest, StartsWithTheMapHeader) {
  const std::vector<std::uint8_t> expected = {0x4D, 0x61, 0x70, 0x00, 0xC8, 0x00,
                                              0x75, 0x00, 0x00, 0x00, 0x08, 0x00};
  ASSERT_GE(file.bytes.size(), expected.size());
  // Only the first bytes are compared; the map entries follow.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.bytes.begin()));
}

TEST_F(SorFileTest, MapEntriesAndBlocksAtTheirOffsets) {
  // The length of the embedded OC3; only the OCParams size and the Cksum offset depend on it.
  const std::int64_t l = static_cast<std::int64_t>(oc3.size());
  struct Block {
    std::string_view name;
    std::int64_t entry, offset;
    std::int32_t size;
  };
  // Each entry is the name, a null, a 2-byte version and a 4-byte size, so GenParams at 12 takes 9
  // + 1 + 2 + 4 = 16 bytes, putting SupParams at 28. Each block starts where the previous one
  // ends: 117 + 40 = 157, ... 351 + 31700 = 32051.
  const Block blocks[] = {
      {"GenParams", 12, 117, 40},   {"SupParams", 28, 157, 24},
      {"FxdParams", 44, 181, 92},   {"KeyEvents", 60, 273, 78},
      {"DataPts", 76, 351, 31700},  {"OCParams", 90, 32051, static_cast<std::int32_t>(9 + l)},
      {"Cksum", 105, 32060 + l, 8},
  };
  const auto r = reader();
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(r.cstring(b.entry, 34), std::string(b.name));
    const std::int64_t afterName = b.entry + static_cast<std::int64_t>(b.name.size()) + 1;
    EXPECT_EQ(r.u16le(afterName), 200);
    EXPECT_EQ(r.i32le(afterName + 2), b.size);
    EXPECT_EQ(r.cstring(b.offset, 34), std::string(b.name)) << "block id";
  }
  // 32060 + l, plus the 8-byte Cksum block, gives 32068 + l.
  EXPECT_EQ(static_cast<std::int64_t>(file.bytes.size()), 32068 + l);
}

TEST_F(SorFileTest, FixedBlocksHoldTheirValues) {
  const auto r = reader();
  // GenParams at 117.
  EXPECT_EQ(r.chars(127, 2), "EN");
  EXPECT_EQ(r.u16le(117 + 16), 652);
  EXPECT_EQ(r.u16le(117 + 18), 1550);
  EXPECT_EQ(r.chars(117 + 26, 2), "BC");
  EXPECT_EQ(r.cstring(117 + 38, 2), " ");
  // SupParams at 157: seven single blanks.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r.cstring(157 + 10 + 2 * i, 2), " ");
  // KeyEvents at 273.
  EXPECT_EQ(r.u16le(273 + 10), 1);
  EXPECT_EQ(r.u16le(273 + 12), 1);
  EXPECT_EQ(r.chars(273 + 26, 6), "0S9999");
  EXPECT_EQ(r.chars(273 + 32, 2), "2P");
  EXPECT_EQ(r.cstring(273 + 54, 2), " ");
  EXPECT_EQ(r.u16le(273 + 68), 0);
}

TEST_F(SorFileTest, FxdParamsCarryTheTransferredHeader) {
  const auto r = reader();
  const std::int64_t f = 181;
  EXPECT_EQ(r.u32le(f + 10), 0U);
  EXPECT_EQ(r.chars(f + 14, 2), "mt");
  EXPECT_EQ(r.u16le(f + 16), 15500);
  EXPECT_EQ(r.u16le(f + 26), 1);
  EXPECT_EQ(r.u16le(f + 28), 100);
  EXPECT_EQ(r.i32le(f + 30), formats::dataSpacingOf(1.0F, 1.4682F));
  // The point count from the header, within the 15840 cap.
  EXPECT_EQ(r.u32le(f + 34), 15840U);
  EXPECT_EQ(r.i32le(f + 38), 146820);
  EXPECT_EQ(r.i16le(f + 42), 815);
  EXPECT_EQ(r.u32le(f + 44), 136U);
  EXPECT_EQ(r.u16le(f + 48), 0);
  // The header's unit here is 1, so the range differs from the unit-2 case in the header transfer
  // test.
  EXPECT_EQ(r.i32le(f + 50), formats::acquisitionRangeOf(40000, 1, 1.4682F));
  EXPECT_EQ(r.i32le(f + 54), 40000);
  EXPECT_EQ(r.u16le(f + 62), 65535);
  EXPECT_EQ(r.i16le(f + 64), 1000);
  EXPECT_EQ(r.u16le(f + 68), 200);
  EXPECT_EQ(r.u16le(f + 70), 40000);
  EXPECT_EQ(r.u16le(f + 72), 3000);
  EXPECT_EQ(r.chars(f + 74, 2), "ST");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.i32le(f + 76 + 4 * std::int64_t{i}), 0);
}

TEST_F(SorFileTest, DataPtsHoldEveryPoint) {
  const auto r = reader();
  const std::int64_t d = 351;
  EXPECT_EQ(r.u32le(d + 8), 15840U);
  EXPECT_EQ(r.u16le(d + 12), 1);
  EXPECT_EQ(r.u32le(d + 14), 15840U);
  EXPECT_EQ(r.u16le(d + 18), 1000);
  EXPECT_EQ(r.u16le(d + 20), 0);
  EXPECT_EQ(r.u16le(d + 20 + std::int64_t{2000}), 3000);
  // DataPts is 20 header bytes + 2 × 15840 = 31700. The last point, 15839, sits at 20 + 31678.
  EXPECT_EQ(r.u16le(d + 20 + std::int64_t{31678}), static_cast<std::uint16_t>(15839 * 3));
}

TEST_F(SorFileTest, EmbedsTheOc3FileAndEndsWithItsChecksum) {
  const auto end = file.bytes.size();
  ASSERT_EQ(end, static_cast<std::size_t>(formats::embeddedOc3) + oc3.size() + 8);
  EXPECT_TRUE(std::equal(oc3.begin(), oc3.end(), file.bytes.begin() + formats::embeddedOc3));

  // The CRC covers everything before the 8-byte Cksum block, and its value is in the block's last
  // two bytes.
  const std::span<const std::uint8_t> covered(file.bytes.data(), end - 8);
  EXPECT_EQ(file.checksum, formats::crc16(covered));
  EXPECT_EQ(reader().u16le(static_cast<std::int64_t>(end) - 2), file.checksum);

  // Any byte of OCParams is covered.
  auto changed = oc3;
  // Changing one bit of the embedded copy must change the checksum.
  changed[200] ^= 1;
  EXPECT_NE(unpack::buildSorFile(record, changed).checksum, file.checksum);
}

TEST(SorBlockSizes, ComputedFromTheWrittenBlocks) {
  const SorRecord record;
  const auto file = unpack::buildSorFile(record, std::vector<std::uint8_t>(48111, 3));
  // The OCParams size is 48111 + 9 = 48120; the other sizes are fixed.
  EXPECT_EQ(file.blockSizes, (std::array<std::int32_t, 8>{117, 40, 24, 92, 78, 31700, 48120, 8}));
  EXPECT_EQ(unpack::sizeLines(file.blockSizes, 48111),
            "PSin length = 48111\n"
            "MBS8 48120\n"
            "BLOCKSIZE MBS9  8\n"
            "BLOCKSIZE  80171\n"
            "BLOCKSIZE TOTAL 80179\n");
}

TEST(SorBlockSizes, EmptyEmbeddedFile) {
  const SorRecord record;
  const auto file = unpack::buildSorFile(record, {});
  // With nothing embedded, OCParams is its 9-byte name alone, so the file is 32060 + 8 = 32068
  // bytes.
  EXPECT_EQ(file.bytes.size(), 32068U);
  EXPECT_EQ(file.checksum, formats::crc16(std::span(file.bytes).first(32060)));
}

}  // namespace
