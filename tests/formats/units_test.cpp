// Distance units and the conversions between stored times and distances.
#include "formats/sor/units.h"

#include <gtest/gtest.h>

#include <climits>
#include <string_view>

namespace {

TEST(Units, DataSpacingAndGroupIndexOfTheOc3Values) {
  EXPECT_EQ(formats::dataSpacingOf(1.0F, 1.5F), 500346);
  EXPECT_EQ(formats::groupIndexOf(1.4682F), 146820) << "rounded to a float before truncation";
  EXPECT_EQ(formats::groupIndexOf(1.5F), 150000);
}

TEST(Units, UnitTextAndAcquisitionRangeOfAnOc3UnitCode) {
  struct Case {
    std::int32_t unitMeas;
    std::int32_t range;
    std::string_view units;
    std::int32_t acquisitionRange;
  };
  // Codes 1, 7, 0 and -1 all give "mt" and the metre range, so any code other than 2 and 3 falls
  // back to metres.
  const Case cases[] = {
      {1, 40000, "mt", 2001384}, {2, 40000, "ft", 610022},  {3, 10, "mi", 805229},
      {3, 40000, "mi", INT_MIN},  // beyond 32 bits: the shared out-of-range value
      {7, 40000, "mt", 2001384}, {0, 40000, "mt", 2001384}, {-1, 40000, "mt", 2001384},
      {1, -1000, "mt", -50034},  // range is signed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit_meas " << c.unitMeas << " range " << c.range);
    EXPECT_EQ(formats::unitText(c.unitMeas), c.units);
    EXPECT_EQ(formats::acquisitionRangeOf(c.range, c.unitMeas, 1.5F), c.acquisitionRange);
  }
}

TEST(Units, UnitCodeOfASorUnitText) {
  for (const auto& [units, code] :
       {std::pair{"mt", 1}, {"ft", 2}, {"mi", 3}, {"km", 1}, {"", 1}, {"m", 1}, {"MT", 1}}) {
    EXPECT_EQ(formats::unitCode(units), code) << units;
  }
}

}  // namespace
