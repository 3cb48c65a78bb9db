// findFibreEnd: where the fibre ends.
//
// The end is looked for coarse to fine: the last 200-sample block still above
// the level threshold, then a reflection in or before it whose near foot is the
// end; without one, the point where the trace falls into noise; then the last
// resorts. The first search that finds an end wins. All reads go through the
// bounded helpers; every comparison is between a float sample and a sum formed
// in double precision.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/bytes/numeric.h"
#include "sift/classic/numerics/bounded.h"
#include "sift/classic/phases/phases.h"

namespace sift {

namespace {

using formats::widen;

// Level (dB) the highest sample of a block must exceed for the fibre to
// still be there; a trace shifted down at conditioning is judged 5 dB lower.
constexpr float unshiftedThreshold = -5.0F;
constexpr float shiftedThreshold = -10.0F;
// The block scans start past the launch blocks and end at block B - 3 of B,
// leaving out the padded tail; the fallbacks compare the blocks below it with
// block B - 3 itself.
constexpr std::int32_t firstEndBlock = 2;
constexpr std::int32_t trailingBlocks = 3;
// Blocks stepped back from the picked block: to the threshold crossing, and
// to a reflection.
constexpr std::int32_t maxStepBackBlocks = 5;
constexpr std::int32_t maxPeakLookBackBlocks = 20;

// dB a block mean must stand above the next one for the fibre to end there.
constexpr double blockDropDb = 0.5;
// dB the block means must stand above the last compared block for the
// fallback searches: the first search, then the last resort.
constexpr double fallbackMarginDb = 0.8;
constexpr double lastResortMarginDb = 1.25;

// The end reflection: a peak must rise this far above the mean of the
// leading samples of its window (a fallback block's peak also above the
// deviation of the window's tail), and lie past them.
constexpr std::int32_t pickedLeadSamples = 10;
constexpr std::int32_t fallbackLeadSamples = 20;
constexpr double pickedPeakMarginDb = 1.7;
constexpr double fallbackPeakMarginDb = 2.0;
constexpr std::int32_t tailWindowStart = 179;
constexpr std::int32_t tailWindowSamples = 20;

// dB below a peak where its falling edge is taken to begin.
constexpr double peakEdgeDb = 0.5;
// The running window of the walks: five samples, ending two (or one) before
// the position of a walk down.
constexpr std::int32_t shortWindow = 5;
constexpr std::int32_t shortWindowLead = 6;

// The noise walk of a non-reflective end: at most this many samples, a
// band of 1 dB around the running window, noise once the running deviation
// exceeds six times the reference's; the reference band is only taken once
// the walk is this far from its start.
constexpr std::int32_t noiseWalkSamples = 400;
constexpr double noiseBandDb = 1.0;
constexpr double noiseDeviationFactor = 6.0;
constexpr std::int32_t referenceFrom = 9;
// The reference band before any window has been taken.
constexpr float initialReference = 0.05F;
// Deviations of the reference band below which the walk has dropped out.
constexpr double dropBandFactor = 1.5;

// Slope (dB per sample) of a block still rising or already falling.
constexpr double risingSlope = 0.05;
constexpr double fallingSlope = -0.1;
// Where the last resort looks when no slope block stands out: this share
// of the padded trace.
constexpr double slopelessEndShare = 0.675;
// Samples the last resort searches for the highest point, then walks back.
constexpr std::int32_t lastResortSamples = 400;

struct Peak {
  std::int32_t index = 0;
  float level = 0.0F;
};

// The end a search stopped at; position 0 is the "Start", so a search ending
// there found nothing.
std::optional<std::int32_t> endAt(std::int64_t j) {
  if (j <= 0) return std::nullopt;
  return static_cast<std::int32_t>(j);
}

// The block scan: the blocks (2 .. B - 3) whose highest sample, the last one left out,
// is above the threshold. The threshold drops to -10 dB for a shifted trace
// once the scan reaches block 2.
std::vector<std::int32_t> scanHighBlocks(const Analysis& a, float& threshold) {
  std::vector<std::int32_t> high;
  for (std::int32_t j = 0; j <= a.blockCount - trailingBlocks; ++j) {
    const float top = rangeMinMax(a.samples, std::int64_t{blockSize} * j,
                                  std::int64_t{blockSize} * j + blockSize - 2)
                          .max;
    if (j < firstEndBlock) continue;
    if (a.levelShifted) threshold = shiftedThreshold;
    if (top > threshold) high.push_back(j);
  }
  return high;
}

// The block pick among the high blocks, with the step back over an
// equal-mean predecessor. Returns the picked block, if any.
std::optional<std::int32_t> pickHighBlock(const Analysis& a,
                                          const std::vector<std::int32_t>& high) {
  const auto mean = [&a](std::int64_t k) { return widen(blockAt(a.blockMean, k)); };
  std::optional<std::size_t> pos;
  if (high.size() == 1) {
    pos = 0;
  } else if (high.size() >= 2) {
    const std::int32_t k = high.back();
    if (mean(k) > mean(k + 1) + blockDropDb && mean(k + 2) <= mean(k + 1)) {
      pos = high.size() - 1;
    } else {
      for (std::size_t e = 0; e < high.size(); ++e) {
        const std::int32_t b = high[e];
        if (e + 1 < high.size() && high[e + 1] == b + 1) continue;
        if (mean(b + 1) + blockDropDb < mean(b) && mean(b + 2) + blockDropDb < mean(b + 1)) {
          pos = e;
          break;
        }
      }
    }
  }
  if (!pos) return std::nullopt;
  const std::int32_t block = high[*pos];
  if (*pos > 0 && high[*pos - 1] == block - 1 &&
      blockAt(a.blockMean, block - 1) == blockAt(a.blockMean, block)) {
    return block - 1;
  }
  return block;
}

// The block-mean fallback: the last block (from B - 4 down to 2) at least
// `margin` dB above block B - 3.
std::optional<std::int32_t> fallbackBlock(const Analysis& a, double margin) {
  const double tailMean = widen(blockAt(a.blockMean, a.blockCount - trailingBlocks));
  for (std::int32_t c = a.blockCount - trailingBlocks - 1; c >= firstEndBlock; --c) {
    if (widen(blockAt(a.blockMean, c)) >= tailMean + margin) return c;
  }
  return std::nullopt;
}

// Step back to the block where the trace crosses the threshold downwards.
std::int32_t stepBackToCrossing(const Analysis& a, std::int32_t searchStart, float threshold) {
  const std::span<const float> trace = a.samples;
  for (std::int32_t m = 0; m < maxStepBackBlocks && m != searchStart / blockSize; ++m) {
    const std::int64_t lo = std::int64_t{searchStart} - std::int64_t{blockSize} * m;
    const std::int64_t hi = lo + blockSize - 1;
    const MinMax range = rangeMinMax(trace, lo, hi);
    if (range.max >= threshold && range.min < threshold &&
        firstMinIndex(trace, lo, hi) <= firstMaxIndex(trace, lo, hi)) {
      return static_cast<std::int32_t>(lo);
    }
  }
  return searchStart;
}

// The reflective end: a reflection in the block at the search start or up to
// 19 blocks before it. A block picked by the high-block rules needs a peak
// 1.7 dB above the mean of its window's first 10 samples; a fallback block a
// peak 2 dB plus the deviation of samples 179 .. 198 above the mean of its
// first 20. Either way the peak must not lie within that leading stretch.
// The search start moves to the block holding the peak.
std::optional<Peak> findEndReflection(const Analysis& a, std::int32_t& searchStart, bool fallback) {
  const std::span<const float> trace = a.samples;
  const std::int32_t lead = fallback ? fallbackLeadSamples : pickedLeadSamples;
  for (std::int32_t m = 0; m < maxPeakLookBackBlocks && m != searchStart / blockSize; ++m) {
    const std::int64_t lo = std::int64_t{searchStart} - std::int64_t{blockSize} * m;
    const std::int64_t hi = lo + blockSize - 1;
    const float top = rangeMinMax(trace, lo, hi).max;
    const std::int64_t p = firstMaxIndex(trace, lo, hi) - lo;
    const double leadMean = widen(windowStats(trace, lead, lo).mean);
    bool found = false;
    if (fallback) {
      const float tailDev = windowStats(trace, tailWindowSamples, lo + tailWindowStart).stdDev;
      found = widen(top) - widen(tailDev) - fallbackPeakMarginDb >= leadMean && p >= lead;
    } else {
      found = widen(top) - pickedPeakMarginDb >= leadMean && p >= lead;
    }
    if (found) {
      searchStart = static_cast<std::int32_t>(lo);
      return Peak{static_cast<std::int32_t>(lo + p), top};
    }
  }
  return std::nullopt;
}

// The end walk: from the peak down to the first sample more than 0.5 dB below it,
// then on while the trace stays at or above the mean plus deviation of the
// five samples ending two before the walk's position.
std::optional<std::int32_t> endWalkFromPeak(const Analysis& a, const Peak& peak) {
  const std::span<const float> trace = a.samples;
  std::int64_t i = peak.index;
  while (widen(sampleAt(trace, i)) >= widen(peak.level) - peakEdgeDb && walkDownAllowed(i)) --i;
  MeanStdDev stats = windowStats(trace, shortWindow, i - shortWindowLead);
  std::int64_t j = i;
  while (widen(sampleAt(trace, j)) >= widen(stats.mean) + widen(stats.stdDev) &&
         walkDownAllowed(j)) {
    stats = windowStats(trace, shortWindow, j - shortWindowLead);
    --j;
  }
  return endAt(j);
}

// The search start steps back a block when the block before has the higher
// mean and at least as high a peak.
std::int32_t stepBackToHigherBlock(const Analysis& a, std::int32_t searchStart) {
  if (searchStart < blockSize) return searchStart;
  const std::span<const float> trace = a.samples;
  const MinMax after = rangeMinMax(trace, searchStart, std::int64_t{searchStart} + blockSize);
  const MinMax before = rangeMinMax(trace, std::int64_t{searchStart} - blockSize, searchStart);
  const std::int32_t block = searchStart / blockSize;
  if (after.max <= before.max && blockAt(a.blockMean, block) < blockAt(a.blockMean, block - 1)) {
    return searchStart - blockSize;
  }
  return searchStart;
}

// From the search start while the trace stays within 1 dB of the band of a
// running five-sample window, at most 400 samples. Returns where the walk
// stopped and the reference band it had then.
struct NoiseWalk {
  std::int64_t stop = 0;
  float referenceMean = initialReference;
  float referenceDev = initialReference;
};
NoiseWalk walkIntoNoise(std::span<const float> trace, std::int32_t searchStart) {
  NoiseWalk walk;
  MeanStdDev running = windowStats(trace, shortWindow, searchStart);
  bool noise = false;
  std::int64_t i = searchStart;
  const std::int64_t limit = std::int64_t{searchStart} + noiseWalkSamples;
  while (widen(sampleAt(trace, i)) > widen(running.mean) - widen(running.stdDev) - noiseBandDb &&
         widen(sampleAt(trace, i)) < widen(running.mean) + widen(running.stdDev) + noiseBandDb &&
         i < limit && walkUpAllowed(trace, i)) {
    if ((i + 1) % shortWindow == 0 && i > searchStart && !noise) {
      if (i >= std::int64_t{searchStart} + referenceFrom) {
        walk.referenceMean = running.mean;
        walk.referenceDev = running.stdDev;
      }
      running = windowStats(trace, shortWindow, i - (shortWindow - 1));
      if (widen(running.stdDev) > noiseDeviationFactor * widen(walk.referenceDev)) noise = true;
    }
    ++i;
  }
  walk.stop = i;
  return walk;
}

// The non-reflective end: where the trace falls into noise. Where the noise
// walk stopped below the reference band, the walk goes back to where the
// drop begins.
std::optional<std::int32_t> nonReflectiveEnd(const Analysis& a, std::int32_t& searchStart) {
  const std::span<const float> trace = a.samples;
  searchStart = stepBackToHigherBlock(a, searchStart);
  const NoiseWalk walk = walkIntoNoise(trace, searchStart);
  const std::int64_t i = walk.stop;
  if (!(widen(sampleAt(trace, i)) <
        widen(walk.referenceMean) + dropBandFactor * widen(walk.referenceDev))) {
    return std::nullopt;
  }
  MeanStdDev stats = windowStats(trace, shortWindow, i - shortWindow);
  std::int64_t j = i;
  while (widen(sampleAt(trace, j)) < widen(stats.mean) - widen(stats.stdDev) &&
         walkDownAllowed(j)) {
    stats = windowStats(trace, shortWindow, j - shortWindow);
    --j;
  }
  return endAt(j);
}

// Last resort: the search start from the slope blocks: the last block (2 .. B - 4)
// where the slope rises above 0.05 or falls below -0.1 dB per sample.
std::int32_t slopeSearchStart(const Analysis& a, std::int32_t searchStart) {
  std::int32_t up = 0;
  std::int32_t down = 0;
  const std::vector<SlopeRange>& ranges = a.slopes.slopeRanges;
  for (std::int32_t c = firstEndBlock; c <= a.blockCount - trailingBlocks - 1; ++c) {
    // The slope trace holds paddedLength + 100 values: every block scanned is whole.
    const SlopeRange slope = static_cast<std::size_t>(c) < ranges.size()
                                 ? ranges[static_cast<std::size_t>(c)]
                                 : SlopeRange{};
    if (widen(slope.max) > risingSlope) up = c;
    if (widen(slope.min) < fallingSlope) down = c;
  }
  if (up == 0 && down == 0) {
    return formats::truncToInt32(static_cast<double>(a.paddedLength) * slopelessEndShare);
  }
  if (down > 0 && down <= up) return blockSize * down;
  if (down == 0) return blockSize * up;
  return searchStart;
}

// Last resort: from the first highest sample of the 401 from the search start,
// back to the first sample more than 0.5 dB below it that is also below the
// mean plus deviation of the five samples ending two before it.
std::optional<std::int32_t> lastResortEnd(const Analysis& a, std::int32_t searchStart) {
  const std::span<const float> trace = a.samples;
  const std::int64_t limit = std::int64_t{searchStart} + lastResortSamples;
  const float top = rangeMinMax(trace, searchStart, limit).max;
  std::int64_t i = searchStart;
  while (sampleAt(trace, i) < top && i < limit && walkUpAllowed(trace, i)) ++i;
  const double peakLevel = widen(sampleAt(trace, i));
  for (std::int64_t j = i; j >= i - (lastResortSamples - 1); --j) {
    if (widen(sampleAt(trace, j)) < peakLevel - peakEdgeDb) {
      const MeanStdDev stats = windowStats(trace, shortWindow, j - shortWindowLead);
      if (widen(sampleAt(trace, j)) < widen(stats.mean) + widen(stats.stdDev)) return endAt(j);
    }
    if (!walkDownAllowed(j)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> findFibreEnd(const Analysis& a) {
  float threshold = unshiftedThreshold;
  const std::vector<std::int32_t> high = scanHighBlocks(a, threshold);

  std::int32_t searchStart = 0;
  bool picked = false;
  bool fallback = false;
  if (const auto block = pickHighBlock(a, high)) {
    searchStart = blockSize * *block;
    picked = true;
  } else if (const auto c = fallbackBlock(a, fallbackMarginDb)) {
    searchStart = blockSize * *c;
    fallback = true;
  }

  if (picked) searchStart = stepBackToCrossing(a, searchStart, threshold);
  if (picked || fallback) {
    if (const auto peak = findEndReflection(a, searchStart, fallback)) {
      if (const auto end = endWalkFromPeak(a, *peak)) return end;
    }
  }

  if (const auto end = nonReflectiveEnd(a, searchStart)) return end;

  if (const auto c = fallbackBlock(a, lastResortMarginDb)) {
    searchStart = blockSize * *c + blockSize / 2;
  }
  searchStart = slopeSearchStart(a, searchStart);
  return lastResortEnd(a, searchStart);
}

void enterFibreEnd(Analysis& a, std::optional<std::int32_t> end) {
  if (!end) return;
  a.endIndex = *end;
  a.events[*end] = EventType::end;
}

}  // namespace sift
