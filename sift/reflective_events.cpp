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
#include <span>
#include <vector>

#include "formats/numeric.h"
#include "sift/bounded.h"
#include "sift/phases.h"
#include "sift/walk_stops.h"

namespace sift {

namespace {

using formats::widen;

constexpr std::int32_t slopeBlock = 100;
constexpr std::int32_t launchZone = 500;

// The highest value of slopeMagnitude in each of its full 100-value blocks.
std::vector<float> slopeBlockMaxima(std::span<const float> magnitude) {
  std::vector<float> maxima;
  const auto n = static_cast<std::int64_t>(magnitude.size());
  for (std::int64_t l = 0; slopeBlock * l + slopeBlock - 1 < n; ++l) {
    maxima.push_back(rangeMinMax(magnitude, slopeBlock * l, slopeBlock * l + slopeBlock - 1).max);
  }
  return maxima;
}

// The last index in lo .. hi holding `value`, if any.
[[nodiscard]] std::int64_t lastIndexOf(std::span<const float> v, std::int64_t lo, std::int64_t hi,
                                       float value, std::int64_t none) {
  for (std::int64_t i = hi; i >= lo; --i) {
    if (sampleAt(v, i) == value) return i;
  }
  return none;
}

// Blocks 1 .. endIndex / 100 - 1 whose slope maximum stands more than three
// deviations away from the mean slope of the block before. The position is
// the block's last index holding that maximum; when that is the block's last
// sample (the jump runs on into the next block), the last index of the first
// half holding the maximum of the values 100l .. 100l + 50 instead.
std::vector<std::int32_t> findSteepPositions(const Analysis& a) {
  const std::span<const float> magnitude = a.slopeMagnitude;
  const std::vector<float> maxima = slopeBlockMaxima(magnitude);
  std::vector<std::int32_t> positions;
  for (std::int64_t l = 1; l <= a.endIndex / slopeBlock - 1; ++l) {
    const MeanStdDev before = windowStats(magnitude, slopeBlock, slopeBlock * (l - 1));
    const float top = blockAt(maxima, l);
    if (!(std::fabs(widen(top) - widen(before.mean)) > 3.0 * widen(before.stdDev))) continue;
    const std::int64_t first = slopeBlock * l;
    const std::int64_t last = first + slopeBlock - 1;
    std::int64_t position = lastIndexOf(magnitude, first, last, top, last);
    if (position == last) {
      const float halfTop = rangeMinMax(magnitude, first, first + 50).max;
      position = lastIndexOf(magnitude, first, first + 49, halfTop, last);
    }
    positions.push_back(static_cast<std::int32_t>(position));
  }
  return positions;
}

// The first index in lo .. hi - 1 holding the range's highest sample that
// stands more than 0.54 dB above the mean of the 8 samples from 30 before it.
[[nodiscard]] std::int64_t findPeak(std::span<const float> x, std::int64_t lo, std::int64_t hi) {
  const float top = rangeMinMax(x, lo, hi).max;
  for (std::int64_t i = lo; i < hi; ++i) {
    if (sampleAt(x, i) != top) continue;
    if (widen(sampleAt(x, i)) > widen(windowStats(x, 8, i - 30).mean) + 0.54) return i;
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
  explicit ReflectionWalks(std::span<const float> x)
      : x_(x),
        rise_(WalkDirection::down, size(x),
              [x](std::int64_t j) { return walkDownAllowed(j) && !risesAt(x, j); }),
        foot_(WalkDirection::down, size(x), [x](std::int64_t k) {
          return sampleAt(x, k) > windowStats(x, 5, k - 4).mean && walkDownAllowed(k);
        }) {}

  // Back from the peak (at most `count` samples, never past sample 0) to the
  // first sample where the trace rises; the peak itself when there is none.
  [[nodiscard]] std::int64_t riseStart(std::int64_t peak, std::int64_t count) {
    if (count <= 0) return peak;
    const std::int64_t j = rise_.from(peak);
    return peak - j < count && risesAt(x_, j) ? j : peak;
  }

  // Down from t while each sample stays above the running mean; one step
  // forward again when the next sample is still below the band of the five
  // samples before the stop.
  [[nodiscard]] std::int64_t foot(std::int64_t t) {
    std::int64_t k = t;
    if (sampleAt(x_, t) > footStartMean && walkDownAllowed(t)) k = foot_.from(t - 1);
    const MeanStdDev stats = windowStats(x_, 5, k - 5);
    if (widen(sampleAt(x_, k + 1)) < widen(stats.mean) + widen(stats.stdDev)) ++k;
    return k;
  }

 private:
  using Walk = WalkStops<std::function<bool(std::int64_t)>>;
  // The running mean the foot walk starts from: below every sample.
  static constexpr float footStartMean = -100.0F;

  static std::int64_t size(std::span<const float> x) {
    return static_cast<std::int64_t>(x.size()) + 2;
  }
  static bool risesAt(std::span<const float> x, std::int64_t j) {
    return widen(sampleAt(x, j)) >= widen(windowStats(x, 5, j - 10).mean) + 0.5;
  }

  std::span<const float> x_;
  Walk rise_;
  Walk foot_;
};

void examineCandidate(Analysis& a, ReflectionWalks& walks, const std::vector<std::int32_t>& steep,
                      std::size_t r) {
  const std::span<const float> x = a.samples;
  const std::int64_t c = steep[r];
  std::int64_t hi = r + 1 < steep.size() ? std::int64_t{steep[r + 1]} + 90 : a.endIndex - 2;
  if (hi >= a.endIndex) hi = a.endIndex - 2;
  std::int64_t lo = c + 90;
  if (lo >= hi) lo = hi - 3;

  const std::int64_t peak = findPeak(x, lo, hi);
  if (peak < 0) return;

  std::int64_t lookBack = 0;
  if (peak < 100) {
    lookBack = 20;
  } else if (r <= 1) {
    lookBack = 100;
  } else {
    lookBack = steep[r - 1];
  }
  const std::int64_t rise = walks.riseStart(peak, lookBack);

  const std::int64_t top = firstMaxIndex(x, rise - 10, rise + 1);
  const std::int64_t walkFrom = sampleAt(x, top) > sampleAt(x, rise) ? top : rise;
  const std::int64_t foot = walks.foot(walkFrom);
  // Position 0 holds the "Start"; a foot walked down to it is no reflection.
  if (foot <= 0) return;

  const MeanStdDev before = windowStats(x, 10, foot - 11);
  const double height = widen(sampleAt(x, top)) - widen(sampleAt(x, foot));
  if (height > 6.0 * widen(before.stdDev) &&
      widen(sampleAt(x, top)) > widen(before.mean) + 2.0 * widen(before.stdDev)) {
    const auto at = static_cast<std::int32_t>(foot);
    a.events[at] = EventType::reflective;
    a.peakIndex[at] = static_cast<float>(top);
  }
}

}  // namespace

void findReflectiveEvents(Analysis& a) {
  const std::vector<std::int32_t> steep = findSteepPositions(a);
  ReflectionWalks walks(a.samples);
  for (std::size_t r = 0; r < steep.size(); ++r) examineCandidate(a, walks, steep, r);
}

void findLaunchReflection(Analysis& a) {
  const std::span<const float> x = a.samples;
  const std::int64_t s0 = std::int64_t{a.startIndex} + a.launchEnd;
  if (s0 >= launchZone) return;

  const MinMax range = rangeMinMax(x, s0, launchZone - 1);
  const std::int64_t peak = firstMaxIndex(x, s0, launchZone - 1);
  const std::int64_t compareAt = peak + a.launchEnd <= launchZone - 1
                                     ? peak + a.launchEnd
                                     : 2 * peak + a.launchEnd - (launchZone - 1);
  if (!(widen(range.max) > widen(range.min) + 2.0 &&
        widen(range.max) > widen(sampleAt(x, compareAt)) + 2.0)) {
    return;
  }
  for (std::int64_t b = 0; b < 2 * s0; ++b) {
    const std::int64_t j = peak - b;
    const MeanStdDev stats = windowStats(x, 5, j - 5);
    if (widen(sampleAt(x, j)) < widen(stats.mean) + 1.5 * widen(stats.stdDev) &&
        widen(sampleAt(x, j)) + 0.5 < widen(sampleAt(x, peak))) {
      a.launchReflection = static_cast<std::int32_t>(j);
      break;
    }
    if (!walkDownAllowed(j)) break;
  }
  if (a.launchReflection != 0) {
    a.events[a.launchReflection] = EventType::reflective;
    a.peakIndex[a.launchReflection] = static_cast<float>(peak);
  }
}

void correctEventTail(Analysis& a) {
  if (a.events.size() < 2) return;
  const auto [k1, t1] = *std::prev(a.events.end());
  a.events.erase(std::prev(a.events.end()));
  const auto [k2, t2] = *std::prev(a.events.end());
  a.events.erase(std::prev(a.events.end()));

  if (t2 == EventType::start) {
    a.events[k2] = EventType::start;
    a.events[k1] = EventType::end;
  } else if (t2 != t1 && std::int64_t{k1} - k2 < 10) {
    a.events[k2] = EventType::end;
  } else {
    a.events[k1] = EventType::end;
    a.events[k2] = t2;
  }
}

}  // namespace sift
