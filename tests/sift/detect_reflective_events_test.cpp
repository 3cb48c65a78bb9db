// findReflectiveEvents, findLaunchReflection and correctEventTail on
// hand-made traces with hand-made slope traces.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sift/classic/phases/phases.h"
#include "tests/sift/detect_fixtures.h"

namespace {

using detecttest::addReflection;
using detecttest::analysisOf;
using detecttest::fibre;
using sift::EventTable;
using sift::EventType;

constexpr EventType S = EventType::start;
constexpr EventType R = EventType::reflective;
constexpr EventType E = EventType::end;

// The record with its slope magnitude 0 but for the given spikes, the fibre
// end at `endIndex` (entered as "End" when above 0).
sift::Analysis withSlopeSpikes(std::vector<float> samples,
                               const std::vector<std::pair<int, float>>& spikes,
                               std::int32_t endIndex) {
  sift::Analysis a = analysisOf(std::move(samples));
  std::vector<float> magnitude(detecttest::slopeLength(a), 0.0F);
  for (const auto& [at, value] : spikes) magnitude[static_cast<std::size_t>(at)] = value;
  detecttest::setSlopes(a, std::vector<float>(magnitude.size(), 0.0F), magnitude);
  a.endIndex = endIndex;
  if (endIndex > 0) a.events[endIndex] = E;
  return a;
}

std::map<std::int32_t, EventType> reflectiveEvents(const sift::Analysis& a) {
  std::map<std::int32_t, EventType> found;
  for (const auto& [index, type] : a.events) {
    if (type == R) found.emplace(index, type);
  }
  return found;
}

// ---- findReflectiveEvents ----

struct SteepCase {
  std::string name;
  std::vector<float> samples;
  std::vector<std::pair<int, float>> spikes;
  std::int32_t endIndex;
  std::int32_t expectedFoot;  // 0: no event
  std::int32_t expectedPeak;
};

void PrintTo(const SteepCase& c, std::ostream* os) {
  *os << c.name;
}

class ReflectiveEvents : public testing::TestWithParam<SteepCase> {};

TEST_P(ReflectiveEvents, EntersTheFootOfTheReflection) {
  const SteepCase& c = GetParam();
  sift::Analysis a = withSlopeSpikes(c.samples, c.spikes, c.endIndex);

  for (const auto& r : sift::findReflectiveEvents(a)) sift::enterReflection(a, r);

  if (c.expectedFoot == 0) {
    EXPECT_TRUE(reflectiveEvents(a).empty());
    EXPECT_TRUE(a.peakIndex.empty());
  } else {
    EXPECT_EQ(reflectiveEvents(a), (std::map<std::int32_t, EventType>{{c.expectedFoot, R}}));
    EXPECT_EQ(a.peakIndex,
              (sift::AttributeTable{{c.expectedFoot, static_cast<float>(c.expectedPeak)}}));
  }
  EXPECT_EQ(a.events.at(0), S);
}

std::vector<float> withReflection(std::vector<float> trace, int foot, float peak) {
  addReflection(trace, foot, peak);
  return trace;
}

const std::vector<float> earlyReflection = withReflection(fibre(4000), 194, -2.0F);
const std::vector<float> reflectionAt1530 = withReflection(fibre(4000), 1530, -2.0F);

INSTANTIATE_TEST_SUITE_P(
    Steep, ReflectiveEvents,
    testing::Values(
        // Steep block 1 and a reflection at 194: found once the end allows
        // block 1 (endIndex 200), never below 200.
        SteepCase{"NoEndNoBlocks", earlyReflection, {{150, 1.0F}}, 0, 0, 0},
        SteepCase{"EndAt199NoBlocks", earlyReflection, {{150, 1.0F}}, 199, 0, 0},
        SteepCase{"EndAt200TakesBlockOne", earlyReflection, {{150, 1.0F}}, 200, 194, 196},
        // Slope peak at 1430: the search from 1520 finds the peak at 1532.
        SteepCase{"SlopePeakInsideTheBlock", reflectionAt1530, {{1430, 1.0F}}, 3000, 1530, 1532},
        // The block's maximum is its last sample (1499), which would start
        // the search beyond the reflection: the first half's maximum (1430)
        // is taken instead ...
        SteepCase{"LastSampleGivesWayToFirstHalf",
                  reflectionAt1530,
                  {{1430, 0.5F}, {1499, 1.0F}},
                  3000,
                  1530,
                  1532},
        // ... unless the highest of 1400 .. 1450 is sample 1450 itself.
        SteepCase{"LastSampleStaysWithoutFirstHalfMaximum",
                  reflectionAt1530,
                  {{1450, 0.5F}, {1499, 1.0F}},
                  3000,
                  0,
                  0},
        SteepCase{
            "LastSampleStaysWithoutFirstHalfSpike", reflectionAt1530, {{1499, 1.0F}}, 3000, 0, 0},
        // On a flat -12 dB fibre the peak must stand more than 0.54 dB above
        // the mean 30 samples before it.
        SteepCase{"PeakJustBelowTheLookBackMargin",
                  withReflection(fibre(4000, 4000), 1530, -11.46F),
                  {{1430, 1.0F}},
                  3000,
                  0,
                  0},
        SteepCase{"PeakAboveTheLookBackMargin",
                  withReflection(fibre(4000, 4000), 1530, -11.45F),
                  {{1430, 1.0F}},
                  3000,
                  1530,
                  1532}),
    [](const testing::TestParamInfo<SteepCase>& info) { return info.param.name; });

// Whatever the foot's index holds is replaced, "End" included; the tail
// correction then makes the last entry "End" again.
TEST(ReflectiveEventsAtTheEnd, EndAtTheFootIsReplacedAndRestored) {
  sift::Analysis a = withSlopeSpikes(reflectionAt1530, {{1430, 1.0F}}, 3000);
  a.events.erase(3000);
  a.events[1000] = R;
  a.events[1530] = E;

  for (const auto& r : sift::findReflectiveEvents(a)) sift::enterReflection(a, r);
  EXPECT_EQ(a.events, (EventTable{{0, S}, {1000, R}, {1530, R}}));

  sift::correctEventTail(a.events);
  EXPECT_EQ(a.events, (EventTable{{0, S}, {1000, R}, {1530, E}}));
}

TEST(ReflectiveEventsAtTheEnd, FootJustBeforeTheEndMergesIntoIt) {
  sift::Analysis a = withSlopeSpikes(reflectionAt1530, {{1430, 1.0F}}, 1535);

  for (const auto& r : sift::findReflectiveEvents(a)) sift::enterReflection(a, r);
  EXPECT_EQ(a.events, (EventTable{{0, S}, {1530, R}, {1535, E}}));

  sift::correctEventTail(a.events);
  EXPECT_EQ(a.events, (EventTable{{0, S}, {1530, E}}));
  EXPECT_EQ(a.peakIndex, (sift::AttributeTable{{1530, 1532.0F}}));
}

// ---- findLaunchReflection ----

struct LaunchCase {
  std::string name;
  std::int32_t startIndex;
  std::int32_t launchEnd;
  std::int32_t expected;  // 0: none
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
  *os << c.name;
}

class LaunchReflection : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchReflection, FindsTheFootWithinTheFirst500Samples) {
  const LaunchCase& c = GetParam();
  // A falling fibre with a reflection at 300 (peak 302).
  sift::Analysis a = analysisOf(withReflection(fibre(4000, 0), 300, -4.0F));
  a.startIndex = c.startIndex;
  a.launchEnd = c.launchEnd;

  sift::enterLaunchReflection(a, sift::findLaunchReflection(a));

  EXPECT_EQ(a.launchReflection, c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(a.events, (EventTable{{0, S}}));
    EXPECT_TRUE(a.peakIndex.empty());
  } else {
    EXPECT_EQ(a.events, (EventTable{{0, S}, {c.expected, R}}));
    EXPECT_EQ(a.peakIndex, (sift::AttributeTable{{c.expected, 302.0F}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Launch, LaunchReflection,
                         testing::Values(
                             // Compared with sample 402 (peak + launch end).
                             LaunchCase{"SearchFrom200", 100, 100, 300},
                             // Peak + launch end is beyond 499: compared with 2 x 302 + 250 - 499.
                             LaunchCase{"ComparisonFoldedBack", 0, 250, 300},
                             // The search would start at 500 or later: none.
                             LaunchCase{"StartPlusLaunchEndAt500", 400, 100, 0},
                             LaunchCase{"StartPlusLaunchEndBeyond500", 300, 400, 0},
                             // The reflection lies before the search start.
                             LaunchCase{"ReflectionBeforeTheSearch", 310, 0, 0}),
                         [](const testing::TestParamInfo<LaunchCase>& info) {
                           return info.param.name;
                         });

// ---- correctEventTail ----

struct TailCase {
  std::string name;
  EventTable before;
  EventTable after;
};

void PrintTo(const TailCase& c, std::ostream* os) {
  *os << c.name;
}

class EventTail : public testing::TestWithParam<TailCase> {};

TEST_P(EventTail, EndsTheTableWithEnd) {
  const TailCase& c = GetParam();
  sift::Analysis a;
  a.events = c.before;
  a.peakIndex = {{7000, 7002.0F}, {9000, 9002.0F}};

  sift::correctEventTail(a.events);

  EXPECT_EQ(a.events, c.after);
  // The attribute tables are never touched.
  EXPECT_EQ(a.peakIndex, (sift::AttributeTable{{7000, 7002.0F}, {9000, 9002.0F}}));
}

INSTANTIATE_TEST_SUITE_P(
    Tail, EventTail,
    testing::Values(
        TailCase{"CloseDifferentTypesMerge", {{0, S}, {7000, R}, {7005, E}}, {{0, S}, {7000, E}}},
        TailCase{"DistantDifferentTypesStay",
                 {{0, S}, {7000, R}, {7050, E}},
                 {{0, S}, {7000, R}, {7050, E}}},
        TailCase{"AfterStartBecomesEnd", {{0, S}, {9000, R}}, {{0, S}, {9000, E}}},
        TailCase{"AfterStartCloseBecomesEnd", {{0, S}, {5, R}}, {{0, S}, {5, E}}},
        TailCase{"TwoReflectiveLastBecomesEnd",
                 {{0, S}, {6000, R}, {9000, R}},
                 {{0, S}, {6000, R}, {9000, E}}},
        TailCase{"TenApartStay", {{0, S}, {7000, R}, {7010, E}}, {{0, S}, {7000, R}, {7010, E}}},
        TailCase{
            "CloseSameTypesStay", {{0, S}, {7000, R}, {7005, R}}, {{0, S}, {7000, R}, {7005, E}}},
        TailCase{"OnlyStartUnchanged", {{0, S}}, {{0, S}}}, TailCase{"EmptyUnchanged", {}, {}}),
    [](const testing::TestParamInfo<TailCase>& info) { return info.param.name; });

}  // namespace
