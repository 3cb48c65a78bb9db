// The slope summary against the plain reads of whole slope traces: the
// detection reads the slope traces only through these block figures, so the
// summary (streamed, never holding the traces whole) must give bit for bit
// what the whole arrays give.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sift/classic/numerics/bounded.h"
#include "sift/classic/numerics/numerics.h"
#include "sift/classic/phases/phases.h"
#include "sift/classic/numerics/slope_summary.h"
#include "sift/trace/sor_reader.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace sift {
namespace {

std::uint32_t bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// The last index in lo .. hi of the whole trace holding `value`, else `none`.
std::int64_t plainLastIndexOf(std::span<const float> values, std::int64_t lo, std::int64_t hi,
                              float value, std::int64_t none) {
  for (std::int64_t i = hi; i >= lo; --i) {
    if (sampleAt(values, i) == value) return i;
  }
  return none;
}

// Magnitude block k read from the whole trace, as the reflection search read
// it before the summary: the block maximum, the statistics window, the jump.
SteepBlock plainSteepBlock(std::span<const float> magnitude, std::int64_t k) {
  SteepBlock block;
  const std::int64_t first = slopeBlock * k;
  const std::int64_t last = first + slopeBlock - 1;
  block.top = rangeMinMax(magnitude, first, last).max;
  const MeanStdDev stats = windowStats(magnitude, slopeBlock, first);
  block.mean = stats.mean;
  block.stdDev = stats.stdDev;
  std::int64_t jump = plainLastIndexOf(magnitude, first, last, block.top, last);
  if (jump == last) {
    const float halfTop = rangeMinMax(magnitude, first, first + slopeBlock / 2).max;
    jump = plainLastIndexOf(magnitude, first, first + slopeBlock / 2 - 1, halfTop, last);
  }
  block.jumpAt = static_cast<std::int32_t>(jump);
  return block;
}

// Every figure of `summary` equals the plain read of the whole traces.
void expectPlainReads(const SlopeSummary& summary, std::span<const float> slope,
                      std::span<const float> magnitude, const std::string& label) {
  const auto n = static_cast<std::int64_t>(slope.size());
  ASSERT_EQ(summary.slopeRanges.size(), static_cast<std::size_t>(n / blockSize)) << label;
  ASSERT_EQ(summary.steepBlocks.size(), static_cast<std::size_t>(n / slopeBlock)) << label;
  for (std::size_t c = 0; c < summary.slopeRanges.size(); ++c) {
    const auto first = static_cast<std::int64_t>(c) * blockSize;
    const MinMax plain = rangeMinMax(slope, first, first + blockSize - 1);
    ASSERT_EQ(bits(summary.slopeRanges[c].min), bits(plain.min)) << label << ", block " << c;
    ASSERT_EQ(bits(summary.slopeRanges[c].max), bits(plain.max)) << label << ", block " << c;
  }
  for (std::size_t k = 0; k < summary.steepBlocks.size(); ++k) {
    const SteepBlock plain = plainSteepBlock(magnitude, static_cast<std::int64_t>(k));
    const SteepBlock& got = summary.steepBlocks[k];
    ASSERT_EQ(bits(got.top), bits(plain.top)) << label << ", block " << k;
    ASSERT_EQ(bits(got.mean), bits(plain.mean)) << label << ", block " << k;
    ASSERT_EQ(bits(got.stdDev), bits(plain.stdDev)) << label << ", block " << k;
    ASSERT_EQ(got.jumpAt, plain.jumpAt) << label << ", block " << k;
  }
}

struct Lcg {
  std::uint32_t state = 7U;
  std::uint32_t next() {
    state = state * 1664525U + 1013904223U;
    return state >> 8;
  }
};

TEST(SlopeSummary, PiecesOfAnySizeGiveThePlainReads) {
  // Values from a small set, so that maxima repeat and often fall on a
  // block's last index (the half-block rule); lengths with and without a
  // trailing part block.
  for (const std::size_t length : {0UL, 99UL, 100UL, 1300UL, 4500UL, 9100UL}) {
    Lcg rng;
    std::vector<float> slope(length);
    for (float& value : slope) value = static_cast<float>(rng.next() % 5) * 0.25F - 0.5F;
    std::vector<float> magnitude(length);
    for (std::size_t i = 0; i < length; ++i) magnitude[i] = std::fabs(slope[i]);

    for (const std::size_t piece : {1UL, 7UL, 199UL, 200UL, 4096UL, 100000UL}) {
      SlopeSummariser summariser;
      for (std::size_t at = 0; at < length; at += piece) {
        const std::size_t count = std::min(piece, length - at);
        summariser.add(std::span<const float>(slope).subspan(at, count),
                       std::span<const float>(magnitude).subspan(at, count));
      }
      expectPlainReads(summariser.finish(), slope, magnitude,
                       std::to_string(length) + " values in pieces of " + std::to_string(piece));
    }
  }
}

// deriveTraces (streaming) against the whole slope traces of the same
// conditioned samples.
void expectStreamedEqualsWhole(std::span<const float> samples, const std::string& label) {
  Analysis a;
  a.samples.assign(samples.begin(), samples.end());
  conditionTrace(a);
  deriveTraces(a);
  std::vector<float> slope(static_cast<std::size_t>(a.paddedLength) + 100);
  std::vector<float> magnitude(slope.size());
  smoothedSlopeTraces(a.samples, slope, magnitude);
  expectPlainReads(a.slopes, slope, magnitude, label);
}

TEST(SlopeSummary, StreamedTracesGiveThePlainReadsOfWholeTraces) {
  // Synthetic traces across the stream's chunk boundaries.
  for (const std::int32_t points : {600, 4000, 4097, 8193, 30001}) {
    testsupport::TraceShape shape;
    shape.samples = points;
    shape.reflections = {{points / 3, 3.0, 0.2}};
    shape.splices = {{points / 2, 0.3}};
    shape.fibreEnd = points - points / 5;
    const auto levels = testsupport::traceLevels(shape);
    expectStreamedEqualsWhole(std::vector<float>(levels.begin(), levels.end()),
                              std::to_string(points) + " synthetic points");
  }
  // Every real sample.
  for (const auto& path : testsupport::sampleFiles()) {
    TraceInfo info;
    TraceSamples samples;
    if (loadTrace(path.string(), info, samples).status != LoadStatus::ok) continue;
    if (samples.size() < 600) continue;
    expectStreamedEqualsWhole(samples, path.filename().string());
  }
}

}  // namespace
}  // namespace sift
