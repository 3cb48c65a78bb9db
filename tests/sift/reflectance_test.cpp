// A measured reflectance holds only what an OTDR can see, or nothing with why.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "sift/trace/reflectance.h"

namespace {

using sift::MeasuredReflectance;
using sift::ReflectanceGap;

// The cases bracket the range fromDb holds: -90 and 0 are kept, while values just outside it,
// -infinity and NaN give no value.
TEST(MeasuredReflectance, HoldsOnlyValuesAnOtdrCanSee) {
  struct Case {
    double db;
    std::optional<double> held;
  };
  const Case cases[] = {
      {-52.569, -52.569},
      {-90.0, -90.0},
      {0.0, 0.0},
      {-169.021, std::nullopt},  // a zero-height peak's logarithm
      {-90.001, std::nullopt},
      {0.5, std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    const MeasuredReflectance r = MeasuredReflectance::fromDb(c.db);
    EXPECT_EQ(r.db(), c.held);
    // Every value fromDb refuses is marked outOfRange and carries a reason. A held value has an
    // empty reason.
    EXPECT_EQ(r.gap() == ReflectanceGap::outOfRange, !c.held.has_value());
    EXPECT_EQ(r.reason().empty(), c.held.has_value());
  }
  // An absent stored value gives notMeasured, not outOfRange. A gap created with missing is never
  // measured.
  EXPECT_EQ(MeasuredReflectance::fromStored(std::nullopt).gap(), ReflectanceGap::notMeasured);
  EXPECT_FALSE(MeasuredReflectance::missing(ReflectanceGap::noHeight).measured());
}

}  // namespace
