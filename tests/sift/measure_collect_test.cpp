// Levels, reflectances and zone ends collected for the report, and the entry
// of the non-reflective events.
#include <gtest/gtest.h>

#include <cmath>

#include "sift/classic/phases/phases.h"
#include "tests/sift/measure_fixture.h"

namespace {

using measuretest::fill;
using measuretest::flatTrace;
using sift::EventType;

// Start (launch end 100, peak at 3), a reflective event at 5000 whose peak
// at 5003 is 3 dB above its foot, a non-reflective event found at 7000 and
// the end at 9000.
sift::Analysis measuredAnalysis() {
  auto trace = flatTrace(10000, -20.0F);
  trace[3] = -1.0F;
  fill(trace, 115, 130, -4.0F);
  trace[5003] = -17.0F;
  fill(trace, 7000, 10000, -22.0F);
  fill(trace, 8984, 8999, -25.0F);
  auto a = measuretest::startEndAnalysis(trace, 100, 9000);
  a.peakIndex[0] = 3.0F;
  a.events[5000] = EventType::reflective;
  a.peakIndex[5000] = 5003.0F;
  a.eventWidth[5000] = 23.0F;
  a.steps.positions = {7000};
  a.steps.transitionEnd[7000] = 7012.0F;
  a.steps.levelBefore[7000] = -20.0F;
  return a;
}

TEST(CollectEventMeasures, ListsFollowTheTablesInIndexOrder) {
  auto a = measuredAnalysis();
  sift::collectEventMeasures(a);
  const sift::EventMeasures& m = a.measures;

  // The non-reflective event joins the table only after the levels are taken.
  EXPECT_EQ(m.eventLevels, (std::vector<float>{-20.0F, -20.0F, -22.0F}));
  EXPECT_EQ(a.events.at(7000), EventType::nonReflect);
  EXPECT_EQ(a.events.size(), 4U);

  EXPECT_EQ(m.peakPositions, (std::vector<float>{3.0F, 5003.0F}));
  EXPECT_EQ(m.peakLevels, (std::vector<float>{-1.0F, -17.0F}));
  EXPECT_EQ(m.zoneEnds, (std::vector<float>{100.0F, 5023.0F}));
  EXPECT_EQ(m.transitionEnds, (std::vector<float>{7012.0F}));
  EXPECT_EQ(m.levelsBefore, (std::vector<float>{-20.0F}));

  EXPECT_EQ(m.startLevelIndex, 115);
  EXPECT_EQ(m.levelAfterStart, -4.0F) << "mean of the 15 samples from 115";
  EXPECT_EQ(m.levelBeforeEnd, -25.0F) << "mean of the 15 samples from 8984";
}

TEST(CollectEventMeasures, ReflectanceFromTheHeightOfEachReflection) {
  auto a = measuredAnalysis();
  sift::collectEventMeasures(a);
  const auto& r = a.measures.reflectances;

  // One per event level except the last: Start and the reflective event.
  ASSERT_EQ(r.size(), 2U);
  // 3 dB with 1000 ns and -80 dB: -80 + 10 log10(2.98 x 1000).
  EXPECT_NEAR(r[1], -45.3F, 0.05F);
  EXPECT_NEAR(r[1], -45.2563F, 0.0001F);
  // The Start height is 19 dB.
  EXPECT_NEAR(r[0], -80.0F + 10.0F * std::log10((std::pow(10.0F, 3.8F) - 1.0F) * 1000.0F), 0.001F);

  // No height gives minus infinity, kept as it is.
  a = measuredAnalysis();
  a.samples[5003] = -20.0F;
  sift::collectEventMeasures(a);
  EXPECT_TRUE(std::isinf(a.measures.reflectances[1]) && a.measures.reflectances[1] < 0);
}

TEST(CollectEventMeasures, LaunchReflectionIsEnteredAgain) {
  auto a = measuredAnalysis();
  a.launchReflection = 300;
  sift::collectEventMeasures(a);
  EXPECT_EQ(a.events.at(300), EventType::reflective);
  EXPECT_EQ(a.measures.eventLevels.size(), 4U);
}

}  // namespace
