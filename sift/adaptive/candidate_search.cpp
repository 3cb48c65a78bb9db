// Candidate search: the launch, reflections and steps along the trace.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <deque>
#include <vector>

#include "sift/adaptive/adaptive_model.h"

namespace sift::adaptive_detail {

namespace {

// The first highest sample of ranges whose both ends only move forward, in
// constant time per sample over the whole search (a trace of n samples costs
// O(n), whatever the pulse length).
class SlidingTop {
 public:
  explicit SlidingTop(const AdaptiveLevels& levels) : levels_(levels) {}
  // The first index of the highest level in [from, to]; `from` and `to` never
  // decrease between calls, and from <= to.
  std::int32_t highest(std::int32_t from, std::int32_t to) {
    for (; next_ <= to; ++next_) {
      while (!candidates_.empty() && levels_[candidates_.back()] < levels_[next_])
        candidates_.pop_back();
      candidates_.push_back(next_);
    }
    while (candidates_.front() < from) candidates_.pop_front();
    return candidates_.front();
  }

 private:
  const AdaptiveLevels& levels_;
  std::deque<std::int32_t> candidates_;
  std::int32_t next_ = 0;
};

// The zone of a reflection whose top stands `height` above the line `base`
// ends where the trace is back near that line (or below it, after a loss)
// or has stopped falling.
std::int32_t reflectionZoneEnd(const TraceModel& m, std::int32_t top, const Line& base,
                               double threshold, double height) {
  const std::int32_t zoneLimit = std::min(
      m.n - 1, top + zoneLimitPulses * m.scales.pulse + zoneLimitWindows * m.scales.window);
  std::int32_t j = top;
  while (j < zoneLimit) {
    const double above = m.levels[j] - base.at(j);
    if (above <= zoneReturnFraction * threshold) break;
    if (j + m.scales.pulse < m.n &&
        m.levels[j + m.scales.pulse] >= m.levels[j] - m.tuning.footSigmas * m.sigmaAt(j) &&
        above < fallenFraction * height)
      break;
    ++j;
  }
  return j;
}

// Samples per block of the foot search's block minima, and the running
// minima kept side by side while they are taken.
constexpr std::int32_t footBlock = 64;
constexpr std::size_t minimumLanes = 4;

// The lowest level of each aligned block of footBlock samples (minus
// infinity for a block holding a NaN, so that no test passes on it).
std::vector<double> blockMinima(const AdaptiveLevels& levels) {
  std::vector<double> minima;
  minima.reserve(levels.size() / footBlock + 1);
  for (std::size_t from = 0; from < levels.size(); from += footBlock) {
    const std::size_t to = std::min(levels.size(), from + footBlock);
    // Four running minima side by side (a minimum does not depend on the
    // order it is taken in; a zero's sign does not change a test against it).
    std::array<double, minimumLanes> low{};
    low.fill(std::numeric_limits<double>::infinity());
    bool numbers = true;
    for (std::size_t k = from; k < to; ++k) {
      const double level = levels[k];
      double& lane = low[k % minimumLanes];
      numbers = numbers && !std::isnan(level);
      lane = level < lane ? level : lane;
    }
    const double lowest = std::min({low[0], low[1], low[2], low[3]});
    minima.push_back(numbers ? lowest : -std::numeric_limits<double>::infinity());
  }
  return minima;
}

// Back along a rise from `i` to where the trace leaves the line `trigger`:
// the first sample, no earlier than `limit`, of the run before i that stands
// more than `level` above the line. A whole aligned block is passed at once
// when its lowest level clears the line's highest point in it by more than
// `level`: rounding is monotonic, so the line's computed values in the block
// lie between those at its ends, and every sample's difference, computed as
// one at a time, is at least that of the lowest level and the highest point.
// Otherwise its samples are tested one at a time, so the foot is the same.
std::int32_t footOfRise(const AdaptiveLevels& levels, const std::vector<double>& minima,
                        const Line& trigger, std::int32_t i, std::int32_t limit, double level) {
  std::int32_t foot = i;
  while (foot > limit) {
    const std::int32_t from = foot - footBlock;
    if (foot % footBlock == 0 && from >= limit) {
      const double highest = std::max(trigger.at(from), trigger.at(foot - 1));
      if (minima[static_cast<std::size_t>(from / footBlock)] - highest > level) {
        foot = from;
        continue;
      }
    }
    if (!(levels[foot - 1] - trigger.at(foot - 1) > level)) break;
    --foot;
  }
  return foot;
}

// A reflection is over within a few pulse lengths (and no sooner than the
// receiver's own response of some samples, the shortest fit window): by then
// the trace lies less than a share of its height above the line before it.
// A rise still up there is a gainer or the fibre after a wrongly drawn line.
bool fallsBack(const TraceModel& m, std::int32_t top, const Line& base, double height) {
  const std::int32_t at =
      top + std::max(wholeSamples(m.tuning.reflectionFallPulses * m.scales.pulse), minWindow) +
      reachSlackSamples;
  const Line after = m.fitter.fit(at, at + m.scales.pulse - 1);
  if (after.count == 0) return true;
  return after.mean - base.at(after.mid) <= fallenFraction * height;
}

// How far a step at `width` stands clear of what it must reach there: the
// candidate share of the loss threshold or the step noise at that width.
double stepThreshold(const TraceModel& m, const StepScale& scale, std::int32_t i) {
  const double sigmas =
      scale.width >= m.scales.window ? m.tuning.stepSigmas : m.tuning.fineStepSigmas;
  return std::max(m.tuning.candidateLossFraction * m.scales.lossThresholdDb,
                  sigmas * m.stepSigmaAt(scale, i));
}

// Steps between lines of one width: runs of samples whose step clears the
// threshold, each giving its strongest sample (the last one at full height).
void findStepsAt(const TraceModel& m, const StepScale& scale, std::int32_t from, std::int32_t to,
                 const std::vector<Candidate>& peaks, std::vector<Candidate>& out) {
  const std::int32_t w = scale.width;
  std::size_t p = 0;
  std::int32_t i = from + w;
  while (i < to) {
    while (p < peaks.size() && peaks[p].zoneEnd + w < i) ++p;
    const bool nearPeak = p < peaks.size() && i >= peaks[p].pos - m.scales.pulse - w &&
                          i <= peaks[p].zoneEnd + w;
    if (nearPeak) {
      ++i;
      continue;
    }
    const double threshold = stepThreshold(m, scale, i);
    // Each sample's step is computed once and kept while it is the largest.
    double bestSize = std::abs(m.stepAt(i, w));
    if (bestSize <= threshold) {
      ++i;
      continue;
    }
    std::int32_t best = i;
    std::int32_t j = i + 1;
    for (; j < to; ++j) {
      const double size = std::abs(m.stepAt(j, w));
      if (!(size > threshold)) break;
      if (size > bestSize) {
        best = j;
        bestSize = size;
      }
    }
    // The step is flat while the pulse ahead of i covers the drop; its last
    // sample at full height is where the trace leaves the line before.
    const double full = stepPlateau * bestSize;
    for (std::int32_t k = best + 1; k < j && std::abs(m.stepAt(k, w)) >= full; ++k) best = k;
    Candidate c;
    c.type = EventType::nonReflect;
    c.pos = best;
    c.peak = best;
    c.zoneEnd = std::min(m.n - 1, best + m.scales.pulse + 1);
    c.strength = m.stepAt(best, w);
    c.significance = std::abs(c.strength) / threshold;
    c.width = w;
    out.push_back(c);
    i = j + 1;
  }
}

// Of two candidates for one step, the one of the wider lines (it places and
// measures the step better), then the one clearer of its noise.
bool coarser(const Candidate& a, const Candidate& b) {
  if (a.width != b.width) return a.width > b.width;
  return a.significance > b.significance;
}

// Candidates of every width, by position; those within a pulse length of
// one another are one step.
void mergeScales(const TraceModel& m, std::vector<Candidate>& found, std::vector<Candidate>& out) {
  std::sort(found.begin(), found.end(),
            [](const Candidate& a, const Candidate& b) { return a.pos < b.pos; });
  const std::int32_t reach = m.scales.pulse + reachSlackSamples;
  for (std::size_t k = 0; k < found.size();) {
    std::size_t best = k;
    std::size_t next = k + 1;
    for (; next < found.size() && found[next].pos - found[next - 1].pos <= reach; ++next)
      if (coarser(found[next], found[best])) best = next;
    out.push_back(found[best]);
    k = next;
  }
}

}  // namespace

// The launch: the first pulse-wide local maximum at the start of the trace
// that stands clear of the noise floor. A trace may start on the fibre's
// backscatter with no launch peak of its own, and a connector further on may
// reflect more than the launch; samples held at the floor before the launch
// are no maximum of it. Without such a maximum, the highest early sample.
std::int32_t findLaunchPeak(const TraceModel& m) {
  const std::int32_t span =
      std::min(m.n, std::max(launchSearchPulses * m.scales.pulse, m.n / launchSearchShare));
  const double clear = m.floor.level + m.floorMargin();
  SlidingTop tops(m.levels);
  for (std::int32_t i = 0; i < span; ++i) {
    const std::int32_t top = tops.highest(std::max(0, i - m.scales.pulse),
                                          std::min(m.n - 1, i + m.scales.pulse));
    if (m.levels[i] > clear && m.levels[i] >= m.levels[top]) return i;
  }
  return static_cast<std::int32_t>(std::max_element(m.levels.begin(), m.levels.begin() + span) -
                                   m.levels.begin());
}

// After the launch peak the trace falls steeply, then settles on the fibre's
// backscatter; the launch zone ends where a fit window first lies on fibre.
std::int32_t findLaunchEnd(const TraceModel& m, std::int32_t peak) {
  const double steepestPerSample = m.steepestFibreSlope();
  // A window is mostly fibre already while it still starts on the launch's
  // tail: the pulse length it starts with must lie on fibre too.
  const std::int32_t head = std::max(m.scales.pulse, minKneeLine);
  const auto fibreLike = [&](std::int32_t from, std::int32_t length) {
    const Line line = m.fitter.fit(from, from + length - 1);
    const double slopeNoise = slopeSpread(m.sigmaAt(from), length);
    return line.slope >= -(steepestPerSample + launchSlopeSigmas * slopeNoise);
  };
  for (std::int32_t j = peak + m.scales.pulse; j + m.scales.window < m.n; ++j) {
    if (fibreLike(j, m.scales.window) && fibreLike(j, head) && m.levels[j] < m.levels[peak])
      return j;
  }
  return std::min(m.n - 1, peak + m.scales.pulse);
}

// The last sample of a run of at least one window above the noise floor. The
// level is the mean of a window centred on each sample: the floor's margin is
// the spread of window means, and means of fewer samples of the noise past
// the end rise above it for whole windows on a noisy floor.
// A tail that falls as fibre does, by more than its window means spread,
// is fibre still: the trace ends before the fibre does.
std::int32_t findLastFibreSample(const TraceModel& m) {
  const Line tail = m.fitter.fit(std::min(m.floor.from, m.n - m.n / tailSlopeShare), m.n - 1);
  const double fall = -tail.slope * tail.count;
  if (-tail.slope <= m.steepestFibreSlope() && fall > m.tuning.floorSigmas * m.floor.sigma)
    return m.n - 1;
  return lastSampleAbove(m.fitter, m.floor.level + m.floorMargin(), m.scales.window);
}

// Reflections: the trace rises clear of the backscatter line before it and
// falls back within a few pulse lengths. A rise that stays up is a step
// (a gainer) and is left to the step search.
void findPeaks(const TraceModel& m, std::int32_t from, std::int32_t to,
               std::vector<Candidate>& out) {
  std::int32_t i = from;
  std::int32_t previousZoneEnd = from;
  SlidingTop tops(m.levels);
  const std::vector<double> minima = blockMinima(m.levels);
  const std::int32_t shortest = m.shortestLine();
  while (i < to) {
    const double threshold = std::max(m.tuning.minPeakDb, m.tuning.peakSigmas * m.excessSigmaAt(i));
    // The line before the rise stays clear of the last reflection's zone: a
    // line through that reflection's tail would lie below the fibre after it.
    const Line trigger = m.lineSince(previousZoneEnd, i - m.scales.pulse);
    if (trigger.count < shortest || m.levels[i] - trigger.at(i) <= threshold) {
      ++i;
      continue;
    }
    // The foot: back along the rise to where the trace leaves the backscatter.
    const std::int32_t footLimit =
        std::max(previousZoneEnd, i - footReachPulses * m.scales.pulse - reachSlackSamples);
    const double footLevel =
        std::max(m.tuning.footSigmas * m.excessSigmaAt(i), m.tuning.footFraction * threshold);
    const std::int32_t foot = footOfRise(m.levels, minima, trigger, i, footLimit, footLevel);
    const Line base = m.lineSince(previousZoneEnd, foot);
    // The top lies within a few pulse lengths of the rise.
    const std::int32_t topLimit =
        std::min(m.n - 1, i + topReachPulses * m.scales.pulse + reachSlackSamples);
    const std::int32_t top = tops.highest(i, topLimit);
    const double height = m.levels[top] - base.at(top);
    if (height <= threshold) {
      i = top + 1;
      continue;
    }
    if (!fallsBack(m, top, base, height)) {
      i = top + 1;
      continue;
    }
    const std::int32_t j = reflectionZoneEnd(m, top, base, threshold, height);
    // A reflection falls back: the trace after the zone lies well below the top.
    const Line settled = m.fitter.fit(j, j + m.scales.window / settledWindowShare);
    if (settled.mean - base.at(settled.mid) > fallenFraction * height) {
      i = top + 1;
      continue;
    }
    Candidate c;
    c.type = EventType::reflective;
    c.pos = foot;
    c.peak = top;
    c.zoneEnd = j;
    c.strength = height;
    out.push_back(c);
    previousZoneEnd = j;
    i = std::max(j, i + 1);
  }
}

void findSteps(const TraceModel& m, std::int32_t from, std::int32_t to,
               const std::vector<Candidate>& peaks, std::vector<Candidate>& out) {
  std::vector<Candidate> found;
  for (const StepScale& scale : m.stepScales()) findStepsAt(m, scale, from, to, peaks, found);
  mergeScales(m, found, out);
}

}  // namespace sift::adaptive_detail
