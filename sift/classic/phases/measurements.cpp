// Event measurements: widths of the reflective events, the non-reflective
// events between them, the levels and reflectances the report prints, and
// the losses from straight lines fitted to the fibre after each event.
#include "sift/classic/phases/measurements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/bytes/numeric.h"
#include "sift/classic/numerics/bounded.h"
#include "sift/classic/numerics/numerics.h"
#include "sift/classic/phases/phases.h"
#include "sift/classic/phases/step_scan.h"
#include "sift/classic/numerics/walk_stops.h"
#include "sift/kernels/float_rounding.h"

namespace sift {

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Samples searched after a reflection for the trace to come back to its foot,
// from a few samples on (the reflection's own rise).
constexpr std::int64_t footSearchFrom = 4;
constexpr std::int64_t footSearchEnd = 300;
// The walk past the foot compares each sample with the mean of the seven
// samples from two ahead.
constexpr std::int32_t aheadWindow = 7;
constexpr std::int64_t aheadLead = 2;

// Events at least this wide open sections scanned with their own width as the
// window and longer walk windows; from the second width on, a step must
// exceed a larger multiple of the deviation.
constexpr std::int32_t wideEventFrom = 85;
constexpr std::int32_t veryWideEventFrom = 250;
constexpr float veryWideFactor = 2.3F;
constexpr std::int32_t wideWalkWindow = 25;
constexpr std::int32_t wideSettleWindow = 25;
constexpr double wideSettleDivisor = 5.0;
// dB above the settle band's deviation at which a transition has settled
// (divided by the scale's settle divisor).
constexpr double settleMarginDb = 0.03;

// The levels after the start and before the end: means of fifteen samples,
// the first from fifteen past the start event's width, the last ending just
// before the end.
constexpr std::int32_t levelWindow = 15;
constexpr double levelAfterStartOffset = 15.0;
// The reflectance of a reflection of height H dB:
//   backscatter + 10 log10((10^(0.2 H) - 1) pulse width),
// the factor 0.2 (rather than 0.1) because H is measured on the round trip.
constexpr double powerRatioBase = 10.0;
constexpr double twoWayPowerPerDb = 0.2;
constexpr double decibelsPerDecade = 10.0;
// The loss fit of a section begins this far past the zone or transition end
// of its event and stops this far before the next event.
constexpr double fitStartOffset = 50.0;
constexpr std::int64_t fitEndGap = 10;

using formats::widen;

// The two walks of a step measurement. Each condition depends on the index
// alone (and on whether the section is judged with narrow windows), so the
// stops are remembered over all steps of all sections.
class StepWalks {
 public:
  explicit StepWalks(const Analysis& a) : a_(a) {}

  // The largest index <= q where the walk back stops: the sample is no longer
  // at or below the mean (less the deviation, for narrow windows) of the
  // walk window ending one before it.
  std::int64_t backStop(const SectionScale& scale, std::int64_t q) {
    auto& walk = back_[variant(scale)];
    if (!walk) {
      const std::span<const float> trace = a_.samples;
      const std::int64_t w = scale.walkWindow;
      const bool keepDev = scale.window <= narrowWindow;
      walk.emplace(WalkDirection::down, memoSize(), [trace, w, keepDev](std::int64_t k) {
        const std::int64_t j = k - w - 1;
        if (!walkDownAllowed(k) || !walkDownAllowed(j)) return false;
        const MeanStdDev before = windowStats(trace, w, j);
        return widen(sampleAt(trace, k)) <=
               widen(before.mean) - (keepDev ? widen(before.stdDev) : 0.0);
      });
    }
    return walk->from(q);
  }

  // The smallest index >= r where the walk forward stops: the sample is no
  // longer at or above the settle band of the window after it, or the window
  // reaches the fibre end.
  std::int64_t settleStop(const SectionScale& scale, std::int64_t r) {
    auto& walk = settle_[variant(scale)];
    if (!walk) {
      const std::span<const float> trace = a_.samples;
      const std::int64_t w = scale.settleWindow;
      const double margin = settleMarginDb / scale.settleDivisor;
      const std::int64_t limit = static_cast<std::int64_t>(a_.endIndex) - w;
      walk.emplace(WalkDirection::up, memoSize(), [trace, w, margin, limit](std::int64_t k) {
        if (!walkUpAllowed(trace, k) || k + 1 >= limit) return false;
        const MeanStdDev after = windowStats(trace, w, k + 1);
        return widen(sampleAt(trace, k)) >= widen(after.mean) + margin - widen(after.stdDev);
      });
    }
    return walk->from(r);
  }

 private:
  using Walk = WalkStops<std::function<bool(std::int64_t)>>;
  static std::size_t variant(const SectionScale& scale) {
    return scale.window <= narrowWindow ? 0 : 1;
  }
  [[nodiscard]] std::int64_t memoSize() const {
    return static_cast<std::int64_t>(a_.samples.size()) + 2;
  }

  const Analysis& a_;
  std::array<std::optional<Walk>, 2> back_;
  std::array<std::optional<Walk>, 2> settle_;
};

// The run of candidates that ended at `last` is one step down: walks back from
// just after the run to where the level left the noise band of the section
// before it, then forward to where the new level has settled. The first test
// of the walk back always uses the deviation; later ones only for narrow
// windows.
void measureStep(std::span<const float> trace, StepWalks& walks, std::int64_t last,
                 std::int64_t sectionStart, const SectionScale& scale, NonReflectiveSteps& steps) {
  const std::int64_t win = scale.window;
  const std::int64_t w = scale.walkWindow;

  const std::int64_t pos = last + 2 * win + 1;
  const std::int64_t j = pos - w - 1;
  const MeanStdDev first = windowStats(trace, w, j);
  std::int64_t walkedBack = 0;
  if (walkDownAllowed(pos) && walkDownAllowed(j) &&
      widen(sampleAt(trace, pos)) <= widen(first.mean) - widen(first.stdDev) && j > sectionStart) {
    // Past the section start the walk window would leave the section.
    const std::int64_t sectionLimit = std::min(pos - 1, sectionStart + w + 1);
    walkedBack = pos - std::max(walks.backStop(scale, pos - 1), sectionLimit);
  }
  const auto p = static_cast<std::int32_t>(pos - walkedBack);
  steps.levelBefore[p] = windowStats(trace, w, j - walkedBack).mean;

  const std::int64_t settleLength = walks.settleStop(scale, p) - p;
  steps.transitionEnd[p] = static_cast<float>(p + settleLength);
  steps.positions.push_back(p);
}

// Scans one fibre section [start, end) for steps down. A position is a
// candidate when the window after it lies clearly above the window after
// that (stepCandidates); the last position of the section always counts. A
// run of adjacent candidates is one step, measured once a later, separate
// candidate shows that the run is over.
void scanSection(std::span<const float> trace, StepWalks& walks, std::int64_t start,
                 std::int64_t end, std::int32_t width, NonReflectiveSteps& steps) {
  const SectionScale scale = sectionScale(width);
  const std::int64_t last = end - 2 * std::int64_t{scale.window};
  if (last < start) return;
  std::vector<std::int64_t> candidates = stepCandidates(trace, scale, start, last);
  candidates.push_back(last);

  std::int64_t runEnd = 0;
  for (const std::int64_t m : candidates) {
    if (m == runEnd + 1 || runEnd == 0) {
      runEnd = m;
    } else {
      measureStep(trace, walks, runEnd, start, scale, steps);
      runEnd = m;
    }
  }
}

// The loss at `at` from a line fitted to the samples lo .. hi - 1 (clamped into
// the trace); not a number when fewer than two samples remain.
float lineLoss(std::span<const float> trace, std::int64_t lo, std::int64_t hi, std::int32_t at) {
  const auto n = static_cast<std::int64_t>(trace.size());
  lo = std::clamp<std::int64_t>(lo, 0, n);
  hi = std::clamp<std::int64_t>(hi, 0, n);
  if (hi - lo < 2) return notANumber;
  const LineFit fit = linearFitOfRun(
      trace.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)), lo, at);
  return roundToFloat(fit.valueAt - widen(sampleAt(trace, at)));
}

}  // namespace

SectionScale sectionScale(std::int32_t width) {
  SectionScale scale;
  scale.window = width >= wideEventFrom ? width : narrowWindow;
  scale.factor = width >= veryWideEventFrom ? veryWideFactor : narrowFactor;
  const bool narrow = scale.window == narrowWindow;
  scale.walkWindow = narrow ? narrowWalkWindow : wideWalkWindow;
  scale.settleWindow = narrow ? narrowSettleWindow : wideSettleWindow;
  scale.settleDivisor = narrow ? narrowSettleDivisor : wideSettleDivisor;
  return scale;
}

void measureReflectiveEvents(Analysis& a) {
  const std::span<const float> trace = a.samples;
  const auto n = static_cast<std::int64_t>(trace.size());
  // The walk past the foot depends on the index alone: its stops are shared
  // by all events.
  WalkStops ahead(WalkDirection::up, n + 2, [trace](std::int64_t k) {
    return walkUpAllowed(trace, k) &&
           sampleAt(trace, k) >= windowStats(trace, aheadWindow, k + aheadLead).mean;
  });
  for (const auto& [q, type] : a.events) {
    if (type != EventType::reflective) continue;
    // The first point from 4 samples on where the trace is back at or below
    // the level at the event's foot.
    std::int64_t zoneEnd = -1;
    for (std::int64_t offset = footSearchFrom; offset < footSearchEnd; ++offset) {
      if (sampleAt(trace, q) >= sampleAt(trace, q + offset)) {
        zoneEnd = q + offset;
        break;
      }
    }
    if (zoneEnd < 0) {
      zoneEnd = std::min<std::int64_t>(q + footSearchEnd, std::max<std::int64_t>(n - 1, 0));
    }
    // Then on while the trace still lies at or above the mean just ahead.
    zoneEnd = ahead.from(zoneEnd);
    a.eventWidth[q] = static_cast<float>(zoneEnd - q);
  }
}

NonReflectiveSteps findNonReflectiveEvents(const Analysis& a) {
  // Each section runs from an event's zone end to the next event with a width
  // (or the fibre end).
  const std::vector<std::pair<std::int32_t, float>> entries(a.eventWidth.begin(),
                                                            a.eventWidth.end());
  StepWalks walks(a);
  NonReflectiveSteps steps;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const std::int32_t width = formats::truncToInt32(widen(entries[k].second));
    const std::int64_t start = static_cast<std::int64_t>(entries[k].first) + width;
    const std::int64_t end = k + 1 < entries.size() ? entries[k + 1].first : a.endIndex;
    scanSection(a.samples, walks, start, end, width, steps);
  }
  return steps;
}

void collectEventMeasures(Analysis& a) {
  const std::span<const float> trace = a.samples;
  if (a.launchReflection != 0) a.events[a.launchReflection] = EventType::reflective;

  EventMeasures m;
  for (const auto& entry : a.events) m.eventLevels.push_back(sampleAt(trace, entry.first));
  for (const auto& [index, peak] : a.peakIndex) {
    m.peakLevels.push_back(sampleAt(trace, formats::truncToInt32(widen(peak))));
    m.peakPositions.push_back(peak);
  }
  for (const auto& [index, width] : a.eventWidth) {
    const std::int64_t zoneEnd =
        static_cast<std::int64_t>(index) + formats::truncToInt32(widen(width));
    m.zoneEnds.push_back(static_cast<float>(zoneEnd));
  }
  for (const auto& entry : a.steps.transitionEnd) m.transitionEnds.push_back(entry.second);
  for (const auto& entry : a.steps.levelBefore) m.levelsBefore.push_back(entry.second);

  const auto launchWidth = a.eventWidth.find(0);
  const float startWidth = launchWidth == a.eventWidth.end() ? 0.0F : launchWidth->second;
  m.startLevelIndex = formats::truncToInt32(widen(startWidth) + levelAfterStartOffset);
  m.levelAfterStart = windowStats(trace, levelWindow, m.startLevelIndex).mean;
  m.levelBeforeEnd =
      windowStats(trace, levelWindow, static_cast<std::int64_t>(a.endIndex) - (levelWindow + 1))
          .mean;

  // Reflectance from the height of each reflection above its foot.
  const auto levels = static_cast<std::int64_t>(m.eventLevels.size());
  for (std::int64_t entry = 0; entry < levels - 1; ++entry) {
    const float height = roundToFloat(
        std::fabs(widen(listAt(m.eventLevels, entry)) - widen(listAt(m.peakLevels, entry))));
    const double power = std::pow(powerRatioBase, twoWayPowerPerDb * widen(height)) - 1.0;
    const double reflectance =
        widen(a.info.backscatter) +
        decibelsPerDecade * std::log10(power * static_cast<double>(a.info.pulsewidth));
    m.reflectances.push_back(roundToFloat(reflectance));
  }

  a.measures = std::move(m);
  for (const std::int32_t p : a.steps.positions) a.events[p] = EventType::nonReflect;
}

void fitEventLosses(Analysis& a) {
  const std::span<const float> trace = a.samples;
  EventMeasures& m = a.measures;
  m.reflectiveLosses.clear();
  m.nonReflectiveLosses.clear();

  // The fit range of the entry last met that has one; an entry whose zone or
  // transition end is unknown has none.
  bool hasRange = false;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  // Reflective and non-reflective entries met so far: each kind reads its
  // lists by this position.
  std::int64_t reflectiveSeen = 0;
  std::int64_t nonReflectiveSeen = 0;
  for (auto it = a.events.begin(); it != a.events.end(); ++it) {
    const auto [at, type] = *it;
    const auto next = std::next(it);
    const std::int64_t rangeEnd = next == a.events.end()
                                      ? static_cast<std::int64_t>(trace.size())
                                      : static_cast<std::int64_t>(next->first) - fitEndGap;
    float from = notANumber;
    bool opensRange = true;
    switch (type) {
      case EventType::start:
        from = listAt(m.zoneEnds, 0);
        break;
      case EventType::reflective:
        from = listAt(m.zoneEnds, reflectiveSeen + 1);
        break;
      case EventType::nonReflect:
        from = listAt(m.transitionEnds, nonReflectiveSeen);
        break;
      case EventType::end:
        opensRange = false;
        break;
    }
    if (opensRange) {
      hasRange = std::isfinite(from);
      if (hasRange) {
        lo = formats::truncToInt32(fitStartOffset + widen(from));
        hi = rangeEnd;
      }
    }
    if (type != EventType::reflective && type != EventType::nonReflect) continue;
    const float loss = hasRange ? lineLoss(trace, lo, hi, at) : notANumber;
    if (type == EventType::reflective) {
      m.reflectiveLosses.push_back(loss);
      ++reflectiveSeen;
    } else {
      m.nonReflectiveLosses.push_back(loss);
      ++nonReflectiveSeen;
    }
  }
}

}  // namespace sift
