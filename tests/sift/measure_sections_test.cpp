// Non-reflective events: steps down in the fibre sections between events.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sift/classic/phases/measurements.h"
#include "sift/classic/phases/phases.h"
#include "tests/sift/measure_fixture.h"

namespace {

using measuretest::fill;
using measuretest::flatTrace;
using sift::EventType;

struct ScaleCase {
  std::int32_t width;
  std::int32_t window;
  float factor;
  std::int32_t walkWindow;
  std::int32_t settleWindow;
};

TEST(SectionScale, FollowsTheWidthOfTheOpeningEvent) {
  const std::vector<ScaleCase> cases = {
      {40, 10, 2.0F, 3, 5},     {84, 10, 2.0F, 3, 5},     {85, 85, 2.0F, 25, 25},
      {120, 120, 2.0F, 25, 25}, {249, 249, 2.0F, 25, 25}, {250, 250, 2.3F, 25, 25},
      {300, 300, 2.3F, 25, 25},
  };
  for (const ScaleCase& c : cases) {
    const sift::SectionScale scale = sift::sectionScale(c.width);
    EXPECT_EQ(scale.window, c.window) << "width " << c.width;
    EXPECT_EQ(scale.factor, c.factor) << "width " << c.width;
    EXPECT_EQ(scale.walkWindow, c.walkWindow) << "width " << c.width;
    EXPECT_EQ(scale.settleWindow, c.settleWindow) << "width " << c.width;
  }
  EXPECT_EQ(static_cast<double>(sift::sectionScale(300).factor), 2.2999999523162842);
}

// A trace at -10 dB with a little noise (+0.05, -0.05, 0 repeated) that
// steps down by 1 dB at each of `steps`. Without any noise the walk back to
// the step would never find a sample above the level before it.
std::vector<float> steppedTrace(std::int32_t n, const std::vector<std::int32_t>& steps) {
  auto trace = flatTrace(n, -10.0F);
  for (std::int32_t i = 0; i < n; ++i) {
    trace[static_cast<std::size_t>(i)] += i % 3 == 0 ? 0.05F : (i % 3 == 1 ? -0.05F : 0.0F);
  }
  for (const std::int32_t step : steps) {
    for (std::int32_t i = step; i < n; ++i) trace[static_cast<std::size_t>(i)] -= 1.0F;
  }
  return trace;
}

TEST(FindNonReflectiveEvents, StepInALongSectionIsFoundWithItsLevels) {
  auto a = measuretest::startEndAnalysis(steppedTrace(4000, {1500}), 40, 3000);

  a.steps = sift::findNonReflectiveEvents(a);

  ASSERT_EQ(a.steps.positions.size(), 1U);
  const std::int32_t p = a.steps.positions[0];
  EXPECT_NEAR(p, 1500, 3);
  EXPECT_NEAR(a.steps.levelBefore.at(p), -10.0F, 0.01F);
  EXPECT_GE(a.steps.transitionEnd.at(p), static_cast<float>(p));
  EXPECT_LE(a.steps.transitionEnd.at(p), static_cast<float>(p + 5));
  EXPECT_EQ(a.events.size(), 2U) << "positions are held aside, not entered yet";
}

TEST(FindNonReflectiveEvents, RunIsMeasuredOnlyWhenASeparateCandidateFollows) {
  // Section 40 .. 3000 with windows of 10: its last position is 2980, always a
  // candidate. A step at 2997 ends its run of candidates at 2978, so 2980
  // closes it; a step at 2998 keeps the run going up to 2979 and the last
  // position merely extends it, so the run is still open when the scan ends.
  auto closed = measuretest::startEndAnalysis(steppedTrace(4000, {2997}), 40, 3000);
  closed.steps = sift::findNonReflectiveEvents(closed);
  ASSERT_EQ(closed.steps.positions.size(), 1U);
  EXPECT_NEAR(closed.steps.positions[0], 2997, 3);

  auto open = measuretest::startEndAnalysis(steppedTrace(4000, {2998}), 40, 3000);
  open.steps = sift::findNonReflectiveEvents(open);
  EXPECT_TRUE(open.steps.positions.empty());

  // An earlier step is closed by the later step's candidates.
  auto both = measuretest::startEndAnalysis(steppedTrace(4000, {1500, 2998}), 40, 3000);
  both.steps = sift::findNonReflectiveEvents(both);
  ASSERT_EQ(both.steps.positions.size(), 1U);
  EXPECT_NEAR(both.steps.positions[0], 1500, 3);
}

TEST(FindNonReflectiveEvents, EverySectionIsScannedUpToTheNextEvent) {
  // Sections: Start (launch end 40) .. 2000, reflective 2000 (width 40) ..
  // endIndex. One step in each.
  auto a = measuretest::startEndAnalysis(steppedTrace(5000, {1000, 3000}), 40, 4000);
  a.events[2000] = EventType::reflective;
  a.eventWidth[2000] = 40.0F;

  a.steps = sift::findNonReflectiveEvents(a);

  ASSERT_EQ(a.steps.positions.size(), 2U);
  EXPECT_NEAR(a.steps.positions[0], 1000, 3);
  EXPECT_NEAR(a.steps.positions[1], 3000, 3);
  EXPECT_NEAR(a.steps.levelBefore.at(a.steps.positions[1]), -11.0F, 0.01F);
}

// Noise of +-0.2 dB around -10 dB up to a 0.5 dB step at 2000, flat after.
// The step exceeds 2.0 deviations + 0.08 dB (0.48) but not 2.3 (0.54).
std::vector<float> noisyStep() {
  auto trace = flatTrace(4000, -10.5F);
  for (std::int32_t i = 0; i < 2000; ++i) {
    trace[static_cast<std::size_t>(i)] = i % 2 == 0 ? -9.8F : -10.2F;
  }
  return trace;
}

TEST(FindNonReflectiveEvents, WideOpeningEventsDemandALargerStep) {
  auto narrower = measuretest::startEndAnalysis(noisyStep(), 249, 3900);
  narrower.steps = sift::findNonReflectiveEvents(narrower);
  ASSERT_EQ(narrower.steps.positions.size(), 1U);
  EXPECT_NEAR(narrower.steps.positions[0], 2000, 30);

  auto wider = measuretest::startEndAnalysis(noisyStep(), 250, 3900);
  wider.steps = sift::findNonReflectiveEvents(wider);
  EXPECT_TRUE(wider.steps.positions.empty());
}

TEST(FindNonReflectiveEvents, SectionsReachingPastTheTraceStayInside) {
  // An end index and widths that put windows beyond the last sample.
  auto a = measuretest::startEndAnalysis(steppedTrace(700, {300}), 40, 690);
  a.events[650] = EventType::reflective;
  a.eventWidth[650] = 500.0F;
  a.steps = sift::findNonReflectiveEvents(a);
  ASSERT_EQ(a.steps.positions.size(), 1U);
  EXPECT_NEAR(a.steps.positions[0], 300, 3);
}

}  // namespace
