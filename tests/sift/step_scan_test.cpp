// The section scan's step test from bounded running statistics must decide
// every position exactly as the plain window computation does; the
// remembered walks must stop where the plain walks stop.
#include "sift/classic/phases/step_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sift/classic/phases/measurements.h"
#include "sift/classic/numerics/walk_stops.h"
#include "tests/support/adversarial_traces.h"
#include "tests/support/synthetic_sor.h"

namespace {

struct NamedTrace {
  std::string name;
  std::vector<float> samples;
};

// Levels as the reader turns SOR points into samples.
std::vector<float> asRead(const std::vector<double>& levels) {
  std::vector<float> samples;
  for (const std::uint16_t p : testsupport::levelsToPoints(levels, 0)) {
    samples.push_back(static_cast<float>(-static_cast<double>(p) / 1000.0));
  }
  return samples;
}

std::vector<float> sloped(int n, double start, double slope, double noise, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-noise, noise);
  std::vector<float> trace;
  trace.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    trace.push_back(static_cast<float>(start - slope * i + jitter(random)));
  return trace;
}

std::vector<NamedTrace> traces(int n) {
  std::vector<NamedTrace> all;
  std::mt19937 random(11);
  // Plain noise at levels in one binade, across binades and around zero
  // (where sums and deviations are not exact).
  all.push_back({"noise_one_binade", sloped(n, -20.0, 0.0, 3.0, 1)});
  all.push_back({"noise_around_zero", sloped(n, 0.0, 0.0, 0.5, 2)});
  all.push_back({"noise_tiny", sloped(n, 1e-30, 0.0, 1e-30, 3)});
  all.push_back({"noise_huge", sloped(n, 1e30, 0.0, 1e29, 4)});
  all.push_back({"slope_with_noise", sloped(n, -3.0, 0.004, 0.02, 5)});
  // Steep falls through zero: window means near zero have tiny units, so
  // their bounds span several floats and the plain computation decides.
  all.push_back({"fall_through_zero", sloped(n, 15.0, 0.01, 0.001, 12)});
  all.push_back({"steep_fall_through_zero", sloped(n, 45.0, 0.03, 0.0, 13)});
  // Steps down of random heights on a noisy fibre.
  {
    std::vector<double> levels;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double level = -5.0;
    for (int i = 0; i < n; ++i) {
      if (unit(random) < 0.004) level -= 0.3 * unit(random);
      levels.push_back(level + 0.01 * (unit(random) - 0.5));
    }
    all.push_back({"random_steps", asRead(levels)});
  }
  // Noise-free slopes at the step threshold of several widths, as read and
  // unrounded, where the test sits on its threshold at many positions.
  for (const int width : {10, 85, 120, 250, 900}) {
    const double slope = testsupport::thresholdSlope(width);
    all.push_back({"threshold_unrounded_" + std::to_string(width), sloped(n, -7.0, slope, 0.0, 6)});
    std::vector<double> levels(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) levels[static_cast<std::size_t>(i)] = -7.0 - slope * i;
    all.push_back({"threshold_read_" + std::to_string(width), asRead(levels)});
  }
  // Exact ties: a flat trace, zeros, a two-level square wave.
  all.push_back({"flat", std::vector<float>(static_cast<std::size_t>(n), -4.125F)});
  all.push_back({"zeros", std::vector<float>(static_cast<std::size_t>(n), 0.0F)});
  {
    std::vector<float> square(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      square[static_cast<std::size_t>(i)] = (i / 7) % 2 == 0 ? -3.0F : -3.25F;
    all.push_back({"square_wave", square});
  }
  // The adversarial traces themselves, cut to the test length.
  for (auto shape : testsupport::adversarialShapes(n * 4)) {
    shape.width = n / 8;
    shape.reflectionAt = 100;
    auto read = asRead(testsupport::adversarialLevels(shape));
    read.resize(static_cast<std::size_t>(n));
    all.push_back({"adversarial_" + shape.name, read});
  }
  return all;
}

std::vector<std::int64_t> plainCandidates(const std::vector<float>& trace,
                                          const sift::SectionScale& scale, std::int64_t first,
                                          std::int64_t stop) {
  std::vector<std::int64_t> found;
  for (std::int64_t m = first; m < stop; ++m) {
    if (sift::plainStepTest(trace, scale, m)) found.push_back(m);
  }
  return found;
}

TEST(StepScan, BoundedDecisionsAreThePlainOnes) {
  constexpr int n = 2400;
  sift::StepScanCounts counts;
  for (const NamedTrace& trace : traces(n)) {
    for (const std::int32_t width : {40, 85, 120, 250, 333, 900}) {
      sift::SectionScale scale = sift::sectionScale(width);
      // Whole trace, and ranges whose windows are clamped at either end.
      const std::int64_t last = n - 2 * std::int64_t{scale.window};
      for (const auto& [first, stop] : std::vector<std::pair<std::int64_t, std::int64_t>>{
               {0, last}, {-50, 40}, {last - 30, n + 20}}) {
        EXPECT_EQ(sift::stepCandidatesBounded(trace.samples, scale, first, stop, &counts),
                  plainCandidates(trace.samples, scale, first, stop))
            << trace.name << " width " << width << " from " << first;
      }
    }
  }
  // Both ways of deciding without the plain computation were taken.
  EXPECT_GT(counts.rejectedByMeans, 0);
  EXPECT_GT(counts.decidedByBounds, 0);
}

TEST(StepScan, NarrowScanDecisionsAreThePlainOnes) {
  // Narrow windows take the plain computation, each window's statistics
  // computed once for both tests that read it: over blocks of positions,
  // clamped windows at either end, and a trace shorter than a window.
  constexpr int n = 2400;
  for (const NamedTrace& trace : traces(n)) {
    const sift::SectionScale scale = sift::sectionScale(0);
    const std::int64_t last = n - 2 * std::int64_t{scale.window};
    for (const auto& [first, stop] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, last}, {-50, 40}, {last - 30, n + 20}, {5, 1029}, {-2000, n + 2000}}) {
      EXPECT_EQ(sift::stepCandidates(trace.samples, scale, first, stop),
                plainCandidates(trace.samples, scale, first, stop))
          << trace.name << " from " << first << " to " << stop;
    }
    const std::vector<float> shortTrace(trace.samples.begin(), trace.samples.begin() + 7);
    EXPECT_EQ(sift::stepCandidates(shortTrace, scale, -30, 30),
              plainCandidates(shortTrace, scale, -30, 30))
        << trace.name << ", 7 samples";
  }
}

// A noisy window over several binades (its deviations round to floats
// inexactly, so its deviation is known only within a few units) before a
// flat one at -h: at the h where the plain test flips, the bounds cannot
// decide and the plain computation must.
TEST(StepScan, PlainComputationDecidesAtTheThreshold) {
  const sift::SectionScale scale = sift::sectionScale(100);
  std::mt19937 random(21);
  std::uniform_real_distribution<float> unit(-1.0F, 1.0F);
  std::vector<float> trace(400, 0.0F);
  for (std::size_t i = 100; i < 200; ++i) trace[i] = unit(random);
  const auto withStep = [&trace](float h) {
    for (std::size_t i = 200; i < trace.size(); ++i) trace[i] = -h;
    return trace;
  };
  // Bisection over the float bit patterns of h.
  auto lo = std::bit_cast<std::uint32_t>(0.0F);
  auto hi = std::bit_cast<std::uint32_t>(10.0F);
  ASSERT_FALSE(sift::plainStepTest(withStep(0.0F), scale, 0));
  ASSERT_TRUE(sift::plainStepTest(withStep(10.0F), scale, 0));
  while (hi - lo > 1) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    (sift::plainStepTest(withStep(std::bit_cast<float>(mid)), scale, 0) ? hi : lo) = mid;
  }
  sift::StepScanCounts counts;
  for (const std::uint32_t h : {lo, hi}) {
    const std::vector<float> stepped = withStep(std::bit_cast<float>(h));
    EXPECT_EQ(sift::stepCandidatesBounded(stepped, scale, 0, 1, &counts),
              plainCandidates(stepped, scale, 0, 1));
  }
  EXPECT_GT(counts.plainWindows, 0);
}

TEST(StepScan, WindowsWiderThanTheTrace) {
  const std::vector<float> trace = sloped(50, -3.0, 0.05, 0.01, 9);
  for (const std::int32_t width : {85, 400}) {
    const sift::SectionScale scale = sift::sectionScale(width);
    EXPECT_EQ(sift::stepCandidatesBounded(trace, scale, -10, 60),
              plainCandidates(trace, scale, -10, 60));
  }
  EXPECT_TRUE(sift::stepCandidatesBounded({}, sift::sectionScale(100), 0, 10).empty());
}

TEST(StepScan, NonFiniteSamplesTakeThePlainWay) {
  std::vector<float> trace = sloped(600, -3.0, 0.01, 0.01, 10);
  trace[300] = std::numeric_limits<float>::infinity();
  trace[420] = std::numeric_limits<float>::quiet_NaN();
  const sift::SectionScale scale = sift::sectionScale(90);
  EXPECT_EQ(sift::stepCandidatesBounded(trace, scale, 0, 420),
            plainCandidates(trace, scale, 0, 420));
}

// A walk stops where the plain step-by-step walk stops, whatever the order of
// the walks and wherever they start (inside the remembered range or not, and
// across the chunks the stops are kept in: long walks over a long range).
TEST(WalkStops, StopWhereThePlainWalkStops) {
  struct Case {
    std::int64_t length;
    std::int64_t remembered;
    unsigned failsOneIn;
  };
  for (const Case c : {Case{400, 300, 13}, Case{20000, 18000, 700}}) {
    std::mt19937 random(3);
    std::vector<bool> holds(static_cast<std::size_t>(c.length));
    for (auto&& h : holds) h = random() % c.failsOneIn != 0;
    const auto condition = [&holds, &c](std::int64_t k) {
      return k > 0 && k < c.length - 1 && holds[static_cast<std::size_t>(k)];
    };
    sift::WalkStops down(sift::WalkDirection::down, c.remembered, condition);
    sift::WalkStops up(sift::WalkDirection::up, c.remembered, condition);
    std::uniform_int_distribution<std::int64_t> start(-5, c.length + 5);
    for (int t = 0; t < 2000; ++t) {
      const std::int64_t i = start(random);
      std::int64_t k = i;
      while (condition(k)) --k;
      EXPECT_EQ(down.from(i), k) << "down from " << i;
      k = i;
      while (condition(k)) ++k;
      EXPECT_EQ(up.from(i), k) << "up from " << i;
    }
  }
}

}  // namespace
