// Conditioning: padded length, launch level test, shift and clip, the derived
// traces, the block statistics and the opening of the event table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sift/classic/numerics/numerics.h"
#include "sift/classic/phases/phases.h"
#include "tests/support/synthetic_sor.h"

namespace sift {
namespace {

// Tests the conditioning phases on hand-made traces. Each test wraps a sample vector in an
// Analysis record, runs one phase (conditionTrace, deriveTraces, computeBlockStats or the whole
// prepareAnalysis), and checks the fields that phase fills in. Later phases read what earlier ones
// set: the slope buffers and block counts depend on paddedLength, which conditionTrace sets first.
Analysis withSamples(std::vector<float> samples) {
  Analysis a;
  a.samples.assign(samples.begin(), samples.end());
  return a;
}

TEST(Conditioning, PaddedLengthAndBlockCount) {
  struct Case {
    std::size_t samples;
    std::int32_t padded;
    std::int32_t blocks;
  };
  // The padded length rounds the sample count up to a multiple of 200, and blockCount is
  // paddedLength / 200. For example, 1001 samples give 1200 and 6 blocks; 0 samples give 0 and 0.
  for (const Case c : {Case{1000, 1000, 5}, Case{1001, 1200, 6}, Case{200, 200, 1},
                       Case{1199, 1200, 6}, Case{0, 0, 0}}) {
    Analysis a = withSamples(std::vector<float>(c.samples, -10.0F));
    conditionTrace(a);
    EXPECT_EQ(a.paddedLength, c.padded) << c.samples;
    EXPECT_EQ(a.blockCount, c.blocks) << c.samples;
  }
}

TEST(Conditioning, HighLaunchLevelShiftsAndClips) {
  std::vector<float> trace(1000, -10.0F);
  for (std::size_t i = 100; i < 200; ++i) trace[i] = -4.9F;
  trace[0] = 0.0F;
  trace[300] = -33.0F;
  Analysis a = withSamples(trace);
  conditionTrace(a);
  EXPECT_TRUE(a.levelShifted);
  // The peak of samples 0 .. 598 is 0 dB at sample 0, so every sample moves by -(0 + 5) + 0.03 =
  // -4.97 dB.
  EXPECT_EQ(a.samples[0], -4.97F);
  EXPECT_EQ(a.samples[150], static_cast<float>(static_cast<double>(-4.9F) - 5.0 + 0.03));
  // -10 - 4.97 = -14.97.
  EXPECT_EQ(a.samples[299], -14.97F);
  EXPECT_EQ(a.samples[300], -36.0F);  // -37.97 clipped
  EXPECT_EQ(a.samples[999], -14.97F);
}

TEST(Conditioning, ShiftUsesThePeakOfSamples0To598Only) {
  std::vector<float> trace(1000, -10.0F);
  for (std::size_t i = 100; i < 200; ++i) trace[i] = -4.0F;
  trace[598] = -1.0F;
  trace[599] = 0.0F;  // outside the peak search
  Analysis a = withSamples(trace);
  conditionTrace(a);
  EXPECT_TRUE(a.levelShifted);
  // Here the peak is -1 dB at sample 598, so each sample moves by -(-1 + 5) + 0.03 = -3.97 dB.
  EXPECT_EQ(a.samples[700], -13.97F);  // -10 - (-1 + 5) + 0.03
  EXPECT_EQ(a.samples[599], -3.97F);
}

TEST(Conditioning, LaunchLevelsThatDoNotShift) {
  struct Case {
    const char* name;
    float level100To199;
    float level0To99;
  };
  // The shift needs samples 100 .. 199 strictly above -5 dB; a high level in samples 0 .. 99 alone
  // never triggers it.
  for (const Case c : {Case{"exactly -5 dB", -5.0F, -5.0F}, Case{"below -5 dB", -5.01F, -1.0F},
                       Case{"high only in samples 0 .. 99", -10.0F, 0.0F}}) {
    std::vector<float> trace(1000, -10.0F);
    std::fill(trace.begin(), trace.begin() + 100, c.level0To99);
    std::fill(trace.begin() + 100, trace.begin() + 200, c.level100To199);
    Analysis a = withSamples(trace);
    conditionTrace(a);
    EXPECT_FALSE(a.levelShifted) << c.name;
    // An unshifted trace is left exactly as given, so no clip applies either.
    EXPECT_EQ(std::vector<float>(a.samples.begin(), a.samples.end()), trace) << c.name;
  }
}

// The slope traces of the conditioned samples of `a`, paddedLength + 100
// values each, held whole.
struct SlopeArrays {
  std::vector<float> slope;
  std::vector<float> magnitude;
};
SlopeArrays slopeArrays(const Analysis& a) {
  SlopeArrays arrays;
  // Both buffers are sized here, because smoothedSlopeTraces fills the spans it is given and does
  // not resize them.
  arrays.slope.resize(static_cast<std::size_t>(a.paddedLength) + 100);
  arrays.magnitude.resize(arrays.slope.size());
  smoothedSlopeTraces(a.samples, arrays.slope, arrays.magnitude);
  return arrays;
}

TEST(Conditioning, DerivedTracesHoldPaddedLengthPlus100Values) {
  std::vector<float> trace(1001);
  // A ramp falling 0.001 dB per sample has a constant slope of -0.001, which the check at index
  // 300 expects.
  for (std::size_t i = 0; i < trace.size(); ++i) trace[i] = -0.001F * static_cast<float>(i);
  Analysis a = withSamples(trace);
  conditionTrace(a);
  deriveTraces(a);
  // 1300 values: six whole statistics blocks, thirteen magnitude blocks.
  EXPECT_EQ(a.slopes.slopeRanges.size(), 6U);
  // The magnitude blocks are 100 values long: 1300 / 100 = 13.
  EXPECT_EQ(a.slopes.steepBlocks.size(), 13U);
  const SlopeArrays arrays = slopeArrays(a);
  EXPECT_NEAR(arrays.slope[300], -0.001F, 1e-5F);
  // The slope filter writes paddedLength + 90 values; the rest stay 0.
  for (std::size_t i = 1290; i < 1300; ++i) EXPECT_EQ(arrays.slope[i], 0.0F) << i;
  for (std::size_t i = 0; i < 1300; ++i) {
    EXPECT_EQ(arrays.magnitude[i], std::fabs(arrays.slope[i])) << i;
  }
}

TEST(Conditioning, SlopeIndexIDescribesSampleIPlus92) {
  // A one-sample step centred on sample 499.
  std::vector<float> trace(1000, -10.0F);
  trace[499] = -10.5F;
  std::fill(trace.begin() + 500, trace.end(), -11.0F);
  Analysis a = withSamples(trace);
  conditionTrace(a);
  const SlopeArrays arrays = slopeArrays(a);
  // Only the first 800 values are searched, which keeps the argmax away from the tail of the
  // buffer.
  const auto steepest =
      std::max_element(arrays.magnitude.begin(), arrays.magnitude.begin() + 800) -
      arrays.magnitude.begin();
  EXPECT_EQ(steepest, 499 - 92);
  // The step falls, so the signed slope at the steepest point is negative.
  EXPECT_LT(arrays.slope[407], 0.0F);
  // The magnitude block holding it marks its jump there.
  deriveTraces(a);
  // Index 407 lies in the magnitude block 407 / 100 = 4.
  EXPECT_EQ(a.slopes.steepBlocks[4].jumpAt, 499 - 92);
}

TEST(Conditioning, BlockStatisticsLeaveTheLastBlockAtZero) {
  // Block k: -10 - 10k dB with an alternating +-1 dB pattern (deviation 1).
  std::vector<float> trace(1000);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    // Within each 200-sample block the samples alternate between mean - 1 and mean + 1, so the
    // standard deviation is exactly 1.
    trace[i] = static_cast<float>(-10.0 - 10.0 * static_cast<double>(static_cast<int>(i / 200)) +
                                  (i % 2 != 0 ? 1.0 : -1.0));
  }
  Analysis a = withSamples(trace);
  conditionTrace(a);
  computeBlockStats(a);
  // Five blocks: only the first four are computed, and the last stays 0.
  EXPECT_EQ(a.blockMean, (std::vector<float>{-10.0F, -20.0F, -30.0F, -40.0F, 0.0F}));
  EXPECT_EQ(a.blockStdDev, (std::vector<float>{1.0F, 1.0F, 1.0F, 1.0F, 0.0F}));
}

TEST(Conditioning, PrepareOpensTheEventTableWithStart) {
  const testsupport::TraceShape shape;  // launch peak at sample 10
  const auto levels = testsupport::traceLevels(shape);
  std::vector<float> trace(levels.begin(), levels.end());
  Analysis a = withSamples(trace);
  prepareAnalysis(a);
  EXPECT_EQ(a.startIndex, shape.launchPeak);
  EXPECT_GT(a.launchEnd, a.startIndex);
  EXPECT_LE(a.launchEnd, shape.launchPeak + shape.launchDecay);
  EXPECT_EQ(a.diagnostics, "");
  ASSERT_EQ(a.events.size(), 1U);
  EXPECT_EQ(a.events.at(0), EventType::start);
  EXPECT_EQ(a.peakIndex.at(0), static_cast<float>(a.startIndex));
  EXPECT_EQ(a.eventWidth.at(0), static_cast<float>(a.launchEnd));
  // With paddedLength 16000 there are 16000 / 200 = 80 statistics blocks and 16100 / 100 = 161
  // magnitude blocks.
  EXPECT_EQ(a.paddedLength, 16000);
  EXPECT_EQ(a.blockMean.size(), 80U);
  EXPECT_EQ(a.slopes.steepBlocks.size(), 161U);
}

TEST(Conditioning, UndecidedStartKeepsZero) {
  // A flat trace with a few isolated rising samples, where no launch start is found.
  std::vector<float> trace(2000, -30.0F);
  trace[10] = -20.0F;
  trace[30] = -19.0F;
  trace[60] = -18.0F;
  trace[200] = -17.0F;
  Analysis a = withSamples(trace);
  prepareAnalysis(a);
  EXPECT_EQ(a.startIndex, 0);
  EXPECT_EQ(a.peakIndex.at(0), 0.0F);
  // When the start stays undecided, prepareAnalysis writes six lines of diagnostics.
  EXPECT_EQ(std::count(a.diagnostics.begin(), a.diagnostics.end(), '\n'), 6);
}

}  // namespace
}  // namespace sift
