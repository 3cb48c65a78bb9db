/*
 * Checks how the OC3 header's fields become SOR record values. This covers scaling by ten or a
 * thousand, sign removal and storage that wraps at 16 and 32 bits. It also checks that
 * transferHeader fills every checked field of the record. Point counts are capped at the 15840
 * points the DataPts block always holds.
 */
#include "unpack/header_transfer.h"

#include <gtest/gtest.h>

#include <climits>

#include "formats/sor/units.h"
#include "tests/support/oc3_fixture.h"

namespace {

using namespace unpack;

TEST(HeaderTransfer, Wavelengths) {
  EXPECT_EQ(actualWavelength(1550), 15500);
  // 7000 × 10 = 70000, and 70000 − 65536 = 4464.
  EXPECT_EQ(actualWavelength(7000), 4464) << "70000 kept to 16 bits";
}

TEST(HeaderTransfer, ScaledSixteenBitFields) {
  // −81.5 drops its sign and scales by ten to give 815.
  EXPECT_EQ(backscatterCoefficient(-81.5F), 815);
  EXPECT_EQ(reflectanceThreshold(-40.0F), 40000);
  // A positive threshold gives −40000, which wraps to −40000 + 65536 = 25536.
  EXPECT_EQ(reflectanceThreshold(40.0F), 25536) << "-40000 stored in 16 bits";
  EXPECT_EQ(lossThreshold(0.2F), 200);
  EXPECT_EQ(endThreshold(3.0F), 3000);
  // 1e12 × 1000 is past the 32-bit range. INT_MIN is 0x80000000, and its low 16 bits are 0.
  EXPECT_EQ(lossThreshold(1e12F), 0) << "out of 32-bit range: low 16 bits of INT_MIN";
}

TEST(HeaderTransfer, Averages) {
  EXPECT_EQ(averageCount(5, 273), 1365U);
  // 5 × 273 = 1365. 65536 × 65537 = 2^32 + 65536, which keeps 65536 after the wrap.
  EXPECT_EQ(averageCount(65536, 65537), 65536U) << "wraps at 32 bits";
}

TEST(HeaderTransfer, FillsTheRecord) {
  auto header = unpacktest::typicalHeader();
  // unit_meas 2 is expected to give "ft", and nav × soa gives the 1365 averages checked below.
  header.unit_meas = 2;
  header.nav = 5;
  header.soa = 273;
  SorRecord record;
  EXPECT_EQ(record.fxd.units, "km") << "until the transfer";
  transferHeader(header, record);
  EXPECT_EQ(record.fxd.units, "ft");
  EXPECT_EQ(record.gen.nominalWavelength, 1550);
  EXPECT_EQ(record.fxd.actualWavelength, 15500);
  EXPECT_EQ(record.fxd.pulseWidth, 100);
  EXPECT_EQ(record.fxd.dataSpacing, formats::dataSpacingOf(1.0F, 1.4682F));
  EXPECT_EQ(record.fxd.acquisitionRange, formats::acquisitionRangeOf(40000, 2, 1.4682F));
  EXPECT_EQ(record.fxd.acquisitionRangeDistance, 40000);
  EXPECT_EQ(record.fxd.averages, 1365U);
  EXPECT_EQ(record.fxd.groupIndex, 146820);
  EXPECT_EQ(record.fxd.backscatter, 815);
  EXPECT_EQ(record.fxd.reflectanceThreshold, 40000);
  EXPECT_EQ(record.fxd.lossThreshold, 200);
  EXPECT_EQ(record.fxd.endThreshold, 3000);
  // Printed only: they do not reach the blocks.
  EXPECT_EQ(record.fxd.averagingTime, 0);
  EXPECT_EQ(record.fxd.dateTime, 0U);
}

// data_pts up to 15840 is copied as it is. Larger values, up to UINT32_MAX, are capped at 15840.
// Zero stays zero.
TEST(HeaderTransfer, PointCountsNeverExceedThePointsWritten) {
  struct Case {
    std::uint32_t dataPts, counted;
  };
  for (const Case c : {Case{15840, 15840}, Case{1000, 1000}, Case{0, 0}, Case{20000, 15840},
                       Case{UINT32_MAX, 15840}}) {
    auto header = unpacktest::typicalHeader();
    header.data_pts = c.dataPts;
    SorRecord record;
    transferHeader(header, record);
    EXPECT_EQ(record.fxd.dataPoints, c.counted) << c.dataPts;
    EXPECT_EQ(record.dataPts.header.totalPoints, c.counted);
    EXPECT_EQ(record.dataPts.header.pointsForScaleFactor, c.counted);
    EXPECT_EQ(record.dataPts.points.size(), 15840U) << "the block keeps its size";
  }
}

}  // namespace
