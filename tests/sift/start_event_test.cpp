// findStartEvent: the start rules, the undecided case and the launch end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sift/classic/phases/phases.h"

namespace sift {
namespace {

// A 2000-sample trace at -30 dB whose six prefix windows (2000, 1000, 500,
// 100, 50, 25) have their first maxima at p[0] .. p[5]: each larger window
// gets a higher peak. A dip to -35.5 dB at sample 5 is every window's minimum.
std::vector<float> traceWithPeaks(const std::array<std::int32_t, 6>& p) {
  std::vector<float> trace(2000, -30.0F);
  trace[5] = -35.5F;
  for (int k = 5; k >= 0; --k) {
    trace[static_cast<std::size_t>(p[static_cast<std::size_t>(k)])] =
        static_cast<float>(-20 + (5 - k));
  }
  return trace;
}

struct StartResult {
  std::int32_t startIndex = 0;
  std::int32_t launchEnd = 0;
  std::vector<std::int32_t> peakIndices;
  std::vector<float> peakValues;
  std::string diagnostics;
};

StartResult runStart(const std::vector<float>& trace) {
  const StartSearch found = findStartEvent(trace);
  StartResult r;
  r.startIndex = found.startIndex;
  r.launchEnd = found.launchEnd;
  for (const WindowPeak& peak : found.windowPeaks) {
    r.peakIndices.push_back(peak.index);
    r.peakValues.push_back(peak.level);
  }
  r.diagnostics = found.diagnostics;
  return r;
}

TEST(StartEvent, RulesDecideTheStart) {
  struct Case {
    const char* rule;
    std::array<std::int32_t, 6> p;  // p0 .. p5
    std::int32_t start;
  };
  const std::vector<Case> cases = {
      {"1: p5 = p4 = p3", {10, 10, 10, 10, 10, 10}, 10},
      {"1: equal small windows, start at p2", {300, 300, 300, 23, 23, 23}, 300},
      {"2: late maxima in the small windows", {300, 300, 300, 99, 49, 24}, 300},
      {"3: p2 = p3", {60, 60, 60, 60, 48, 23}, 60},
      {"4: p3 = p4", {200, 200, 200, 30, 30, 22}, 30},
      {"4 before 6: p5 of 23", {40, 40, 40, 40, 40, 23}, 40},
      {"5: p4 = p5, p3 beyond", {70, 70, 70, 70, 5, 5}, 5},
      {"6: p3 = p4 beyond p5", {40, 40, 40, 40, 40, 20}, 20},
  };
  for (const auto& c : cases) {
    const StartResult r = runStart(traceWithPeaks(c.p));
    EXPECT_EQ(r.startIndex, c.start) << "rule " << c.rule;
    EXPECT_EQ(r.peakIndices,
              (std::vector<std::int32_t>{c.p[5], c.p[4], c.p[3], c.p[2], c.p[1], c.p[0]}))
        << "rule " << c.rule;
    EXPECT_EQ(r.diagnostics, "") << "rule " << c.rule;
  }
}

TEST(StartEvent, PeakValuesFollowThePeakIndices) {
  const StartResult r = runStart(traceWithPeaks({600, 600, 200, 60, 30, 10}));
  EXPECT_EQ(r.peakIndices, (std::vector<std::int32_t>{10, 30, 60, 200, 600, 600}));
  EXPECT_EQ(r.peakValues, (std::vector<float>{-20, -19, -18, -17, -15, -15}));
}

TEST(StartEvent, FirstMaximumWinsTies) {
  std::vector<float> trace(2000, -30.0F);
  trace[12] = -1.0F;
  trace[18] = -1.0F;  // equal, later: not taken
  const StartResult r = runStart(trace);
  EXPECT_EQ(r.peakIndices, (std::vector<std::int32_t>{12, 12, 12, 12, 12, 12}));
  EXPECT_EQ(r.startIndex, 12);
}

TEST(StartEvent, UndecidedPrintsSixLinesAndSearchesFromZero) {
  const StartResult r = runStart(traceWithPeaks({200, 200, 200, 60, 30, 10}));
  EXPECT_EQ(r.startIndex, 0);
  EXPECT_EQ(r.diagnostics,
            "Max element -15 at 200 Min element -35.5 at 5\n"
            "Max element -15 at 200 Min element -35.5 at 5\n"
            "Max element -15 at 200 Min element -35.5 at 5\n"
            "Max element -18 at 60 Min element -35.5 at 5\n"
            "Max element -19 at 30 Min element -35.5 at 5\n"
            "Max element -20 at 10 Min element -35.5 at 5\n");
  // The launch end search still runs from sample 0 (-30 dB): the dip at 5 is
  // the first sample 1 dB lower.
  EXPECT_EQ(r.launchEnd, 5);
}

TEST(StartEvent, UndecidedLinesUseSixSignificantDigits) {
  std::vector<float> trace = traceWithPeaks({200, 200, 200, 60, 30, 10});
  trace[200] = -1.2345678F;
  trace[5] = -35.123456F;
  const StartResult r = runStart(trace);
  EXPECT_EQ(r.diagnostics.substr(0, r.diagnostics.find('\n')),
            "Max element -1.23457 at 200 Min element -35.1235 at 5");
}

// Start at 10 (0 dB), then -0.5 dB up to `dropAt`, -2.0 dB from there on.
std::vector<float> launchTrace(std::int32_t dropAt) {
  std::vector<float> trace(2000, -2.0F);
  for (std::int32_t i = 0; i < dropAt; ++i) trace[static_cast<std::size_t>(i)] = -0.5F;
  for (std::int32_t i = 0; i < 10; ++i) trace[static_cast<std::size_t>(i)] = -1.0F + 0.1F * i;
  trace[10] = 0.0F;
  return trace;
}

TEST(StartEvent, LaunchEndWithin300SamplesOfTheStart) {
  struct Case {
    std::int32_t dropAt;
    std::int32_t launchEnd;
  };
  // 0.5 dB below the start is not enough; -2.0 equals mean + deviation of a
  // flat window and qualifies; start + 299 is the last position tried.
  for (const Case c : {Case{50, 50}, Case{309, 309}, Case{310, 0}}) {
    const StartResult r = runStart(launchTrace(c.dropAt));
    EXPECT_EQ(r.startIndex, 10);
    EXPECT_EQ(r.launchEnd, c.launchEnd) << "drop at " << c.dropAt;
  }
}

TEST(StartEvent, LaunchEndNeedsALevelNoHigherThanMeanPlusDeviation) {
  std::vector<float> trace = launchTrace(50);
  // Sample 50 sits above the following samples by more than their spread.
  for (std::size_t i = 51; i < 70; ++i) trace[i] = -4.0F;
  const StartResult r = runStart(trace);
  EXPECT_EQ(r.launchEnd, 51);
}

TEST(StartEvent, ShortTracesStayInsideTheirSamples) {
  for (const std::size_t n : {0U, 1U, 30U, 80U, 250U}) {
    std::vector<float> trace(n, -3.0F);
    if (n > 3) trace[3] = 0.0F;
    const StartResult r = runStart(trace);
    EXPECT_EQ(r.peakIndices.size(), 6U);
    EXPECT_LE(r.startIndex, static_cast<std::int32_t>(n));
    EXPECT_LT(r.launchEnd, static_cast<std::int32_t>(std::max<std::size_t>(n, 1)));
  }
}

}  // namespace
}  // namespace sift
