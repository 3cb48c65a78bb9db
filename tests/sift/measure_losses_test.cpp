// Event losses from a straight line fitted to the fibre after each event.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "sift/classic/phases/phases.h"
#include "tests/sift/measure_fixture.h"

namespace {

using sift::EventType;

// A fibre losing 0.001 dB per sample from -5 dB, with steps down of `drop`
// at each of `steps`.
std::vector<float> slopedTrace(std::int32_t n, const std::vector<std::int32_t>& steps,
                               double drop) {
  std::vector<float> trace(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    double level = -5.0 - 0.001 * i;
    for (const std::int32_t step : steps) {
      if (i >= step) level -= drop;
    }
    trace[static_cast<std::size_t>(i)] = static_cast<float>(level);
  }
  return trace;
}

// Start, a reflective event at 3000 (zone end 3030), a non-reflective event
// at 6000 (transition end 6010), the end at 9000; the trace drops 0.5 dB
// right after each event.
sift::Analysis lossAnalysis() {
  auto a = measuretest::startEndAnalysis(slopedTrace(10000, {3001, 6001}, 0.5), 100, 9000);
  a.events[3000] = EventType::reflective;
  a.events[6000] = EventType::nonReflect;
  a.measures.zoneEnds = {100.0F, 3030.0F};
  a.measures.transitionEnds = {6010.0F};
  return a;
}

TEST(FitEventLosses, LineAfterTheEventGivesItsDrop) {
  auto a = lossAnalysis();
  sift::fitEventLosses(a);
  // Start and End get no loss; the sections after each event lie 0.5 dB
  // below the line through the sample at the event.
  ASSERT_EQ(a.measures.reflectiveLosses.size(), 1U);
  ASSERT_EQ(a.measures.nonReflectiveLosses.size(), 1U);
  EXPECT_NEAR(a.measures.reflectiveLosses[0], -0.5F, 1e-4F);
  EXPECT_NEAR(a.measures.nonReflectiveLosses[0], -0.5F, 1e-4F);
}

TEST(FitEventLosses, FitRangeStartsFiftyAfterTheZoneEnd) {
  // A disturbance inside 50 samples after the zone end does not enter the
  // fit; one just after it does.
  auto a = lossAnalysis();
  a.samples[3079] = 10.0F;
  sift::fitEventLosses(a);
  EXPECT_NEAR(a.measures.reflectiveLosses[0], -0.5F, 1e-4F);

  a = lossAnalysis();
  a.samples[3080] = 10.0F;
  sift::fitEventLosses(a);
  EXPECT_GT(std::fabs(a.measures.reflectiveLosses[0] + 0.5F), 1e-3F);

  // The range ends 10 samples before the next event.
  a = lossAnalysis();
  a.samples[5990] = 10.0F;
  sift::fitEventLosses(a);
  EXPECT_NEAR(a.measures.reflectiveLosses[0], -0.5F, 1e-4F);
}

TEST(FitEventLosses, EventsTooCloseForAFitGiveNoNumber) {
  // Reflective events at 3000 and 3040: the first one's range 3080 .. 3030
  // is empty. The second one still gets its own loss.
  auto a = lossAnalysis();
  a.events[3040] = EventType::reflective;
  a.measures.zoneEnds = {100.0F, 3030.0F, 3060.0F};
  sift::fitEventLosses(a);
  ASSERT_EQ(a.measures.reflectiveLosses.size(), 2U);
  EXPECT_TRUE(std::isnan(a.measures.reflectiveLosses[0]));
  EXPECT_NEAR(a.measures.reflectiveLosses[1], 0.0F, 1e-4F);
  EXPECT_NEAR(a.measures.nonReflectiveLosses[0], -0.5F, 1e-4F);
}

TEST(FitEventLosses, ZoneEndMissingFromTheListGivesNoNumber) {
  // The reflective event at 3000 has no zone end entry (the list was built
  // from an earlier table): no fit range, no number; later events unchanged.
  auto a = lossAnalysis();
  a.measures.zoneEnds = {100.0F};
  sift::fitEventLosses(a);
  ASSERT_EQ(a.measures.reflectiveLosses.size(), 1U);
  EXPECT_TRUE(std::isnan(a.measures.reflectiveLosses[0]));
  EXPECT_NEAR(a.measures.nonReflectiveLosses[0], -0.5F, 1e-4F);
}

TEST(FitEventLosses, LastEntryOtherThanEndFitsUpToTheLastSample) {
  // No "End": the non-reflective event is last and fits 6060 .. 9999.
  auto a = lossAnalysis();
  a.events.erase(9000);
  a.samples[9999] = 10.0F;
  sift::fitEventLosses(a);
  EXPECT_GT(std::fabs(a.measures.nonReflectiveLosses[0] + 0.5F), 1e-3F);

  // A range reaching past the trace is cut at its end.
  a = lossAnalysis();
  a.events.erase(9000);
  a.samples.resize(6100);
  sift::fitEventLosses(a);
  EXPECT_NEAR(a.measures.nonReflectiveLosses[0], -0.5F, 1e-4F);
  a.samples.resize(6061);
  sift::fitEventLosses(a);
  EXPECT_TRUE(std::isnan(a.measures.nonReflectiveLosses[0]));
}

}  // namespace
