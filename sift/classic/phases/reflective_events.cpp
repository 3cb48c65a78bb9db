// Reflective events: the reflections between the launch and the fibre end,
// the one just after the launch pulse, and the correction that makes the
// event table end with "End".
//
// All reads go through the bounded helpers; every comparison is between a
// float sample and a sum formed in double precision.
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "formats/bytes/numeric.h"
#include "sift/classic/numerics/bounded.h"
#include "sift/classic/phases/phases.h"
#include "sift/classic/numerics/walk_stops.h"

namespace sift {

namespace {

using formats::widen;

// Deviations of the slope in the block before that a block's slope maximum
// must stand away from its mean to mark a steep position.
constexpr double steepDeviations = 3.0;

// A peak counts when it stands this far above the mean of a short window
// well before it (8 samples from 30 before).
constexpr double peakRiseDb = 0.54;
constexpr std::int32_t peakBaseWindow = 8;
constexpr std::int32_t peakBaseLead = 30;

// The walks back from a peak: a rise is 0.5 dB above the mean of the five
// samples from ten before; the foot walk follows a five-sample running mean.
constexpr double riseDb = 0.5;
constexpr std::int32_t riseWindow = 5;
constexpr std::int32_t riseLead = 10;
constexpr std::int32_t footWindow = 5;

// The peak search of a steep position starts this many samples after it
// (slope value i describes the trace around sample i + 92: the filters'
// outputs are not centred on their inputs) and keeps at least a few samples.
constexpr std::int64_t peakSearchOffset = 90;
constexpr std::int64_t minPeakSearch = 3;
// How far back the rise of a peak is looked for: a short stretch for a peak
// this close to the start, a slope block for the first candidates.
constexpr std::int64_t earlyPeak = 100;
constexpr std::int64_t earlyLookBack = 20;
constexpr std::int64_t firstLookBack = 100;
// Samples before the rise searched for the top of the reflection.
constexpr std::int64_t topSearch = 10;
// A reflection must stand out of the noise of the ten samples before its
// foot: its height six deviations, its top two deviations above their mean.
constexpr std::int32_t footBaseWindow = 10;
constexpr double heightDeviations = 6.0;
constexpr double topDeviations = 2.0;

// The launch reflection lies within the first samples; its peak must stand
// 2 dB above the range's lowest sample and above the trace a launch width on.
// Its foot is the first sample back from the peak below the five-sample band
// (1.5 deviations) and 0.5 dB below the peak.
constexpr std::int32_t launchZone = 500;
constexpr double launchPeakDb = 2.0;
constexpr std::int32_t launchFootWindow = 5;
constexpr double launchFootDeviations = 1.5;
constexpr double launchFootDb = 0.5;

// The last two events closer than this are one event, the fibre end.
constexpr std::int64_t mergedTailSamples = 10;

// Blocks 1 .. endIndex / 100 - 1 of the slope magnitude whose highest value
// stands more than three deviations away from the mean of the block before;
// each gives the position of its jump (SteepBlock::jumpAt). The end lies
// inside the trace, so every block read is a whole one.
std::vector<std::int32_t> findSteepPositions(const Analysis& a) {
  const std::vector<SteepBlock>& blocks = a.slopes.steepBlocks;
  const auto blockCount = static_cast<std::int64_t>(blocks.size());
  std::vector<std::int32_t> positions;
  for (std::int64_t block = 1; block <= a.endIndex / slopeBlock - 1 && block < blockCount;
       ++block) {
    const SteepBlock& before = blocks[static_cast<std::size_t>(block - 1)];
    const SteepBlock& here = blocks[static_cast<std::size_t>(block)];
    if (!(std::fabs(widen(here.top) - widen(before.mean)) > steepDeviations * widen(before.stdDev))) {
      continue;
    }
    positions.push_back(here.jumpAt);
  }
  return positions;
}

// The first index in lo .. hi - 1 holding the range's highest sample that
// stands more than 0.54 dB above the mean of the 8 samples from 30 before it.
[[nodiscard]] std::int64_t findPeak(std::span<const float> trace, std::int64_t lo,
                                    std::int64_t hi) {
  const float top = rangeMinMax(trace, lo, hi).max;
  for (std::int64_t i = lo; i < hi; ++i) {
    if (sampleAt(trace, i) != top) continue;
    const double base = widen(windowStats(trace, peakBaseWindow, i - peakBaseLead).mean);
    if (widen(sampleAt(trace, i)) > base + peakRiseDb) return i;
  }
  return -1;
}

// The reflection walks of every candidate, remembered over all candidates:
// both conditions depend on the index alone.
//   rise: the sample is 0.5 dB above the mean of the five samples from ten
//         before it;
//   foot: the sample stays above the mean of the five samples ending just
//         before the previous one.
class ReflectionWalks {
 public:
  explicit ReflectionWalks(std::span<const float> trace)
      : trace_(trace),
        rise_(WalkDirection::down, size(trace),
              [trace](std::int64_t j) { return walkDownAllowed(j) && !risesAt(trace, j); }),
        foot_(WalkDirection::down, size(trace), [trace](std::int64_t k) {
          return sampleAt(trace, k) > windowStats(trace, footWindow, k - (footWindow - 1)).mean &&
                 walkDownAllowed(k);
        }) {}

  // Back from the peak (at most `count` samples, never past sample 0) to the
  // first sample where the trace rises; the peak itself when there is none.
  [[nodiscard]] std::int64_t riseStart(std::int64_t peak, std::int64_t count) {
    if (count <= 0) return peak;
    const std::int64_t j = rise_.from(peak);
    return peak - j < count && risesAt(trace_, j) ? j : peak;
  }

  // Down from t while each sample stays above the running mean; one step
  // forward again when the next sample is still below the band of the five
  // samples before the stop.
  [[nodiscard]] std::int64_t foot(std::int64_t t) {
    std::int64_t k = t;
    if (sampleAt(trace_, t) > footStartMean && walkDownAllowed(t)) k = foot_.from(t - 1);
    const MeanStdDev stats = windowStats(trace_, footWindow, k - footWindow);
    if (widen(sampleAt(trace_, k + 1)) < widen(stats.mean) + widen(stats.stdDev)) ++k;
    return k;
  }

 private:
  using Walk = WalkStops<std::function<bool(std::int64_t)>>;
  // The running mean the foot walk starts from: below every sample.
  static constexpr float footStartMean = -100.0F;

  static std::int64_t size(std::span<const float> trace) {
    return static_cast<std::int64_t>(trace.size()) + 2;
  }
  static bool risesAt(std::span<const float> trace, std::int64_t j) {
    return widen(sampleAt(trace, j)) >=
           widen(windowStats(trace, riseWindow, j - riseLead).mean) + riseDb;
  }

  std::span<const float> trace_;
  Walk rise_;
  Walk foot_;
};

// The window searched for the peak after steep position r: from just after
// it to just after the next one, never past the fibre end.
struct PeakSearch {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
};
PeakSearch peakSearchAfter(const Analysis& a, const std::vector<std::int32_t>& steep,
                           std::size_t candidate) {
  PeakSearch search;
  search.hi = candidate + 1 < steep.size() ? std::int64_t{steep[candidate + 1]} + peakSearchOffset
                                           : a.endIndex - 2;
  if (search.hi >= a.endIndex) search.hi = a.endIndex - 2;
  search.lo = std::int64_t{steep[candidate]} + peakSearchOffset;
  if (search.lo >= search.hi) search.lo = search.hi - minPeakSearch;
  return search;
}

// How far back from the peak of a candidate its rise is looked for.
std::int64_t riseLookBack(const std::vector<std::int32_t>& steep, std::size_t candidate,
                          std::int64_t peak) {
  if (peak < earlyPeak) return earlyLookBack;
  if (candidate <= 1) return firstLookBack;
  return steep[candidate - 1];
}

// The reflection after one steep position, if it stands out of the noise.
std::optional<Reflection> examineCandidate(const Analysis& a, ReflectionWalks& walks,
                                           const std::vector<std::int32_t>& steep,
                                           std::size_t candidate) {
  const std::span<const float> trace = a.samples;
  const PeakSearch search = peakSearchAfter(a, steep, candidate);
  const std::int64_t peak = findPeak(trace, search.lo, search.hi);
  if (peak < 0) return std::nullopt;

  const std::int64_t rise = walks.riseStart(peak, riseLookBack(steep, candidate, peak));
  const std::int64_t top = firstMaxIndex(trace, rise - topSearch, rise + 1);
  const std::int64_t walkFrom = sampleAt(trace, top) > sampleAt(trace, rise) ? top : rise;
  const std::int64_t foot = walks.foot(walkFrom);
  // Position 0 holds the "Start"; a foot walked down to it is no reflection.
  if (foot <= 0) return std::nullopt;

  const MeanStdDev before = windowStats(trace, footBaseWindow, foot - (footBaseWindow + 1));
  const double height = widen(sampleAt(trace, top)) - widen(sampleAt(trace, foot));
  if (height > heightDeviations * widen(before.stdDev) &&
      widen(sampleAt(trace, top)) > widen(before.mean) + topDeviations * widen(before.stdDev)) {
    return Reflection{static_cast<std::int32_t>(foot), static_cast<std::int32_t>(top)};
  }
  return std::nullopt;
}

}  // namespace

std::vector<Reflection> findReflectiveEvents(const Analysis& a) {
  const std::vector<std::int32_t> steep = findSteepPositions(a);
  ReflectionWalks walks(a.samples);
  std::vector<Reflection> found;
  for (std::size_t candidate = 0; candidate < steep.size(); ++candidate) {
    if (const auto reflection = examineCandidate(a, walks, steep, candidate)) {
      found.push_back(*reflection);
    }
  }
  return found;
}

void enterReflection(Analysis& a, const Reflection& reflection) {
  a.events[reflection.foot] = EventType::reflective;
  a.peakIndex[reflection.foot] = static_cast<float>(reflection.peak);
}

std::optional<Reflection> findLaunchReflection(const Analysis& a) {
  const std::span<const float> trace = a.samples;
  const std::int64_t searchStart = std::int64_t{a.startIndex} + a.launchEnd;
  if (searchStart >= launchZone) return std::nullopt;

  const MinMax range = rangeMinMax(trace, searchStart, launchZone - 1);
  const std::int64_t peak = firstMaxIndex(trace, searchStart, launchZone - 1);
  const std::int64_t compareAt = peak + a.launchEnd <= launchZone - 1
                                     ? peak + a.launchEnd
                                     : 2 * peak + a.launchEnd - (launchZone - 1);
  if (!(widen(range.max) > widen(range.min) + launchPeakDb &&
        widen(range.max) > widen(sampleAt(trace, compareAt)) + launchPeakDb)) {
    return std::nullopt;
  }
  for (std::int64_t stepsBack = 0; stepsBack < 2 * searchStart; ++stepsBack) {
    const std::int64_t j = peak - stepsBack;
    const MeanStdDev stats = windowStats(trace, launchFootWindow, j - launchFootWindow);
    if (widen(sampleAt(trace, j)) <
            widen(stats.mean) + launchFootDeviations * widen(stats.stdDev) &&
        widen(sampleAt(trace, j)) + launchFootDb < widen(sampleAt(trace, peak))) {
      // A foot at 0 is the "Start" itself: no launch reflection.
      if (j == 0) return std::nullopt;
      return Reflection{static_cast<std::int32_t>(j), static_cast<std::int32_t>(peak)};
    }
    if (!walkDownAllowed(j)) break;
  }
  return std::nullopt;
}

void enterLaunchReflection(Analysis& a, std::optional<Reflection> reflection) {
  if (!reflection) return;
  a.launchReflection = reflection->foot;
  enterReflection(a, *reflection);
}

void correctEventTail(EventTable& events) {
  if (events.size() < 2) return;
  const auto [lastIndex, lastType] = *std::prev(events.end());
  events.erase(std::prev(events.end()));
  const auto [beforeIndex, beforeType] = *std::prev(events.end());
  events.erase(std::prev(events.end()));

  if (beforeType == EventType::start) {
    events[beforeIndex] = EventType::start;
    events[lastIndex] = EventType::end;
  } else if (beforeType != lastType && std::int64_t{lastIndex} - beforeIndex < mergedTailSamples) {
    events[beforeIndex] = EventType::end;
  } else {
    events[lastIndex] = EventType::end;
    events[beforeIndex] = beforeType;
  }
}

}  // namespace sift
