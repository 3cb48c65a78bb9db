// findFibreEnd on hand-made traces: the block pick and its fallback, the
// reflective end and its walk back to the near foot, the non-reflective end
// and the searches that find nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sift/classic/phases/phases.h"
#include "tests/sift/detect_fixtures.h"

namespace {

using detecttest::addReflection;
using detecttest::analysisOf;
using detecttest::dropTo;
using detecttest::fibre;
using detecttest::flatMeans;
using sift::EventType;

// Expects exactly one "End", at endIndex == `at`; or none and endIndex 0.
void expectEnd(const sift::Analysis& a, std::int32_t at) {
  EXPECT_EQ(a.endIndex, at);
  std::vector<std::int32_t> ends;
  for (const auto& [index, type] : a.events) {
    if (type == EventType::end) ends.push_back(index);
  }
  if (at == 0) {
    EXPECT_TRUE(ends.empty());
  } else {
    EXPECT_EQ(ends, std::vector<std::int32_t>{at});
  }
  ASSERT_FALSE(a.events.empty());
  EXPECT_EQ(a.events.begin()->first, 0);
  EXPECT_EQ(a.events.begin()->second, EventType::start);
}

// 4000 samples (20 blocks) at -12 dB, falling from sample 1000 on, every
// block mean -12 dB unless overridden. A reflection's foot is where the End
// belongs; its peak sits two samples later.
struct BlockCase {
  std::string name;
  std::vector<std::pair<int, float>> reflections;  // foot, peak level
  std::vector<int> spikes;                         // single samples at -4 dB
  std::vector<std::pair<int, float>> means;        // block, mean
  bool levelShifted = false;
  std::int32_t expectedEnd = 0;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

class FibreEndBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(FibreEndBlocks, EndsAtTheFootOfThePickedReflection) {
  const BlockCase& c = GetParam();
  std::vector<float> trace = fibre(4000);
  for (const auto& [foot, peak] : c.reflections) addReflection(trace, foot, peak);
  for (const int at : c.spikes) trace[static_cast<std::size_t>(at)] = -4.0F;
  sift::Analysis a = analysisOf(std::move(trace));
  flatMeans(a, detecttest::fibreDb);
  for (const auto& [block, mean] : c.means) a.blockMean[static_cast<std::size_t>(block)] = mean;
  a.levelShifted = c.levelShifted;

  sift::enterFibreEnd(a, sift::findFibreEnd(a));

  expectEnd(a, c.expectedEnd);
}

std::vector<int> spikesInBlocks(int first, int last) {
  std::vector<int> spikes;
  for (int j = first; j <= last; ++j) spikes.push_back(200 * j + 100);
  return spikes;
}

// A high block near the start of an otherwise flat table (the reflective-end search
// then needs its peak at least `lead` samples into the block).
BlockCase nearPeak(std::string name, int peakOffset, bool fallback) {
  BlockCase c;
  c.name = std::move(name);
  const int foot = 2000 + peakOffset - 2;
  if (fallback) {
    // No high block: block 10 is picked by the block-mean fallback.
    c.reflections = {{1500, -7.0F}, {foot, -6.0F}};
    c.means = {{10, -11.0F}};
  } else {
    c.reflections = {{1500, -6.0F}, {foot, -2.0F}};
  }
  const int lead = fallback ? 20 : 10;
  c.expectedEnd = peakOffset >= lead ? foot : 1500;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Picks, FibreEndBlocks,
    testing::Values(
        // One high block is picked whatever the means; the lower reflection
        // later on is not the end.
        BlockCase{"OneHighBlock", {{1500, -2.0F}, {2500, -6.0F}}, {}, {}, false, 1500},
        // High blocks 2 .. 12: block 12 is more than 0.5 dB above 13, and 14
        // is not above 13.
        BlockCase{"LastOfBlocksTwoToTwelve",
                  {{2300, -2.0F}, {2500, -2.0F}},
                  spikesInBlocks(2, 10),
                  {{12, -11.0F}, {13, -11.6F}, {14, -11.6F}},
                  false,
                  2500},
        // The last entry fails its test; the walk picks the isolated block 5
        // whose two followers each fall by more than 0.5 dB.
        BlockCase{"WalkPicksAnIsolatedBlock",
                  {{1100, -2.0F}, {1900, -2.0F}, {2700, -6.0F}},
                  {},
                  {{5, -10.0F}, {6, -10.6F}, {7, -11.2F}},
                  false,
                  1100},
        // High blocks 5 and 9 on flat means: nothing picked, so the block
        // 0.8 dB above block B - 3 (15) is the fallback, and the search looks
        // back from it to the lower reflection in block 13.
        BlockCase{"FallsThroughToTheBlockFallback",
                  {{1100, -2.0F}, {1900, -2.0F}, {2700, -6.0F}},
                  {},
                  {{15, -11.0F}},
                  false,
                  2700},
        BlockCase{"ShiftedTraceCountsMinus7Db", {{1700, -7.0F}}, {}, {}, true, 1700},
        BlockCase{"UnshiftedTraceIgnoresMinus7Db", {{1700, -7.0F}}, {}, {}, false, 0},
        // Block 10 picked; its predecessor 9 is high too: with an identical
        // mean the search starts a block earlier.
        BlockCase{"StepsBackOverAnEqualMean",
                  {{1850, -2.0F}, {2050, -2.0F}},
                  {},
                  {{9, -11.0F}, {10, -11.0F}, {11, -11.6F}, {12, -11.6F}},
                  false,
                  1850},
        BlockCase{"KeepsBlockAfterADifferentMean",
                  {{1850, -2.0F}, {2050, -2.0F}},
                  {},
                  {{9, -11.01F}, {10, -11.0F}, {11, -11.6F}, {12, -11.6F}},
                  false,
                  2050},
        nearPeak("PeakAtNineIgnoredAfterPick", 9, false),
        nearPeak("PeakAtTenCountsAfterPick", 10, false),
        nearPeak("PeakAtNineteenIgnoredAfterFallback", 19, true),
        nearPeak("PeakAtTwentyCountsAfterFallback", 20, true)),
    [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

// Without any high or fallback block the search runs from sample 0 along a
// flat fibre; the End sits just before the trace leaves the band.
struct DropCase {
  std::string name;
  int at;       // first sample of the new level; 0 for none
  float level;  // new level
  float swing;  // alternating noise on it
  std::int32_t expectedEnd;
};

void PrintTo(const DropCase& c, std::ostream* os) {
  *os << c.name;
}

class FibreEndNonReflective : public testing::TestWithParam<DropCase> {};

TEST_P(FibreEndNonReflective, EndsBeforeTheDrop) {
  const DropCase& c = GetParam();
  std::vector<float> trace = fibre(3000, 3000);
  if (c.at > 0) dropTo(trace, c.at, c.level, c.swing);
  sift::Analysis a = analysisOf(std::move(trace));

  sift::enterFibreEnd(a, sift::findFibreEnd(a));

  expectEnd(a, c.expectedEnd);
}

INSTANTIATE_TEST_SUITE_P(Drops, FibreEndNonReflective,
                         testing::Values(
                             // Noise from 300 on: the End is the last fibre sample.
                             DropCase{"IntoNoise", 300, -25.0F, 0.5F, 299},
                             // A half-dB step stays inside the band: the walk stops after 400
                             // samples and tests sample 400, which is below the reference.
                             DropCase{"StepAtTheFourHundredSampleStop", 400, -12.5F, 0.0F, 399},
                             // One sample later the stop sample is still on the fibre: no end here,
                             // and the last resorts find none on a flat trace either.
                             DropCase{"StepBeyondTheStop", 401, -12.5F, 0.0F, 0},
                             DropCase{"NoEndAtAll", 0, 0.0F, 0.0F, 0}),
                         [](const testing::TestParamInfo<DropCase>& info) {
                           return info.param.name;
                         });

}  // namespace

// The two steps back that move the search start before the reflective and
// the non-reflective searches run.
namespace {

struct StepBackCase {
  std::string name;
  float spikeDb;  // sample 1999, the last of block 9 (left out of the block scan)
  std::int32_t expectedEnd;
};

void PrintTo(const StepBackCase& c, std::ostream* os) {
  *os << c.name;
}

class FibreEndCrossing : public testing::TestWithParam<StepBackCase> {};

// A falling fibre whose only high block is 10 (a reflection with its foot at
// 2100). Block 10 falls after its peak, so it is no crossing; block 9 crosses
// the -5 dB threshold when the spike on its last sample reaches it (its lowest
// sample, 1998, comes first). The search then starts at 1800 and ends at the
// foot of the spike instead of the reflection.
TEST_P(FibreEndCrossing, StepsBackToTheBlockThatCrossesTheThreshold) {
  const StepBackCase& c = GetParam();
  std::vector<float> trace = fibre(4000);
  addReflection(trace, 2100, -2.0F);
  trace[1999] = c.spikeDb;
  sift::Analysis a = analysisOf(std::move(trace));

  sift::enterFibreEnd(a, sift::findFibreEnd(a));

  EXPECT_EQ(a.endIndex, c.expectedEnd);
  EXPECT_EQ(a.events.rbegin()->first, c.expectedEnd);
}

INSTANTIATE_TEST_SUITE_P(Threshold, FibreEndCrossing,
                         testing::Values(StepBackCase{"AboveTheThreshold", -4.0F, 1998},
                                         StepBackCase{"ExactlyAtTheThreshold", -5.0F, 1998},
                                         StepBackCase{"BelowTheThreshold", -6.0F, 2100}),
                         [](const testing::TestParamInfo<StepBackCase>& info) {
                           return info.param.name;
                         });

struct NoiseCase {
  std::string name;
  float block9Mean;
  std::int32_t expectedEnd;
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
  *os << c.name;
}

class FibreEndNoiseStart : public testing::TestWithParam<NoiseCase> {};

// A flat -12 dB fibre falling into noise (-24.5 / -25.5 dB) at 2300, block 10
// the block-mean fallback (S = 2000) and no reflection anywhere. The highest
// samples on either side of 2000 are equal, so a block 9 with the higher mean
// moves the noise search back to 1800: its 400 samples end at 2200 on the
// fibre and find nothing, and the last resort (from 0.675 x 4000 = 2700, the
// slope traces being flat) ends at the first noise sample 0.5 dB below 2700.
// Otherwise the search from 2000 ends on the last fibre sample.
TEST_P(FibreEndNoiseStart, StepsBackWhenTheBlockBeforeIsHigher) {
  const NoiseCase& c = GetParam();
  std::vector<float> trace = fibre(4000, 4000);
  dropTo(trace, 2300, -25.0F, 0.5F);
  sift::Analysis a = analysisOf(std::move(trace));
  flatMeans(a, detecttest::fibreDb);
  a.blockMean[10] = -11.0F;
  a.blockMean[9] = c.block9Mean;

  sift::enterFibreEnd(a, sift::findFibreEnd(a));

  EXPECT_EQ(a.endIndex, c.expectedEnd);
  EXPECT_EQ(a.events.rbegin()->first, c.expectedEnd);
}

INSTANTIATE_TEST_SUITE_P(BlockBefore, FibreEndNoiseStart,
                         testing::Values(NoiseCase{"HigherMeanStepsBack", -10.5F, 2699},
                                         NoiseCase{"LowerMeanStays", -12.0F, 2299}),
                         [](const testing::TestParamInfo<NoiseCase>& info) {
                           return info.param.name;
                         });

}  // namespace
