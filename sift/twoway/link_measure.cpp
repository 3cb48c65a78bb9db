// One direction's losses and section attenuations at the merged events:
// least-squares lines through the backscatter on either side of each event,
// kept clear of the event zones, extrapolated to the event.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "formats/sor/units.h"
#include "sift/twoway/link_parts.h"

namespace sift::twoway::detail {

namespace {

// A loss fit spans at most this many pulse lengths of fibre (and no more than
// the largest window below); longer ones reach bends of the trace that are
// no noise.
constexpr double longestFitPulses = 60.0;
constexpr std::int32_t largestFitSamples = 4000;
constexpr std::int32_t smallestLongFit = 64;
// A fit needs this many pulse lengths and a couple of samples more.
constexpr std::int32_t shortestFitPulses = 2;
constexpr std::int32_t fitExtraSamples = 2;
// Fits keep half a pulse (at least two samples) away from an event's place
// and zone: the place of an event seen from one side only is known to a
// fraction of a pulse.
constexpr double guardPulses = 0.5;
constexpr std::int32_t smallestGuard = 2;

struct Line {
  double slope = 0.0;
  double mid = 0.0;
  double mean = 0.0;
  std::int32_t count = 0;
  [[nodiscard]] double at(double x) const { return mean + slope * (x - mid); }
};

// The least-squares line through levels[from] .. levels[to].
Line fitLine(std::span<const float> levels, std::int32_t from, std::int32_t to) {
  from = std::max(from, 0);
  to = std::min(to, static_cast<std::int32_t>(levels.size()) - 1);
  Line line;
  if (to < from) return line;
  line.count = to - from + 1;
  line.mid = std::midpoint(static_cast<double>(from), static_cast<double>(to));
  double sy = 0.0;
  double sxy = 0.0;
  double sxx = 0.0;
  for (std::int32_t i = from; i <= to; ++i) {
    const double x = static_cast<double>(i) - line.mid;
    const double y = levels[static_cast<std::size_t>(i)];
    sy += y;
    sxy += x * y;
    sxx += x * x;
  }
  line.mean = sy / line.count;
  if (sxx > 0.0) line.slope = sxy / sxx;
  return line;
}

struct Scale {
  double spacingM = 1.0;
  std::int32_t guard = smallestGuard;
  std::int32_t shortestFit = 0;
  std::int32_t shortestEndFit = 0;  // beside the launch's zone or the far end
  std::int32_t longestFit = 0;
  std::int32_t lastSample = 0;  // the direction's fibre end
  [[nodiscard]] std::int32_t sampleAt(double metres) const {
    return static_cast<std::int32_t>(std::lround(metres / spacingM));
  }
};

// The fits end at the direction's own fibre end, or at the link's far end
// when reflections both directions saw fixed the length.
Scale scaleOf(const DirectionView& v, std::optional<double> linkEndM) {
  Scale s;
  s.spacingM = v.spacingM;
  const double pulse = std::max(1.0, v.pulseM / v.spacingM);
  s.guard = std::max(smallestGuard, static_cast<std::int32_t>(std::ceil(guardPulses * pulse)));
  s.shortestFit = shortestFitPulses * static_cast<std::int32_t>(std::ceil(pulse)) + fitExtraSamples;
  s.shortestEndFit = static_cast<std::int32_t>(std::ceil(pulse)) + fitExtraSamples;
  s.longestFit = std::clamp(static_cast<std::int32_t>(longestFitPulses * pulse), smallestLongFit,
                            largestFitSamples);
  s.lastSample = static_cast<std::int32_t>(v.levels.size()) - 1;
  if (linkEndM) {
    s.lastSample = std::min(s.lastSample, s.sampleAt(*linkEndM));
  } else if (!v.events.empty() && v.events.back().type == EventType::end) {
    s.lastSample = std::min(s.lastSample, s.sampleAt(v.events.back().distanceM));
  }
  return s;
}

// A merged event in one direction's frame: its place and the end of its zone.
struct OwnEvent {
  double atM = 0.0;
  double zoneEndM = 0.0;
  // The zone this direction's detector measured (at least a pulse), for the
  // event next to the far end when the reel after it is shorter than the
  // longer zone leaves room for.
  double measuredZoneEndM = 0.0;
};

// The zone after an event: the longer of the two directions' zones (a
// reflection seen as a step from one side still has its reflection's zone),
// each at most a few pulse lengths (zoneLength), and at least a pulse (a
// reflection's at least a few: its tail outlasts the pulse, and its place in
// the other direction's frame is known only to the length's accuracy).
constexpr double shortestZonePulses = 3.0;

std::vector<OwnEvent> ownEvents(const DirectionView& v, bool fromB,
                                const std::vector<MergedEvent>& events,
                                const DirectionView& other, const Frame& frame) {
  const double halfStepM = std::midpoint(0.0, tolerancesOf(v, other).stepM);
  std::vector<OwnEvent> own;
  for (const MergedEvent& e : events) {
    const std::optional<std::size_t>& row = fromB ? e.rowB : e.rowA;
    const std::optional<std::size_t>& otherRow = fromB ? e.rowA : e.rowB;
    OwnEvent o;
    // An event this direction found lies where its detector put it (a step
    // less the detectors' bias); others where the link's frame puts them.
    o.atM = fromB ? frame.lengthM - e.distanceM : e.distanceM;
    const bool reflection = e.type == EventType::reflective;
    if (row && v.events[*row].type == (reflection ? EventType::reflective : EventType::nonReflect)) {
      const EventRecord& r = v.events[*row];
      const double detected = reflection ? r.distanceM : r.distanceM - frame.biasM;
      // (Unless it lies farther from the link's place than half a step's
      // tolerance, the most a pair's midpoint lies from either place: two
      // places of one event, each direction's, were merged.)
      if (std::abs(detected - o.atM) <= halfStepM) o.atM = detected;
    }
    const bool ownStart = e.type == (fromB ? EventType::end : EventType::start);
    if (ownStart && row && v.events[*row].zoneEndM) {
      o.zoneEndM = std::max(o.atM, *v.events[*row].zoneEndM);
    } else {
      const double zone = std::max(zoneLength(row, v), zoneLength(otherRow, other));
      o.zoneEndM = o.atM + std::max(zone, (reflection ? shortestZonePulses : 1.0) * v.pulseM);
      o.measuredZoneEndM = o.atM + std::max(zoneLength(row, v), v.pulseM);
    }
    own.push_back(o);
  }
  if (fromB) std::reverse(own.begin(), own.end());
  return own;
}

// The fibre after event j up to event j + 1, clear of both.
Line fibreAfter(const DirectionView& v, const Scale& s, const std::vector<OwnEvent>& own,
                std::size_t j, bool capped) {
  const std::int32_t from = s.sampleAt(own[j].zoneEndM) + s.guard;
  std::int32_t to = std::min(s.sampleAt(own[j + 1].atM) - s.guard, s.lastSample - s.guard);
  if (capped) to = std::min(to, from + s.longestFit - 1);
  return fitLine(v.levels, from, to);
}

Line fibreBefore(const DirectionView& v, const Scale& s, const std::vector<OwnEvent>& own,
                 std::size_t j) {
  const std::int32_t to = std::min(s.sampleAt(own[j].atM) - s.guard, s.lastSample - s.guard);
  const std::int32_t from = std::max(s.sampleAt(own[j - 1].zoneEndM) + s.guard,
                                     to - s.longestFit + 1);
  return fitLine(v.levels, from, to);
}

}  // namespace

double zoneLength(const std::optional<std::size_t>& row, const DirectionView& v) {
  // A longer zone is a detector's misjudgement (a launch's tail, a fibre's
  // end): the fits would lose the fibre they need.
  constexpr double longestZonePulses = 6.0;
  if (!row) return 0.0;
  const EventRecord& e = v.events[*row];
  if (e.type == EventType::start || e.type == EventType::end || !e.zoneEndM) return 0.0;
  return std::min(*e.zoneEndM - e.distanceM, longestZonePulses * v.pulseM);
}

OneWayMeasures measureDirection(const DirectionView& v, bool fromB,
                                const std::vector<MergedEvent>& events,
                                const DirectionView& other, const Frame& frame) {
  const double lengthM = frame.lengthM;
  OneWayMeasures m;
  const std::size_t n = events.size();
  m.lossDb.assign(n, std::nullopt);
  m.sectionDbPerKm.assign(n > 0 ? n - 1 : 0, std::nullopt);
  if (n < 2 || !(v.spacingM > 0.0) || v.levels.empty()) return m;
  const Scale s = scaleOf(v, frame.anchors > 0 ? std::optional<double>(lengthM) : std::nullopt);
  const std::vector<OwnEvent> own = ownEvents(v, fromB, events, other, frame);
  const auto merged = [n, fromB](std::size_t j) { return fromB ? n - 1 - j : j; };
  for (std::size_t j = 1; j + 1 < n; ++j) {
    const Line before = fibreBefore(v, s, own, j);
    Line after = fibreAfter(v, s, own, j, true);
    // Between the launch's zone or the far end and the event next to it
    // (a reel's connector) the fit may be as short as a pulse.
    const std::int32_t shortestBefore = j == 1 ? s.shortestEndFit : s.shortestFit;
    const bool besideEnd = j + 2 == n;
    const std::int32_t shortestAfter = besideEnd ? s.shortestEndFit : s.shortestFit;
    if (besideEnd && after.count < shortestAfter && own[j].measuredZoneEndM < own[j].zoneEndM) {
      std::vector<OwnEvent> shorter = own;
      shorter[j].zoneEndM = own[j].measuredZoneEndM;
      after = fibreAfter(v, s, shorter, j, true);
    }
    if (before.count < shortestBefore || after.count < shortestAfter) continue;
    const double x = own[j].atM / s.spacingM;
    m.lossDb[merged(j)] = before.at(x) - after.at(x);
  }
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const Line section = fibreAfter(v, s, own, j, false);
    if (section.count < s.shortestFit) continue;
    // Own section j lies between merged events merged(j) and merged(j + 1).
    const std::size_t k = fromB ? n - 2 - j : j;
    m.sectionDbPerKm[k] = -section.slope / s.spacingM * formats::metresPerKilometre;
  }
  return m;
}

}  // namespace sift::twoway::detail
