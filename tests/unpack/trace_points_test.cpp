/*
 * Checks the conversion of an OC3 trace area into 16-bit trace points, one stage at a time.
 * referenceLevel turns the two averaging factors into a reference level, a shift exponent and a
 * level in dB; when either factor is zero it uses the noise average passed third. pointValue
 * places a magnitude against that dB level. unpackSamples reads the raw area, and traceMagnitudes
 * measures each sample against the header's noise average after shifting by start_pt. convertTrace
 * is then checked end to end on a file built by the fixture, so its expected points follow from
 * the rules the earlier tests pin down.
 */
#include "unpack/trace_points.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "formats/sor/sor_format.h"
#include "tests/support/oc3_fixture.h"

namespace {

using unpack::pointValue;
using unpack::referenceLevel;

constexpr int sampleCount = formats::oc3SampleCount;

TEST(ReferenceLevel, FromAveragingFactors) {
  struct Case {
    std::int32_t nav, soa, shiftExponent, refLevel;
  };
  // The cases fit N = nav × soa × 61425 and an exponent of log2(N) + 1 − 24 truncated toward zero.
  // refLevel is N divided by 2 to that power, or multiplied by it when the exponent is negative.
  // For nav 5: log2(83845125) + 1 − 24 ≈ 3.3 gives exponent 3, and 83845125 / 8 = 10480640.
  const Case cases[] = {
      {1, 273, 0, 16769025},  // N is exactly full scale
      {5, 273, 3, 10480640},  // N = 83845125, shifted down by 8
      {1, 136, 0, 8353800},   // log2(N) + 1 - 24 is about -0.006: truncates to 0, not -1
      {1, 1, -7, 7862400},    // a negative exponent multiplies N
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "nav " << c.nav << " soa " << c.soa);
    // The third argument is used only when a factor is zero, so 999 never shows in these cases.
    const auto ref = referenceLevel(c.nav, c.soa, 999);
    EXPECT_EQ(ref.shiftExponent, c.shiftExponent);
    EXPECT_EQ(ref.refLevel, c.refLevel);
  }
  // refLevelDb fits 5 × log10(refLevel): 5 × log10(16769025) ≈ 36.1225.
  EXPECT_FLOAT_EQ(referenceLevel(1, 273, 0).refLevelDb, 36.12254F);
}

TEST(ReferenceLevel, NoiseAverageWhenAFactorIsZero) {
  EXPECT_EQ(referenceLevel(0, 273, 12345).refLevel, 12345);
  EXPECT_EQ(referenceLevel(5, 0, 12345).refLevel, 12345);
  // Factors above 2^31 are taken unsigned: nav -1 is 4294967295.
  const auto wide = referenceLevel(-1, 1, 0);
  // 4294967295 × 61425 has log2 ≈ 47.9, so the exponent is 24, and the product shifted down by 24
  // bits is 15724799.
  EXPECT_EQ(wide.shiftExponent, 24);
  EXPECT_EQ(wide.refLevel, 15724799);
}

TEST(PointValue, WorkedValuesAtFullScale) {
  const float refDb = referenceLevel(1, 273, 0).refLevelDb;
  struct Case {
    std::int32_t magnitude;
    std::uint16_t point;
  };
  // The expected points fit 1000 × (refLevelDb − 5 × log10(magnitude + 1)). Magnitude 9 is 5 dB
  // down, giving 31122. Magnitude 33538050 is about 1.505 dB above, giving −1505, which is stored
  // as 65536 − 1505 = 64031.
  const Case cases[] = {
      {0, 36122},      {1, 34617},    {9, 31122},        {99, 26122},
      {1676902, 5000}, {16769024, 0}, {33538050, 64031},  // above the reference: negative, stored
                                                          // in 16 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pointValue(c.magnitude, refDb), c.point) << "magnitude " << c.magnitude;
  }
}

TEST(PointValue, NonFiniteLevelsGiveZero) {
  // noise_avg 0 or below as reference (nav or soa 0): refLevelDb is not finite.
  const float minusInf = referenceLevel(0, 1, 0).refLevelDb;
  const float nan = referenceLevel(0, 1, -5).refLevelDb;
  EXPECT_TRUE(std::isinf(minusInf));
  EXPECT_TRUE(std::isnan(nan));
  // Once the level is not finite, every magnitude gives point 0, zero included.
  for (const std::int32_t m : {0, 1, 1000, 16769025}) {
    EXPECT_EQ(pointValue(m, minusInf), 0);
    EXPECT_EQ(pointValue(m, nan), 0);
  }
  // A magnitude of INT_MIN (a wrapped |noise_avg - sample|) has no logarithm.
  EXPECT_EQ(pointValue(INT_MIN, 36.0F), 0);
}

TEST(UnpackSamples, LittleEndianTriplesUpToTheSampleCount) {
  const std::vector<std::uint8_t> area = {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0x10, 0x20};
  // 0x01 0x02 0x03 reads as 0x030201 = 197121; the trailing 0x10 0x20 make a partial triple and
  // yield no sample.
  EXPECT_EQ(unpack::unpackSamples(area), (std::vector<std::uint32_t>{197121, 0xFFFFFF}))
      << "a sample with only two bytes present is absent";

  std::vector<std::uint8_t> full(static_cast<std::size_t>(unpack::traceAreaSize), 0);
  // The last counted sample is set to 7 so that it can be told apart from the byte just past the
  // sample count.
  full[3 * static_cast<std::size_t>(sampleCount - 1)] = 7;
  full[3 * static_cast<std::size_t>(sampleCount)] = 9;  // first of the 480 unused bytes
  const auto samples = unpack::unpackSamples(full);
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(sampleCount));
  EXPECT_EQ(samples.back(), 7U);
}

class TraceMagnitudes : public testing::Test {
 protected:
  formats::Oc3Header header = unpacktest::typicalHeader();
  // Sample i holds the value i, so each magnitude leads straight back to the sample it came from.
  std::vector<std::uint32_t> samples = counting(sampleCount);

  static std::vector<std::uint32_t> counting(int n) {
    std::vector<std::uint32_t> s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
    return s;
  }
  std::vector<std::int32_t> run() const { return unpack::traceMagnitudes(samples, header); }
};

TEST_F(TraceMagnitudes, DistanceFromNoiseAverageWhenAveraged) {
  header.noise_avg = 100;
  const auto m = run();
  ASSERT_EQ(m.size(), static_cast<std::size_t>(sampleCount));
  EXPECT_EQ(m[0], 100);
  EXPECT_EQ(m[100], 0);
  EXPECT_EQ(m[150], 50);  // |100 - 150|
  EXPECT_EQ(m[sampleCount - 1], sampleCount - 1 - 100);
}

TEST_F(TraceMagnitudes, SamplesThemselvesWhenNotAveraged) {
  header.nav = 0;
  header.noise_avg = 100;
  const auto m = run();
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[150], 150);
}

TEST_F(TraceMagnitudes, StartPointShiftsLeftAndEmptiesTheTail) {
  header.nav = 0;
  struct Case {
    std::int32_t startPt;
    std::int32_t effectiveStart;
  };
  // A start_pt below 0 acts as 0, and any value past the sample count acts as the count, INT_MAX
  // included, which leaves the whole result zero.
  const Case cases[] = {{0, 0},
                        {10, 10},
                        {-3, 0},
                        {sampleCount, sampleCount},
                        {sampleCount + 5, sampleCount},
                        {INT_MAX, sampleCount}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start_pt " << c.startPt);
    header.start_pt = c.startPt;
    const auto m = run();
    ASSERT_EQ(m.size(), static_cast<std::size_t>(sampleCount));
    for (int k = 0; k < sampleCount; ++k) {
      // Position k holds sample effectiveStart + k while that sample lies within the trace, else
      // 0; with nav 0 the magnitude is the sample value itself.
      const std::int32_t expected = k < sampleCount - c.effectiveStart ? c.effectiveStart + k : 0;
      ASSERT_EQ(m[static_cast<std::size_t>(k)], expected) << "k " << k;
    }
  }
}

TEST_F(TraceMagnitudes, SamplesMissingFromTheFileAreZero) {
  samples = counting(1000);
  header.start_pt = 10;
  header.noise_avg = 5000;
  const auto m = run();
  // Position 989 reads sample 999, the last one the file holds; position 990 would read sample
  // 1000, which is absent.
  EXPECT_EQ(m[989], 5000 - 999);
  EXPECT_EQ(m[990], 0) << "not |noise_avg - 0|";
  EXPECT_EQ(m[sampleCount - 1], 0);
}

TEST_F(TraceMagnitudes, WrapsLike32BitArithmetic) {
  header.noise_avg = INT_MIN;
  const auto m = run();
  EXPECT_EQ(m[0], INT_MIN) << "|INT_MIN - 0| stays INT_MIN";
  EXPECT_EQ(m[1], INT_MAX) << "INT_MIN - 1 wraps to INT_MAX";
}

TEST(ConvertTrace, ShiftedPointsOfAFullTrace) {
  auto header = unpacktest::typicalHeader();
  header.soa = 273;  // reference level at full scale
  header.start_pt = 2;
  // Every sample is 0 except sample 3, which lies 99 below oc3FullScale.
  const auto file = unpacktest::buildOc3(header, sampleCount, [](int i) {
    return i == 3 ? static_cast<std::uint32_t>(formats::oc3FullScale - 99) : 0U;
  });
  const auto points = unpack::convertTrace(
      header, std::span(file).subspan(static_cast<std::size_t>(formats::oc3HeaderSize)));
  ASSERT_EQ(points.size(), static_cast<std::size_t>(sampleCount));
  EXPECT_EQ(points[0], 0);                // sample 2: at the top of the trace
  EXPECT_EQ(points[1], 26122);            // sample 3: magnitude 99
  EXPECT_EQ(points[sampleCount - 3], 0);  // the last sample
  // 36122 is refLevelDb × 1000 with nothing subtracted.
  EXPECT_EQ(points[sampleCount - 2], 36122) << "emptied by the shift: magnitude 0";
  EXPECT_EQ(points[sampleCount - 1], 36122);
}

}  // namespace
