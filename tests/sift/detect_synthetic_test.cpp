// The detection phases together on synthetic traces with known events, and on
// traces whose windows and walks reach past either end of the sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sift/classic/phases/phases.h"
#include "tests/sift/detect_fixtures.h"
#include "tests/support/synthetic_sor.h"

namespace {

using sift::EventType;

void runDetection(sift::Analysis& a) {
  sift::enterFibreEnd(a, sift::findFibreEnd(a));
  for (const auto& r : sift::findReflectiveEvents(a)) sift::enterReflection(a, r);
  sift::enterLaunchReflection(a, sift::findLaunchReflection(a));
  sift::correctEventTail(a.events);
}

sift::Analysis analysisOfShape(const testsupport::TraceShape& shape) {
  std::vector<float> samples;
  for (const double level : testsupport::traceLevels(shape)) {
    samples.push_back(static_cast<float>(level));
  }
  sift::Analysis a = detecttest::analysisOf(std::move(samples));
  sift::deriveTraces(a);
  a.startIndex = shape.launchPeak;
  a.launchEnd = shape.launchDecay;
  return a;
}

// Within `tolerance` samples of `expected`.
bool near(std::int32_t at, std::int32_t expected, std::int32_t tolerance = 3) {
  return at >= expected - tolerance && at <= expected + tolerance;
}

struct ShapeCase {
  std::string name;
  double fibreStartDb;
  double connectorDb;      // height of the connector reflections
  double endReflectionDb;  // 0: the fibre falls into noise without a reflection
  std::int32_t expectedEnd;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class DetectSynthetic : public testing::TestWithParam<ShapeCase> {};

// A launch reflection at 310, connectors at 4130 and 8070, a splice at 6050
// and the fibre end at 12110. The fibre noise is kept small (0.001 dB): the
// builder's reflections have a flat top, and noise on a flat top stops the
// walk down to the foot before it reaches the rising edge.
TEST_P(DetectSynthetic, FindsTheBuiltEvents) {
  const ShapeCase& c = GetParam();
  for (const std::uint32_t seed : {1U, 2U, 3U, 4U}) {
    SCOPED_TRACE(seed);
    testsupport::TraceShape shape;
    shape.seed = seed;
    shape.fibreStartDb = c.fibreStartDb;
    shape.noiseDb = 0.001;
    shape.reflections = {{310, 4.0, 0.1}, {4130, c.connectorDb, 0.3}, {8070, c.connectorDb, 0.2}};
    shape.splices = {{6050, 0.5}};
    shape.fibreEnd = 12110;
    shape.endReflectionDb = c.endReflectionDb;
    sift::Analysis a = analysisOfShape(shape);

    runDetection(a);

    EXPECT_TRUE(near(a.endIndex, c.expectedEnd)) << a.endIndex;
    EXPECT_TRUE(near(a.launchReflection, 310)) << a.launchReflection;
    std::vector<std::pair<std::int32_t, EventType>> events(a.events.begin(), a.events.end());
    ASSERT_EQ(events.size(), 5U);
    EXPECT_EQ(events[0], std::make_pair(0, EventType::start));
    const std::int32_t feet[] = {310, 4130, 8070};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(events[k + 1].second, EventType::reflective);
      EXPECT_TRUE(near(events[k + 1].first, feet[k])) << events[k + 1].first;
    }
    EXPECT_EQ(events[4], std::make_pair(a.endIndex, EventType::end));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DetectSynthetic,
                         testing::Values(
                             // The end reflection is the last block above -5 dB: End at its foot.
                             ShapeCase{"ReflectiveEnd", -6.0, 4.0, 6.0, 12110},
                             // No block above -5 dB: the end is where the fibre falls into noise
                             // (30 samples after fibreEnd in the builder).
                             ShapeCase{"FallIntoNoise", -8.0, 2.5, 0.0, 12140}),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return info.param.name;
                         });

// ---- Windows and walks past either end ----

// Runs the four phases and checks that the table stays inside the trace,
// keeps its "Start" and ends with "End". The sanitizers catch any read
// outside a sequence.
void expectSaneDetection(sift::Analysis& a) {
  runDetection(a);
  const auto n = static_cast<std::int32_t>(a.samples.size());
  ASSERT_FALSE(a.events.empty());
  EXPECT_EQ(a.events.begin()->first, 0);
  EXPECT_EQ(a.events.begin()->second, EventType::start);
  if (a.events.size() >= 2) {
    EXPECT_EQ(a.events.rbegin()->second, EventType::end);
  }
  for (const auto& [index, type] : a.events) {
    EXPECT_GE(index, 0);
    EXPECT_LT(index, n);
  }
  for (const auto& [index, peak] : a.peakIndex) {
    EXPECT_GE(peak, 0.0F);
    EXPECT_LT(peak, static_cast<float>(n));
  }
  EXPECT_GE(a.endIndex, 0);
  EXPECT_LT(a.endIndex, n);
  EXPECT_GE(a.launchReflection, 0);
  EXPECT_LT(a.launchReflection, 500);
}

struct Lcg {
  std::uint32_t state;
  // Uniform in [0, 1).
  double next() {
    state = state * 1664525U + 1013904223U;
    return static_cast<double>(state >> 8) / 16777216.0;
  }
};

TEST(DetectBounds, EdgeTraces) {
  const auto run = [](std::vector<float> trace, bool shifted, std::int32_t start,
                      std::int32_t launchEnd) {
    sift::Analysis a = detecttest::analysisOf(std::move(trace));
    sift::deriveTraces(a);
    a.levelShifted = shifted;
    a.startIndex = start;
    a.launchEnd = launchEnd;
    expectSaneDetection(a);
  };
  // Every block high, and nothing high.
  run(std::vector<float>(600, 0.0F), true, 0, 0);
  run(std::vector<float>(601, -36.0F), false, 0, 0);
  // Reflections right at the start and right at the end.
  std::vector<float> trace = detecttest::fibre(1000, 0);
  detecttest::addReflection(trace, 0, -1.0F);
  detecttest::addReflection(trace, 994, -1.0F);
  run(trace, false, 0, 0);
  run(trace, true, 499, 0);
  // A reflection at the end of a short trace with a steep block in each of
  // its slope blocks, the end just before the last sample.
  sift::Analysis a = detecttest::analysisOf(detecttest::fibre(700, 0));
  detecttest::addReflection(a.samples, 690, -2.0F);
  std::vector<float> magnitude(detecttest::slopeLength(a), 0.0F);
  for (std::size_t i = 0; i < magnitude.size(); i += 97) magnitude[i] = 1.0F;
  detecttest::setSlopes(a, std::vector<float>(magnitude.size(), 0.0F), magnitude);
  a.endIndex = 698;
  a.events[698] = EventType::end;
  for (const auto& r : sift::findReflectiveEvents(a)) sift::enterReflection(a, r);
  sift::correctEventTail(a.events);
  for (const auto& [index, type] : a.events) EXPECT_LT(index, 700);
}

TEST(DetectBounds, RandomTraces) {
  Lcg rng{2024U};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const int n = 600 + static_cast<int>(rng.next() * 2400.0);
    std::vector<float> trace(static_cast<std::size_t>(n));
    double level = -rng.next() * 10.0;
    for (auto& sample : trace) {
      level = std::clamp(level + (rng.next() - 0.52) * 0.4, -36.0, 0.0);
      sample = static_cast<float>(rng.next() < 0.01 ? std::min(level + 8.0, 0.0) : level);
    }
    sift::Analysis a = detecttest::analysisOf(std::move(trace));
    if (round % 2 == 0) {
      sift::deriveTraces(a);
    } else {
      std::vector<float> slope(detecttest::slopeLength(a));
      std::vector<float> magnitude(slope.size());
      for (float& value : slope) value = static_cast<float>((rng.next() - 0.5) * 0.4);
      for (std::size_t i = 0; i < slope.size(); ++i) magnitude[i] = std::fabs(slope[i]);
      detecttest::setSlopes(a, slope, magnitude);
    }
    a.levelShifted = rng.next() < 0.5;
    a.startIndex = static_cast<std::int32_t>(rng.next() * 300.0);
    a.launchEnd = static_cast<std::int32_t>(rng.next() * 300.0);
    expectSaneDetection(a);
  }
}

}  // namespace
