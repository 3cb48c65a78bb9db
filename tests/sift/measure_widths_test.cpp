// Widths of reflective events: from the event to where the trace has come
// back down and stopped falling towards the level ahead.
#include <gtest/gtest.h>

#include "sift/classic/phases/phases.h"
#include "tests/sift/measure_fixture.h"

namespace {

using measuretest::fill;
using measuretest::flatTrace;
using sift::EventType;

TEST(MeasureReflectiveEvents, WidthRunsToFootThenOnWhileAboveTheLevelAhead) {
  // Foot at 5000 (-20), reflection above it, back at the foot level at 5020;
  // 5020 .. 5022 lie at or above the mean 2 samples ahead, 5023 below it.
  auto trace = flatTrace(10000, -21.0F);
  fill(trace, 4990, 5001, -20.0F);
  fill(trace, 5001, 5020, -15.0F);
  fill(trace, 5020, 5023, -20.0F);
  trace[5023] = -22.0F;
  auto a = measuretest::startEndAnalysis(trace, 100, 9000);
  a.events[5000] = EventType::reflective;

  sift::measureReflectiveEvents(a);

  EXPECT_EQ(a.eventWidth.at(5000), 23.0F);
  EXPECT_EQ(a.eventWidth.at(0), 100.0F) << "the Start width is the launch end, untouched";
  EXPECT_EQ(a.eventWidth.size(), 2U) << "only reflective events are measured";
}

TEST(MeasureReflectiveEvents, TraceThatStaysAboveTheFootStartsThreeHundredOn) {
  // Above the foot for the whole search (d = 4 .. 299): the walk starts at
  // q + 300, which lies below the level ahead at once.
  auto trace = flatTrace(10000, -21.0F);
  trace[5000] = -20.0F;
  fill(trace, 5001, 5300, -15.0F);
  trace[5300] = -22.0F;
  // A first event that does come back early must not lend its end point.
  trace[3000] = -20.0F;
  fill(trace, 3001, 3010, -15.0F);
  trace[3010] = -22.0F;
  auto a = measuretest::startEndAnalysis(trace, 100, 9000);
  a.events[3000] = EventType::reflective;
  a.events[5000] = EventType::reflective;

  sift::measureReflectiveEvents(a);

  EXPECT_EQ(a.eventWidth.at(3000), 10.0F);
  EXPECT_EQ(a.eventWidth.at(5000), 300.0F);
}

TEST(MeasureReflectiveEvents, EventNearTheLastSampleStopsThere) {
  // The trace never comes back down; the search start is clamped to the last
  // sample and the walk stops there instead of reading past the trace.
  auto trace = flatTrace(6000, -21.0F);
  trace[5950] = -20.0F;
  fill(trace, 5951, 6000, -10.0F);
  auto a = measuretest::startEndAnalysis(trace, 100, 5900);
  a.events[5950] = EventType::reflective;

  sift::measureReflectiveEvents(a);

  EXPECT_EQ(a.eventWidth.at(5950), 49.0F);
}

}  // namespace
