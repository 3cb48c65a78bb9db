// findFibreEnd: the two steps back that move the search start before the
// reflective and the non-reflective searches run.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sift/phases.h"
#include "tests/sift/detect_fixtures.h"

namespace {

using detecttest::addReflection;
using detecttest::analysisOf;
using detecttest::dropTo;
using detecttest::fibre;
using detecttest::flatMeans;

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
  std::vector<float> v = fibre(4000);
  addReflection(v, 2100, -2.0F);
  v[1999] = c.spikeDb;
  sift::Analysis a = analysisOf(std::move(v));

  sift::findFibreEnd(a);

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
  std::vector<float> v = fibre(4000, 4000);
  dropTo(v, 2300, -25.0F, 0.5F);
  sift::Analysis a = analysisOf(std::move(v));
  flatMeans(a, detecttest::fibreDb);
  a.blockMean[10] = -11.0F;
  a.blockMean[9] = c.block9Mean;

  sift::findFibreEnd(a);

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
