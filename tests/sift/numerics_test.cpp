// The numeric routines of the analysis, against hand-computed values.
#include "sift/classic/numerics/numerics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace sift {
namespace {

struct MinMaxCase {
  const char* name;
  std::vector<float> values;
  std::int32_t lo;
  std::int32_t hi;
  float min;
  float max;
};

TEST(NumericsFindMinMax, Table) {
  const std::vector<MinMaxCase> cases = {
      {"one element", {4.5F}, 0, 0, 4.5F, 4.5F},
      {"descending pair", {3.0F, 1.0F}, 0, 1, 1.0F, 3.0F},
      {"equal pair", {-2.0F, -2.0F}, 0, 1, -2.0F, -2.0F},
      {"ascending pair", {1.0F, 3.0F}, 0, 1, 1.0F, 3.0F},
      {"odd length", {-1.0F, -7.0F, 2.0F, -3.0F, 0.5F}, 0, 4, -7.0F, 2.0F},
      {"range inside", {9.0F, -1.0F, -5.0F, 4.0F, -9.0F, 8.0F}, 1, 3, -5.0F, 4.0F},
      {"extremes at the ends",
       {-9.0F, 0.0F, 1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 10.0F},
       0,
       7,
       -9.0F,
       10.0F},
  };
  for (const auto& c : cases) {
    const MinMax r = findMinMax(c.values, c.lo, c.hi);
    EXPECT_EQ(r.min, c.min) << c.name;
    EXPECT_EQ(r.max, c.max) << c.name;
  }
}

TEST(NumericsFindMinMax, UnorderedPairKeepsLeftMinimumAndRightMaximum) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values = {1.0F, nan};
  const MinMax r = findMinMax(values, 0, 1);
  EXPECT_EQ(r.min, 1.0F);
  EXPECT_TRUE(std::isnan(r.max));
}

TEST(NumericsFindMinMax, SignedZerosFirstMinimumLastMaximum) {
  // Equal values: the minimum is the first of them, the maximum the last.
  const std::vector<float> values = {1.0F, -0.0F, 0.0F, -1.0F, 2.0F, -0.0F, 0.0F, -0.0F, -1.0F};
  const MinMax zeros = findMinMax(values, 1, 2);
  EXPECT_TRUE(std::signbit(zeros.min));
  EXPECT_FALSE(std::signbit(zeros.max));
  const MinMax later = findMinMax(values, 5, 7);
  EXPECT_TRUE(std::signbit(later.min));
  EXPECT_TRUE(std::signbit(later.max));
  const MinMax mixed = findMinMax(values, 2, 6);
  EXPECT_EQ(mixed.min, -1.0F);
  EXPECT_EQ(mixed.max, 2.0F);
}

TEST(NumericsFindMinMax, NaNAnywhereFollowsTheSplit) {
  // The result depends on where the halves meet the NaN: {3, 1 | NaN} takes
  // the right half's NaN as maximum, {3, 1, 2 | NaN, 5} loses it to 5 inside
  // the right half, {2, NaN | 5} to the right half's 5.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values = {3.0F, 1.0F, 2.0F, nan, 5.0F};
  const std::vector<float> w = {3.0F, 1.0F, nan};
  const MinMax last = findMinMax(w, 0, 2);
  EXPECT_EQ(last.min, 1.0F);
  EXPECT_TRUE(std::isnan(last.max));
  const MinMax whole = findMinMax(values, 0, 4);
  EXPECT_EQ(whole.min, 1.0F);
  EXPECT_EQ(whole.max, 5.0F);
  const MinMax right = findMinMax(values, 2, 4);
  EXPECT_EQ(right.min, 2.0F);
  EXPECT_EQ(right.max, 5.0F);
}

// The divide and conquer that defines findMinMax, run as written.
MinMax splitReference(const std::vector<float>& v, std::int32_t lo, std::int32_t hi) {
  const auto at = [&v](std::int32_t i) { return v[static_cast<std::size_t>(i)]; };
  if (lo == hi) return {at(lo), at(lo)};
  if (hi == lo + 1) return at(hi) < at(lo) ? MinMax{at(hi), at(lo)} : MinMax{at(lo), at(hi)};
  const std::int32_t mid = lo + (hi - lo) / 2;
  const MinMax l = splitReference(v, lo, mid);
  const MinMax r = splitReference(v, mid + 1, hi);
  return {r.min < l.min ? r.min : l.min, l.max > r.max ? l.max : r.max};
}

TEST(NumericsFindMinMax, LongRangesMatchTheSplitBitForBit) {
  // Long ranges take the lane-wise pass; zeros at either end and NaN must
  // still give the split's bits (sign of zero, NaN or not).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Plant {
    const char* name;
    std::vector<std::pair<std::size_t, float>> values;  // index, value written over the noise
  };
  const std::vector<Plant> plants = {
      {"noise only", {}},
      {"minimum repeated", {{7, -40.0F}, {91, -40.0F}}},
      {"zero maximum, both signs", {{3, -0.0F}, {50, 0.0F}, {120, -0.0F}}},
      {"zero minimum, both signs", {{10, -0.0F}, {11, 0.0F}}},
      {"NaN early", {{2, nan}}},
      {"NaN in the tail", {{198, nan}}},
  };
  for (const Plant& p : plants) {
    std::vector<float> v;
    const bool negative = std::string_view(p.name).starts_with("zero maximum");
    const bool positive = std::string_view(p.name).starts_with("zero minimum");
    for (int i = 0; i < 200; ++i) {
      float x = static_cast<float>(std::sin(0.37 * i) * 20.0 - 0.001 * i);
      if (negative) x = -std::fabs(x) - 1.0F;
      if (positive) x = std::fabs(x) + 1.0F;
      v.push_back(x);
    }
    for (const auto& [index, value] : p.values) v[index] = value;
    for (const auto& [lo, hi] : std::vector<std::pair<int, int>>{{0, 199}, {1, 33}, {5, 150}}) {
      const MinMax got = findMinMax(v, lo, hi);
      const MinMax want = splitReference(v, lo, hi);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.min), std::bit_cast<std::uint32_t>(want.min))
          << p.name << " " << lo << ".." << hi;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.max), std::bit_cast<std::uint32_t>(want.max))
          << p.name << " " << lo << ".." << hi;
    }
  }
}

TEST(NumericsWindowMeanStdDev, BlocksSideBySideMatchOneByOne) {
  // Every block count around the number of blocks run side by side, blocks
  // of one value and of the analysis' block lengths, levels with noise.
  std::vector<float> values(std::size_t{9} * 200);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto x = static_cast<double>(i);
    values[i] = static_cast<float>(-0.002 * x + 0.05 * std::sin(1.7 * x) - 3.3);
  }
  for (const std::size_t length : {std::size_t{1}, std::size_t{100}, std::size_t{200}}) {
    for (std::size_t blocks = 0; blocks <= 9; ++blocks) {
      std::vector<MeanStdDev> got(blocks);
      blockMeanStdDevs(values, length, got);
      for (std::size_t k = 0; k < blocks; ++k) {
        const MeanStdDev want = windowMeanStdDev(static_cast<std::int32_t>(length),
                                                 static_cast<std::int32_t>(k * length), values);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[k].mean), std::bit_cast<std::uint32_t>(want.mean))
            << blocks << " blocks of " << length << ", block " << k;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[k].stdDev),
                  std::bit_cast<std::uint32_t>(want.stdDev))
            << blocks << " blocks of " << length << ", block " << k;
      }
      // The same count of windows sliding one value at a time, from 3 on.
      std::vector<MeanStdDev> sliding(blocks);
      slidingMeanStdDevs(values, length, 3, sliding);
      for (std::size_t k = 0; k < blocks; ++k) {
        const MeanStdDev want = windowMeanStdDev(static_cast<std::int32_t>(length),
                                                 static_cast<std::int32_t>(3 + k), values);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(sliding[k].mean),
                  std::bit_cast<std::uint32_t>(want.mean))
            << blocks << " windows of " << length << " sliding, window " << k;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(sliding[k].stdDev),
                  std::bit_cast<std::uint32_t>(want.stdDev))
            << blocks << " windows of " << length << " sliding, window " << k;
      }
    }
  }
}

TEST(NumericsLinearFit, Table) {
  struct Case {
    std::vector<double> x;
    std::vector<double> y;
    std::int32_t at;
    double slope;
    double intercept;
    double value;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2, 3}, {1, 3, 5, 7}, 10, 2.0, 1.0, 21.0},
      {{10, 11, 12}, {-4, -4.5, -5}, 0, -0.5, 1.0, 1.0},
      // Scattered points: the least-squares line, not a line through two of them.
      {{0, 1, 2}, {0, 2, 1}, 3, 0.5, 0.5, 2.0},
  };
  for (const auto& c : cases) {
    const LineFit fit = linearFit(c.x, c.y, c.at);
    EXPECT_DOUBLE_EQ(fit.slope, c.slope);
    EXPECT_DOUBLE_EQ(fit.intercept, c.intercept);
    EXPECT_DOUBLE_EQ(fit.valueAt, c.value);
  }
}

TEST(NumericsLinearFit, RunOfSamplesFitsAsTheStoredPoints) {
  // Levels as the analysis holds them (float values, far from round numbers)
  // at large indices: every sum must come out bit for bit as linearFit's.
  std::vector<float> levels(5000);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto x = static_cast<double>(i);
    levels[i] = static_cast<float>(-0.001 * x - 0.37 * std::sin(0.013 * x) - 7.123457);
  }
  struct Case {
    std::int64_t firstX;
    std::size_t count;
    std::int32_t at;
  };
  const std::vector<Case> cases = {{0, 2, 0}, {96080, 5000, 96009}, {223999, 1777, 300000}};
  for (const auto& c : cases) {
    const std::span<const float> run = std::span<const float>(levels).first(c.count);
    std::vector<double> x;
    std::vector<double> y;
    for (std::size_t i = 0; i < run.size(); ++i) {
      x.push_back(static_cast<double>(c.firstX + static_cast<std::int64_t>(i)));
      y.push_back(static_cast<double>(run[i]));
    }
    const LineFit stored = linearFit(x, y, c.at);
    const LineFit streamed = linearFitOfRun(run, c.firstX, c.at);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(streamed.slope), std::bit_cast<std::uint64_t>(stored.slope));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(streamed.intercept),
              std::bit_cast<std::uint64_t>(stored.intercept));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(streamed.valueAt),
              std::bit_cast<std::uint64_t>(stored.valueAt));
  }
}

TEST(NumericsLinearFit, AllAbscissaeEqualGivesNonFiniteResults) {
  const std::vector<double> x = {2, 2, 2};
  const std::vector<double> y = {1, 2, 3};
  const LineFit fit = linearFit(x, y, 1);
  EXPECT_FALSE(std::isfinite(fit.slope));
}

TEST(NumericsWindowMeanStdDev, Table) {
  struct Case {
    const char* name;
    std::vector<float> values;
    std::int32_t count;
    std::int32_t start;
    float mean;
    float stdDev;
  };
  const std::vector<Case> cases = {
      {"population deviation", {2, 4, 4, 4, 5, 5, 7, 9}, 8, 0, 5.0F, 2.0F},
      {"window inside", {100, 2, 4, 4, 4, 5, 5, 7, 9, -100}, 8, 1, 5.0F, 2.0F},
      {"constant", {-10, -10, -10}, 3, 0, -10.0F, 0.0F},
      {"single value", {-3.5F}, 1, 0, -3.5F, 0.0F},
  };
  for (const auto& c : cases) {
    const MeanStdDev r = windowMeanStdDev(c.count, c.start, c.values);
    EXPECT_EQ(r.mean, c.mean) << c.name;
    EXPECT_EQ(r.stdDev, c.stdDev) << c.name;
  }
}

TEST(NumericsWindowMeanStdDev, RoundsTheSumToAFloatBeforeDividing) {
  // 0.1F summed ten times in double is 1.0000000149...; rounded to a float it
  // is 1, so the mean is exactly float(0.1).
  const std::vector<float> values(10, 0.1F);
  const MeanStdDev r = windowMeanStdDev(10, 0, values);
  EXPECT_EQ(r.mean, static_cast<float>(1.0 / 10.0));
}

TEST(NumericsSmoothingFilter, ConstantInputAndOutputCount) {
  struct Case {
    std::size_t inputs;
    std::size_t written;
  };
  for (const Case c : {Case{100, 10}, Case{91, 1}, Case{90, 0}, Case{10, 0}}) {
    const std::vector<float> in(c.inputs, -10.0F);
    std::vector<float> out(c.inputs, 7.0F);
    smoothingFilter(in, out);
    for (std::size_t j = 0; j < c.inputs; ++j) {
      // The rounded coefficients sum to just under 1.
      EXPECT_EQ(out[j], j < c.written ? -9.999998F : 7.0F) << c.inputs << " inputs, output " << j;
    }
  }
}

TEST(NumericsSmoothingFilter, OutputIsCentredOnInputPlus44) {
  // A single spike at input 144: outputs 100 (centre weight) is the largest.
  std::vector<float> in(300, 0.0F);
  in[144] = 1.0F;
  std::vector<float> out(300, 0.0F);
  smoothingFilter(in, out);
  EXPECT_EQ(out[100], static_cast<float>(1021416.0 / 26211504.0));
  EXPECT_EQ(out[100 - 44], 0.0F);  // c[88] is 0
  EXPECT_EQ(out[100 + 44], 0.0F);  // c[0] is 0
  EXPECT_LT(out[100 - 30], 0.0F);  // negative weights for 28 <= |i| <= 43
  for (std::size_t j = 0; j < 210; ++j) EXPECT_LE(out[j], out[100]);
}

TEST(NumericsSlopeFilter, RampAndOutputCount) {
  struct Case {
    std::size_t inputs;
    std::size_t written;
  };
  for (const Case c : {Case{20, 10}, Case{11, 1}, Case{10, 0}}) {
    std::vector<float> in(c.inputs);
    for (std::size_t i = 0; i < c.inputs; ++i) in[i] = static_cast<float>(i);
    std::vector<float> out(c.inputs, 7.0F);
    slopeFilter(in, out);
    if (c.written > 0) {
      // The six-decimal weights make the slope of a 1 dB ramp 0.999994, not 1.
      std::ostringstream text;
      text << out[0];
      EXPECT_EQ(text.str(), "0.999994");
      EXPECT_LT(out[0], 1.0F);
    }
    for (std::size_t j = c.written; j < c.inputs; ++j) EXPECT_EQ(out[j], 7.0F) << c.inputs;
    for (std::size_t j = 0; j < c.written; ++j) EXPECT_NEAR(out[j], 1.0F, 1e-5F);
  }
}

TEST(NumericsSlopeFilter, SignFollowsTheTrace) {
  std::vector<float> in(30);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = -0.5F * static_cast<float>(i);
  std::vector<float> out(30, 0.0F);
  slopeFilter(in, out);
  EXPECT_NEAR(out[5], -0.5F, 1e-5F);
}

// The filters compute neighbouring outputs side by side; every output must
// still be exactly the one sequential chain of float roundings.
TEST(NumericsFilters, EveryOutputIsTheSequentialRoundedSum) {
  std::uint32_t state = 7;
  const auto noisy = [&state] {
    state = state * 1664525U + 1013904223U;
    return -30.0F * static_cast<float>(state >> 8) / 16777216.0F;
  };
  // 9 taps for the slope, 89 for the smoothing; weights as the filters hold them.
  const float slope[] = {-0.066666F, -0.05F,    -0.033333F, -0.016667F, 0.0F,
                         0.016667F,  0.033333F, 0.05F,      0.066666F};
  for (const std::size_t n : {91U, 100U, 105U, 1000U, 1003U}) {
    std::vector<float> in(n);
    for (auto& sample : in) sample = noisy();
    std::vector<float> smooth(n, 0.0F);
    std::vector<float> slopes(n, 0.0F);
    smoothingFilter(in, smooth);
    slopeFilter(in, slopes);
    for (std::size_t j = 0; j + 10 < n; ++j) {
      float sum = 0.0F;
      for (std::size_t k = 0; k < 9; ++k) {
        sum = static_cast<float>(static_cast<double>(sum) +
                                 static_cast<double>(slope[k]) * static_cast<double>(in[j + k]));
      }
      ASSERT_EQ(std::bit_cast<std::uint32_t>(slopes[j]), std::bit_cast<std::uint32_t>(sum))
          << n << " " << j;
    }
    for (std::size_t j = 0; j + 90 < n; ++j) {
      float sum = 0.0F;
      for (int k = 0; k < 89; ++k) {
        const int i = k - 44;
        const auto c = static_cast<float>((44 - std::abs(i)) * (23214 - 30 * i * i) / 26211504.0);
        sum = static_cast<float>(static_cast<double>(sum) +
                                 static_cast<double>(c) *
                                     static_cast<double>(in[j + static_cast<std::size_t>(k)]));
      }
      ASSERT_EQ(std::bit_cast<std::uint32_t>(smooth[j]), std::bit_cast<std::uint32_t>(sum))
          << n << " " << j;
    }
    EXPECT_EQ(slopes[n - 10], 0.0F);  // nothing written past n - 11
    EXPECT_EQ(smooth[n - 90], 0.0F);  // nothing written past n - 91
  }
}

}  // namespace
}  // namespace sift
