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

#include "formats/numeric.h"
#include "sift/bounded.h"
#include "sift/phases.h"

namespace sift {

namespace {

using formats::widen;

constexpr float unshiftedThreshold = -5.0F;
constexpr float shiftedThreshold = -10.0F;
constexpr std::int32_t maxStepBackBlocks = 5;
constexpr std::int32_t maxPeakLookBackBlocks = 20;

struct Peak {
  std::int32_t index = 0;
  float level = 0.0F;
};

// "End" at j; position 0 is the "Start", so a search ending there found nothing.
bool enterEnd(Analysis& a, std::int32_t j) {
  if (j <= 0) return false;
  a.endIndex = j;
  a.events[j] = EventType::end;
  return true;
}

// The block scan: the blocks (2 .. B - 3) whose highest sample, the last one left out,
// is above the threshold. The threshold drops to -10 dB for a shifted trace
// once the scan reaches block 2.
std::vector<std::int32_t> scanHighBlocks(const Analysis& a, float& threshold) {
  std::vector<std::int32_t> high;
  for (std::int32_t j = 0; j <= a.blockCount - 3; ++j) {
    const float top = rangeMinMax(a.samples, std::int64_t{blockSize} * j,
                                  std::int64_t{blockSize} * j + blockSize - 2)
                          .max;
    if (j < 2) continue;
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
    if (mean(k) > mean(k + 1) + 0.5 && mean(k + 2) <= mean(k + 1)) {
      pos = high.size() - 1;
    } else {
      for (std::size_t e = 0; e < high.size(); ++e) {
        const std::int32_t b = high[e];
        if (e + 1 < high.size() && high[e + 1] == b + 1) continue;
        if (mean(b + 1) + 0.5 < mean(b) && mean(b + 2) + 0.5 < mean(b + 1)) {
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
  const double reference = widen(blockAt(a.blockMean, a.blockCount - 3));
  for (std::int32_t c = a.blockCount - 4; c >= 2; --c) {
    if (widen(blockAt(a.blockMean, c)) >= reference + margin) return c;
  }
  return std::nullopt;
}

// Step back to the block where the trace crosses the threshold downwards.
std::int32_t stepBackToCrossing(const Analysis& a, std::int32_t s, float threshold) {
  for (std::int32_t m = 0; m < maxStepBackBlocks && m != s / blockSize; ++m) {
    const std::int64_t lo = std::int64_t{s} - std::int64_t{blockSize} * m;
    const std::int64_t hi = lo + blockSize - 1;
    const MinMax range = rangeMinMax(a.samples, lo, hi);
    if (range.max >= threshold && range.min < threshold &&
        firstMinIndex(a.samples, lo, hi) <= firstMaxIndex(a.samples, lo, hi)) {
      return static_cast<std::int32_t>(lo);
    }
  }
  return s;
}

// The reflective end: a reflection in the block at s or up to 19 blocks before it.
// A block picked by the high-block rules needs a peak 1.7 dB above the mean of
// its window's first 10 samples; a fallback block a peak 2 dB plus the
// deviation of samples 179 .. 198 above the mean of its first 20. Either way
// the peak must not lie within that leading stretch.
std::optional<Peak> findEndReflection(const Analysis& a, std::int32_t& s, bool fallback) {
  const std::span<const float> x = a.samples;
  const std::int32_t lead = fallback ? 20 : 10;
  for (std::int32_t m = 0; m < maxPeakLookBackBlocks && m != s / blockSize; ++m) {
    const std::int64_t lo = std::int64_t{s} - std::int64_t{blockSize} * m;
    const std::int64_t hi = lo + blockSize - 1;
    const float top = rangeMinMax(x, lo, hi).max;
    const std::int64_t p = firstMaxIndex(x, lo, hi) - lo;
    const double leadMean = widen(windowStats(x, lead, lo).mean);
    bool found = false;
    if (fallback) {
      const float tailDev = windowStats(x, 20, lo + 179).stdDev;
      found = widen(top) - widen(tailDev) - 2.0 >= leadMean && p >= lead;
    } else {
      found = widen(top) - 1.7 >= leadMean && p >= lead;
    }
    if (found) {
      s = static_cast<std::int32_t>(lo);
      return Peak{static_cast<std::int32_t>(lo + p), top};
    }
  }
  return std::nullopt;
}

// The end walk: from the peak down to the first sample more than 0.5 dB below it,
// then on while the trace stays at or above the mean plus deviation of the
// five samples ending two before the walk's position.
void endWalkFromPeak(Analysis& a, const Peak& peak) {
  const std::span<const float> x = a.samples;
  std::int64_t i = peak.index;
  while (widen(sampleAt(x, i)) >= widen(peak.level) - 0.5 && walkDownAllowed(i)) --i;
  MeanStdDev stats = windowStats(x, 5, i - 6);
  std::int64_t j = i;
  while (widen(sampleAt(x, j)) >= widen(stats.mean) + widen(stats.stdDev) && walkDownAllowed(j)) {
    stats = windowStats(x, 5, j - 6);
    --j;
  }
  enterEnd(a, static_cast<std::int32_t>(j));
}

// The non-reflective end: where the trace falls into noise. s steps back a block
// first when the block before has the higher mean and at least as high a
// peak. The trace is then followed from s while it stays within 1 dB of the
// band of a running five-sample window, at most 400 samples; where it stopped
// below the reference band, the walk goes back to where the drop begins.
void nonReflectiveEnd(Analysis& a, std::int32_t& s) {
  const std::span<const float> x = a.samples;
  if (s >= blockSize) {
    const MinMax after = rangeMinMax(x, s, std::int64_t{s} + 200);
    const MinMax before = rangeMinMax(x, std::int64_t{s} - 200, s);
    const std::int32_t block = s / blockSize;
    if (after.max <= before.max && blockAt(a.blockMean, block) < blockAt(a.blockMean, block - 1)) {
      s -= blockSize;
    }
  }
  MeanStdDev running = windowStats(x, 5, s);
  float referenceMean = 0.05F;
  float referenceDev = 0.05F;
  bool noise = false;
  std::int64_t i = s;
  const std::int64_t stop = std::int64_t{s} + 400;
  while (widen(sampleAt(x, i)) > widen(running.mean) - widen(running.stdDev) - 1.0 &&
         widen(sampleAt(x, i)) < widen(running.mean) + widen(running.stdDev) + 1.0 && i < stop &&
         walkUpAllowed(x, i)) {
    if ((i + 1) % 5 == 0 && i > s && !noise) {
      if (i >= std::int64_t{s} + 9) {
        referenceMean = running.mean;
        referenceDev = running.stdDev;
      }
      running = windowStats(x, 5, i - 4);
      if (widen(running.stdDev) > 6.0 * widen(referenceDev)) noise = true;
    }
    ++i;
  }
  if (!(widen(sampleAt(x, i)) < widen(referenceMean) + 1.5 * widen(referenceDev))) return;
  MeanStdDev stats = windowStats(x, 5, i - 5);
  std::int64_t j = i;
  while (widen(sampleAt(x, j)) < widen(stats.mean) - widen(stats.stdDev) && walkDownAllowed(j)) {
    stats = windowStats(x, 5, j - 5);
    --j;
  }
  enterEnd(a, static_cast<std::int32_t>(j));
}

// Last resort: the search start from the slope blocks: the last block (2 .. B - 4)
// where the slope rises above 0.05 or falls below -0.1 dB per sample.
std::int32_t slopeSearchStart(const Analysis& a, std::int32_t s) {
  std::int32_t up = 0;
  std::int32_t down = 0;
  for (std::int32_t c = 2; c <= a.blockCount - 4; ++c) {
    const MinMax slope = rangeMinMax(a.slopeTrace, std::int64_t{blockSize} * c,
                                     std::int64_t{blockSize} * c + blockSize - 1);
    if (widen(slope.max) > 0.05) up = c;
    if (widen(slope.min) < -0.1) down = c;
  }
  if (up == 0 && down == 0) {
    return formats::truncToInt32(static_cast<double>(a.paddedLength) * 0.675);
  }
  if (down > 0 && down <= up) return blockSize * down;
  if (down == 0) return blockSize * up;
  return s;
}

// Last resort: from the first highest sample of the 401 from s, back to the first
// sample more than 0.5 dB below it that is also below the mean plus deviation
// of the five samples ending two before it.
void lastResortEnd(Analysis& a, std::int32_t s) {
  const std::span<const float> x = a.samples;
  const std::int64_t stop = std::int64_t{s} + 400;
  const float top = rangeMinMax(x, s, stop).max;
  std::int64_t i = s;
  while (sampleAt(x, i) < top && i < stop && walkUpAllowed(x, i)) ++i;
  const double reference = widen(sampleAt(x, i));
  for (std::int64_t j = i; j >= i - 399; --j) {
    if (widen(sampleAt(x, j)) < reference - 0.5) {
      const MeanStdDev stats = windowStats(x, 5, j - 6);
      if (widen(sampleAt(x, j)) < widen(stats.mean) + widen(stats.stdDev)) {
        enterEnd(a, static_cast<std::int32_t>(j));
        return;
      }
    }
    if (!walkDownAllowed(j)) return;
  }
}

}  // namespace

void findFibreEnd(Analysis& a) {
  float threshold = unshiftedThreshold;
  const std::vector<std::int32_t> high = scanHighBlocks(a, threshold);

  std::int32_t s = 0;
  bool picked = false;
  bool fallback = false;
  if (const auto block = pickHighBlock(a, high)) {
    s = blockSize * *block;
    picked = true;
  } else if (const auto c = fallbackBlock(a, 0.8)) {
    s = blockSize * *c;
    fallback = true;
  }

  if (picked) s = stepBackToCrossing(a, s, threshold);
  if (picked || fallback) {
    if (const auto peak = findEndReflection(a, s, fallback)) endWalkFromPeak(a, *peak);
  }

  if (a.endIndex == 0) nonReflectiveEnd(a, s);

  if (a.endIndex == 0) {
    if (const auto c = fallbackBlock(a, 1.25)) s = blockSize * *c + 100;
    s = slopeSearchStart(a, s);
    lastResortEnd(a, s);
  }
}

}  // namespace sift
