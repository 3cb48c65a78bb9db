// Conditioning of the read trace and the values derived from it: padded length, launch level test,
// shift and clip, the smoothed slope traces, the start of the trace, the event table opened with
// "Start", and the 200-sample block statistics.
#include <cmath>
#include <span>
#include <vector>

#include "sift/classic/numerics/bounded.h"
#include "sift/classic/numerics/numerics.h"
#include "sift/classic/phases/phases.h"
#include "sift/kernels/float_rounding.h"

namespace sift {

namespace {

constexpr std::int32_t launchLevelStart = 100;  // samples 0 .. 99 play no part
constexpr std::int32_t launchLevelCount = 100;
constexpr double launchLevelLimit = -5.0;  // a higher mean means the trace starts too high
constexpr std::int32_t launchPeakLast = 598;
// A trace that starts too high is shifted so that its launch peak lies this
// far below 0 dB (less a small margin), then clipped at the floor level.
constexpr double shiftedPeakDepth = 5.0;
constexpr double shiftMargin = 0.03;
constexpr float floorLevel = -36.0F;
constexpr std::int32_t derivedExtra = 100;  // derived traces hold paddedLength + 100 values

}  // namespace

BlockLayout layoutBlocks(std::size_t sampleCount) {
  const auto n = static_cast<std::int32_t>(sampleCount);
  BlockLayout layout;
  layout.paddedLength = n % blockSize > 0 ? (n / blockSize) * blockSize + blockSize : n;
  layout.blockCount = layout.paddedLength / blockSize;
  return layout;
}

void conditionTrace(Analysis& a) {
  const BlockLayout layout = layoutBlocks(a.samples.size());
  a.paddedLength = layout.paddedLength;
  a.blockCount = layout.blockCount;

  const std::span<const float> trace(a.samples);
  const MeanStdDev launch = windowStats(trace, launchLevelCount, launchLevelStart);
  if (static_cast<double>(launch.mean) > launchLevelLimit) {
    const float peak = rangeMinMax(trace, 0, launchPeakLast).max;
    const double shift = static_cast<double>(peak) + shiftedPeakDepth;
    for (float& sample : a.samples) {
      sample = roundToFloat(static_cast<double>(sample) - shift + shiftMargin);
      if (sample < floorLevel) sample = floorLevel;
    }
    a.levelShifted = true;
    a.levelShiftDb = shift - shiftMargin;
  } else {
    a.levelShifted = false;
    a.levelShiftDb = 0.0;
  }
}

void deriveTraces(Analysis& a) {
  const auto length = static_cast<std::size_t>(a.paddedLength) + derivedExtra;
  SlopeSummariser summariser;
  streamSlopeTraces(a.samples, length,
                    [&summariser](std::span<const float> slope, std::span<const float> magnitude) {
                      summariser.add(slope, magnitude);
                    });
  a.slopes = summariser.finish();
}

void computeBlockStats(Analysis& a) {
  const auto blocks = static_cast<std::size_t>(a.blockCount);
  a.blockMean.assign(blocks, 0.0F);
  a.blockStdDev.assign(blocks, 0.0F);
  // The last block is never computed and keeps 0; every other block lies
  // whole inside the trace.
  if (blocks < 2) return;
  std::vector<MeanStdDev> stats(blocks - 1);
  blockMeanStdDevs(a.samples, static_cast<std::size_t>(blockSize), stats);
  for (std::size_t k = 0; k + 1 < blocks; ++k) {
    a.blockMean[k] = stats[k].mean;
    a.blockStdDev[k] = stats[k].stdDev;
  }
}

void prepareAnalysis(Analysis& a) {
  conditionTrace(a);
  deriveTraces(a);

  StartSearch start = findStartEvent(a.samples);
  a.startIndex = start.startIndex;
  a.launchEnd = start.launchEnd;
  a.diagnostics += start.diagnostics;

  a.events.clear();
  a.events[0] = EventType::start;
  a.peakIndex[0] = static_cast<float>(a.startIndex);
  // The Start event sits at position 0, so its width is the launch end itself.
  a.eventWidth[0] = static_cast<float>(a.launchEnd);

  computeBlockStats(a);
}

}  // namespace sift
