// The FxdParams and DataPts descriptions: the table's offsets agree with what
// is written, both layouts read back what was written, and reading stops at
// the first field the file does not hold.
#include "formats/sor/sor_blocks.h"

#include <gtest/gtest.h>

#include <vector>

#include "formats/bytes/byte_cursor.h"
#include "formats/sor/sor_format.h"

namespace {

using formats::FieldKind;
using formats::SorLayout;

// A record whose every field holds a distinct value.
formats::FxdParams distinctValues() {
  formats::FxdParams f;
  f.dateTime = 0x01020304;
  f.units = "ft";
  f.actualWavelength = 13100;
  f.acquisitionOffset = -7;
  f.acquisitionOffsetDistance = 9;
  f.pulseWidthCount = 1;
  f.pulseWidth = 275;
  f.dataSpacing = 489738;
  f.dataPoints = 16000;
  f.groupIndex = 146820;
  f.backscatter = -812;
  f.averages = 30000;
  f.averagingTime = 45;
  f.acquisitionRange = 2000000;
  f.acquisitionRangeDistance = 40;
  f.frontPanelOffset = 123;
  f.noiseFloorLevel = 24000;
  f.noiseFloorScale = 1000;
  f.powerOffset = 5;
  f.lossThreshold = 200;
  f.reflectanceThreshold = 40000;
  f.endThreshold = 3000;
  f.traceType = "ST";
  f.window = {1, -2, 3, -4};
  return f;
}

std::vector<std::uint8_t> encoded(const formats::FxdParams& f, SorLayout layout) {
  formats::ByteWriter out;
  formats::appendFxdParams(out, f, layout);
  return out.take();
}

// For each layout, walks the layout table in order, checks that every present field starts where
// the previous one ended, then checks that the walk ends exactly at the encoded length.
TEST(FxdParamsLayout, FieldsFollowEachOtherWithoutGaps) {
  for (const SorLayout layout : {SorLayout::v200, SorLayout::v1995}) {
    // v200 starts at 10 to leave room for the block id; v1995 has no id, so its first field sits
    // at offset 0.
    std::int64_t next = layout == SorLayout::v200 ? 10 : 0;  // after the id
    for (const auto& field : formats::fxdLayout) {
      const auto& place = field.in(layout);
      // A field that a layout does not hold takes no bytes, so it neither advances next nor needs
      // an offset.
      if (place.kind == FieldKind::absent) continue;
      EXPECT_EQ(place.offset, next) << static_cast<int>(field.field);
      // next becomes this field's offset plus the width of its kind, so any gap or overlap fails
      // the check on the following field.
      next = place.offset + formats::fieldWidth(place.kind);
    }
    const auto size = static_cast<std::int64_t>(encoded(distinctValues(), layout).size());
    // After the last field, next must equal the number of bytes written: the table covers every
    // byte, and nothing is written past it.
    EXPECT_EQ(next, size);
    if (layout == SorLayout::v200) {
      // Only the v200 encoding is tied to the fixed block-size constant.
      EXPECT_EQ(size, formats::fxdParamsBlockSize);
    }
  }
}

TEST(FxdParamsLayout, BothLayoutsReadBackWhatWasWritten) {
  const formats::FxdParams f = distinctValues();
  const auto v200 = encoded(f, SorLayout::v200);
  const auto read200 = formats::readFxdParams(formats::ByteReader(v200), 0, SorLayout::v200);
  // ASSERT rather than EXPECT: the value checks below mean nothing if the read stopped early.
  ASSERT_TRUE(read200.complete());
  EXPECT_EQ(read200.params.units, "ft");
  EXPECT_EQ(read200.params.backscatter, -812);
  EXPECT_EQ(read200.params.window, f.window);
  // dateTime was written as 0x01020304 but comes back as 0, so the v200 reader leaves it
  // untouched.
  EXPECT_EQ(read200.params.dateTime, 0U) << "the date is never read";

  const auto v1995 = encoded(f, SorLayout::v1995);
  const auto read1995 = formats::readFxdParams(formats::ByteReader(v1995), 0, SorLayout::v1995);
  ASSERT_TRUE(read1995.complete());
  // -7 passes through a 16-bit slot in v1995 and must still come back negative.
  EXPECT_EQ(read1995.params.acquisitionOffset, -7) << "16 bits, sign-extended";
  EXPECT_EQ(read1995.params.averages, 30000U);
  EXPECT_EQ(read1995.params.noiseFloorLevel, 24000) << "32 bits wide in this layout";
  // 123 was written, but v1995 has no place for this field, so the default 0 remains, as it does
  // for traceType.
  EXPECT_EQ(read1995.params.frontPanelOffset, 0) << "not stored";
  EXPECT_EQ(read1995.params.traceType, "");
}

TEST(FxdParamsLayout, ReadingStopsAtTheFirstFieldOutsideTheFile) {
  auto bytes = encoded(distinctValues(), SorLayout::v200);
  // Cut one byte into the group index: every field before it is read.
  bytes.resize(static_cast<std::size_t>(
      formats::fxdLayout[formats::indexOf(formats::FxdField::groupIndex)].v200.offset + 1));
  // stoppedAt is the table index of the first field that did not fit; reached() tells whether a
  // field lies before that stop.
  const auto read = formats::readFxdParams(formats::ByteReader(bytes), 0, SorLayout::v200);
  EXPECT_EQ(read.stoppedAt, formats::indexOf(formats::FxdField::groupIndex));
  EXPECT_TRUE(read.reached(formats::FxdField::dataPoints));
  EXPECT_FALSE(read.reached(formats::FxdField::groupIndex));
  // Fields read before the stop keep what was written: dataPoints is still 16000.
  EXPECT_EQ(read.params.dataPoints, 16000U);

  // A block that starts before the file starts fails at its first field.
  const auto early = formats::readFxdParams(formats::ByteReader(bytes), -20, SorLayout::v200);
  // Starting at -20 puts the first field, units, outside the data, so the read stops there at
  // once.
  EXPECT_EQ(early.stoppedAt, formats::indexOf(formats::FxdField::units));
}

TEST(DataPts, CountLimitsAndMissingPoints) {
  struct Case {
    const char* name;
    std::int32_t count;
    std::size_t pointsWritten;
    formats::SorFailureKind failure;
  };
  // Each case writes a count and some points of value 7 in the v1995 layout, then checks the
  // failure kind, the count read back, and the samples.
  const Case cases[] = {
      {"all points present", 3, 3, formats::SorFailureKind::none},
      {"no points, nothing after the count read", 0, 0, formats::SorFailureKind::none},
      {"one point missing", 4, 3, formats::SorFailureKind::dataPtsPoints},
      {"negative count", -1, 0, formats::SorFailureKind::negativePointCount},
      {"above the limit", formats::maxDataPoints + 1, 0, formats::SorFailureKind::tooManyPoints},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formats::ByteWriter out;
    // The signed count is written as its unsigned bit pattern, so -1 goes out as 0xFFFFFFFF and
    // must still read back as -1.
    const auto stored = static_cast<std::uint32_t>(c.count);
    const std::vector<std::uint16_t> points(c.pointsWritten, 7);
    formats::appendDataPts(out, {stored, 1, stored, 1000}, points, SorLayout::v1995);
    auto bytes = out.take();
    // For zero points the bytes are cut down to the 4-byte count, so nothing after it exists and
    // the read must still succeed.
    if (c.count == 0) bytes.resize(4);  // the count alone
    const auto read = formats::readDataPts(formats::ByteReader(bytes), 0, SorLayout::v1995);
    EXPECT_EQ(read.failure.kind, c.failure);
    EXPECT_EQ(read.count, c.count);
    // samples counts bytes, two per 16-bit point: 3 points give 6. Any failure leaves it empty.
    EXPECT_EQ(read.samples.size(),
              c.failure == formats::SorFailureKind::none ? 2 * c.pointsWritten : 0);
  }
}

// Cursor reads are little-endian: bytes 1,0 give 1 and 2,0,0,0 give 2. cstring(4) returns "a" and
// moves two bytes, over the letter and its 0, to reach 8. A u16 read at 8 has no bytes left,
// returns 0 and marks the cursor failed.
TEST(ByteCursor, FailureSticksAndKeepsItsOffset) {
  const std::vector<std::uint8_t> bytes = {1, 0, 2, 0, 0, 0, 'a', 0};
  const formats::ByteReader data(bytes);
  formats::ByteCursor at(data, 0);
  EXPECT_EQ(at.u16le(), 1);
  EXPECT_EQ(at.i32le(), 2);
  EXPECT_EQ(at.cstring(4), "a");
  EXPECT_TRUE(at.ok());
  EXPECT_EQ(at.tell(), 8);
  EXPECT_EQ(at.u16le(), 0);
  EXPECT_FALSE(at.ok());
  formats::ByteCursor again(data, 6);
  // skip(3) from 6 would end at 9, past the 8 bytes, so the cursor fails. From then on it stays at
  // 6, and every read returns 0, even though bytes 6 and 7 exist.
  again.skip(3);
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(again.u16le(), 0) << "a failed cursor reads nothing, even what lies inside";
  EXPECT_EQ(again.tell(), 6);
}

}  // namespace
