#include "unpack/header_transfer.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/unpack/oc3_fixture.h"

namespace {

using namespace unpack;

TEST(HeaderTransfer, Wavelengths) {
  EXPECT_EQ(actualWavelength(1550), 15500);
  EXPECT_EQ(actualWavelength(7000), 4464) << "70000 kept to 16 bits";
}

TEST(HeaderTransfer, DataSpacingAndGroupIndex) {
  EXPECT_EQ(dataSpacing(1.0F, 1.5F), 500346);
  EXPECT_EQ(groupIndex(1.4682F), 146820) << "rounded to a float before truncation";
  EXPECT_EQ(groupIndex(1.5F), 150000);
}

TEST(HeaderTransfer, UnitsAndAcquisitionRange) {
  struct Case {
    std::int32_t unitMeas;
    std::int32_t range;
    std::string_view units;
    std::int32_t acquisitionRange;
  };
  const Case cases[] = {
      {1, 40000, "mt", 2001384}, {2, 40000, "ft", 610022},  {3, 10, "mi", 805229},
      {3, 40000, "mi", INT_MIN},  // beyond 32 bits: the shared out-of-range value
      {7, 40000, "mt", 2001384}, {0, 40000, "mt", 2001384}, {-1, 40000, "mt", 2001384},
      {1, -1000, "mt", -50034},  // range is signed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit_meas " << c.unitMeas << " range " << c.range);
    EXPECT_EQ(unitsCode(c.unitMeas), c.units);
    EXPECT_EQ(acquisitionRange(c.range, c.unitMeas, 1.5F), c.acquisitionRange);
  }
}

TEST(HeaderTransfer, ScaledSixteenBitFields) {
  EXPECT_EQ(backscatterCoefficient(-81.5F), 815);
  EXPECT_EQ(reflectanceThreshold(-40.0F), 40000);
  EXPECT_EQ(reflectanceThreshold(40.0F), 25536) << "-40000 stored in 16 bits";
  EXPECT_EQ(lossThreshold(0.2F), 200);
  EXPECT_EQ(endThreshold(3.0F), 3000);
  EXPECT_EQ(lossThreshold(1e12F), 0) << "out of 32-bit range: low 16 bits of INT_MIN";
}

TEST(HeaderTransfer, Averages) {
  EXPECT_EQ(averageCount(5, 273), 1365U);
  EXPECT_EQ(averageCount(65536, 65537), 65536U) << "wraps at 32 bits";
}

TEST(HeaderTransfer, FillsTheRecord) {
  auto header = unpacktest::typicalHeader();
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
  EXPECT_EQ(record.fxd.dataSpacing, dataSpacing(1.0F, 1.4682F));
  EXPECT_EQ(record.fxd.acquisitionRange, acquisitionRange(40000, 2, 1.4682F));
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
    EXPECT_EQ(record.dataPts.totalPoints, c.counted);
    EXPECT_EQ(record.dataPts.pointsForScaleFactor, c.counted);
    EXPECT_EQ(record.dataPts.points.size(), 15840U) << "the block keeps its size";
  }
}

}  // namespace
