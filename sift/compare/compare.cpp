#include "sift/compare/compare.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "sift/compare/difference.h"
#include "sift/compare/matching.h"

namespace sift::compare {

namespace {

using detail::Difference;
using detail::EventPair;

// Wavelengths further apart than this are different measurements.
constexpr double wavelengthToleranceNm = 20.0;
// Ranges, indexes of refraction: relative differences above these are worth a warning.
constexpr double rangeShare = 0.01;
constexpr double iorShare = 0.0005;
// A step counts when it stands this many local spreads above the usual step.
constexpr double minStepScore = 5.0;
constexpr double attenuationScoreFactor = 2.0;
// The windows of the difference: 6 pulse lengths, 16 to 4000 samples.
constexpr double windowPulses = 6.0;
constexpr double minWindow = 16.0;
constexpr double maxWindow = 4000.0;
constexpr double stretchWindows = 16.0;
constexpr double madToSigma = 1.4826;
// NEW's level falling this far below REF's for good is a break.
constexpr double breakDropDb = 2.0;

std::string numberText(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.ends_with('.')) text.pop_back();
  return text;
}

// The refusal line, or the warnings, for two acquisitions.
std::string checkAcquisitions(const TraceSide& ref, const TraceSide& now,
                              std::vector<std::string>& warnings) {
  const auto wavelength = [](const TraceSide& s) {
    return s.acquisition.nominalWavelengthNm != 0 ? static_cast<double>(s.acquisition.nominalWavelengthNm)
                                                  : s.wavelengthNm;
  };
  if (std::abs(wavelength(ref) - wavelength(now)) > wavelengthToleranceNm)
    return "different wavelengths (" + numberText(wavelength(ref)) + " nm and " +
           numberText(wavelength(now)) + " nm)";
  if (!(ref.spacingM > 0.0) || !(now.spacingM > 0.0) || ref.events.size() < 2 || now.events.size() < 2)
    return "no trace to compare";
  if (ref.pulseWidthNs != now.pulseWidthNs)
    warnings.push_back("pulse widths differ (" + numberText(ref.pulseWidthNs) + " ns and " +
                       numberText(now.pulseWidthNs) + " ns)");
  const auto& ra = ref.acquisition;
  const auto& na = now.acquisition;
  if (ra.averages && na.averages && *ra.averages != *na.averages)
    warnings.push_back("averaging differs (" + std::to_string(*ra.averages) + " and " +
                       std::to_string(*na.averages) + ")");
  if (ra.rangeM && na.rangeM && std::abs(*ra.rangeM - *na.rangeM) > rangeShare * std::max(*ra.rangeM, *na.rangeM))
    warnings.push_back("ranges differ (" + std::to_string(std::lround(*ra.rangeM)) + " m and " +
                       std::to_string(std::lround(*na.rangeM)) + " m)");
  if (std::abs(ref.ior - now.ior) > iorShare * ref.ior)
    warnings.push_back("indexes of refraction differ (" + numberText(ref.ior) + " and " +
                       numberText(now.ior) + ")");
  return {};
}

// Where an event's zone ends: a reflection's dead zone, the launch's (the
// place its level after the launch is measured); a step is a point.
double zoneEndM(const EventRecord& e) {
  if (e.type == EventType::reflective || e.type == EventType::start)
    return std::max(e.distanceM, e.zoneEndM.value_or(e.distanceM));
  return e.distanceM;
}

// The common grid, the samples the difference uses and the stretch compared.
struct Frame {
  double gridM = 0.0;
  double pulseSamples = 0.0;
  std::size_t from = 0;  // first sample compared (past both launches)
  std::size_t to = 0;    // one past the last (before REF's end, or NEW's break)
  std::optional<std::size_t> breakAt;  // where NEW's light ends before REF's
  double endRefM = 0.0;  // REF's end in NEW's frame
  double endNewM = 0.0;
};

std::size_t indexAt(double metres, double gridM) {
  return metres > 0.0 ? static_cast<std::size_t>(std::lround(metres / gridM)) : 0;
}

Frame frameOf(const TraceSide& ref, const TraceSide& now, double shiftM) {
  Frame f;
  f.gridM = std::max(ref.spacingM, now.spacingM);
  const double pulseM = std::max(ref.pulseM, now.pulseM);
  f.pulseSamples = pulseM / f.gridM;
  f.endRefM = ref.events.back().distanceM + shiftM;
  f.endNewM = now.events.back().distanceM;
  // Past both launches, but a window and a pulse before the first event of
  // either trace, so that an event close to the launch is still judged.
  const double windowM = std::clamp(windowPulses * f.pulseSamples, minWindow, maxWindow) * f.gridM;
  double firstEventM = std::max(ref.events.back().distanceM + shiftM, now.events.back().distanceM);
  for (const auto& [events, offsetM] : {std::pair{ref.events, shiftM}, std::pair{now.events, 0.0}})
    for (const EventRecord& e : events.subspan(1, events.size() - 2)) firstEventM = std::min(firstEventM, e.distanceM + offsetM);
  const double launchEndM = std::max(zoneEndM(ref.events.front()) + shiftM, zoneEndM(now.events.front()));
  const double startM = std::max(std::max(ref.events.front().distanceM + shiftM, now.events.front().distanceM) + pulseM,
                                 std::min(launchEndM + pulseM, firstEventM - pulseM - windowM));
  // NEW's own end is not trusted here: a break is found in the difference.
  const double endM = f.endRefM - pulseM;
  f.from = indexAt(startM, f.gridM);
  f.to = std::max(f.from, indexAt(endM, f.gridM));
  return f;
}

// Reflection zones of either trace are left out: their peaks never cancel exactly.
std::vector<std::uint8_t> usedSamples(const TraceSide& ref, const TraceSide& now, const Frame& f,
                                      double shiftM, std::size_t count) {
  std::vector<std::uint8_t> used(count, 0);
  for (std::size_t k = f.from; k < std::min(f.to, count); ++k) used[k] = 1;
  const double pulseM = f.pulseSamples * f.gridM;
  const auto leaveOut = [&](std::span<const EventRecord> events, double offsetM) {
    for (const EventRecord& e : events) {
      if (e.type != EventType::reflective) continue;
      const std::size_t a = indexAt(e.distanceM + offsetM - pulseM, f.gridM);
      const std::size_t b = std::min(count, indexAt(zoneEndM(e) + offsetM + pulseM, f.gridM) + 1);
      for (std::size_t k = a; k < b; ++k) used[k] = 0;
    }
  };
  leaveOut(ref.events, shiftM);
  leaveOut(now.events, 0.0);
  return used;
}

// The samples each side of a step is averaged over: 6 pulse lengths (the
// pulse's shape averaged out), 16 to 4000 samples. Where that is more than a
// sixteenth of the stretch compared (a short fibre seen with a long pulse),
// fewer: a sixteenth of the stretch, or as many as the smallest change
// reported needs to stand minStepScore spreads above the noise of a step
// (a step's noise is the sample noise times sqrt(2 / w)) when that is more.
// Long windows on a short stretch would leave no room for a step's windows
// and let one step fill the block its spread is measured in.
std::size_t windowOf(const std::vector<double>& d, const Frame& f, double minLossDb) {
  const double pulses = std::clamp(windowPulses * f.pulseSamples, minWindow, maxWindow);
  const double stretch = static_cast<double>(f.to > f.from ? f.to - f.from : 0) / stretchWindows;
  if (pulses <= stretch) return static_cast<std::size_t>(pulses);
  std::vector<double> rises;
  for (std::size_t k = f.from + 1; k < std::min(f.to, d.size()); ++k) rises.push_back(std::abs(d[k] - d[k - 1]));
  double needed = 0.0;
  if (!rises.empty() && minLossDb > 0.0) {
    const auto mid = rises.begin() + static_cast<std::ptrdiff_t>(rises.size() / 2);
    std::nth_element(rises.begin(), mid, rises.end());
    // A first difference holds two samples' noise; a step's noise is the
    // sample noise times sqrt(2 / w), so w = 2 (sigma x score / loss)^2.
    constexpr double two = 2.0;
    const double sigma = madToSigma * *mid / std::sqrt(two);
    const double ratio = sigma * minStepScore / minLossDb;
    needed = two * ratio * ratio;
  }
  return static_cast<std::size_t>(std::clamp(std::max(stretch, needed), minWindow, pulses));
}

Difference differenceOf(const TraceSide& ref, const TraceSide& now, Frame& f, double shiftM,
                        double minLossDb, double& levelOffsetDb) {
  const double lengthM = std::min(static_cast<double>(ref.levels.size()) * ref.spacingM + shiftM,
                                  static_cast<double>(now.levels.size()) * now.spacingM);
  const std::size_t count = lengthM > 0.0 ? static_cast<std::size_t>(lengthM / f.gridM) : 0;
  std::vector<double> d = detail::resampled(now.levels, now.spacingM, f.gridM, 0.0, count);
  const std::vector<double> r = detail::resampled(ref.levels, ref.spacingM, f.gridM, shiftM, count);
  f.to = std::min(f.to, count);
  for (std::size_t k = 0; k < count; ++k) d[k] -= r[k];
  const std::size_t window = windowOf(d, f, minLossDb);
  const auto gap = static_cast<std::size_t>(std::max(1.0, std::ceil(f.pulseSamples)));
  Difference diff(std::move(d), usedSamples(ref, now, f, shiftM, count), window, gap);
  levelOffsetDb = diff.meanOver(f.from, f.from + window).value_or(0.0);
  f.breakAt = diff.firstDrop(f.from, f.to, breakDropDb);
  if (f.breakAt) f.to = *f.breakAt > f.from + gap ? *f.breakAt - gap : f.from;
  return diff;
}

// The nearest event of NEW before `distanceM` (Start included, End not).
std::optional<Landmark> landmarkBefore(const TraceSide& now, double distanceM, double toleranceM) {
  std::optional<Landmark> mark;
  for (const EventRecord& e : now.events) {
    if (e.type == EventType::end || e.distanceM >= distanceM - toleranceM) continue;
    mark = Landmark{e.number, distanceM - e.distanceM};
  }
  return mark;
}

}  // namespace

std::string_view kindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::newEvent: return "new_event";
    case ChangeKind::lostEvent: return "lost_event";
    case ChangeKind::lossChange: return "loss_change";
    case ChangeKind::reflectanceChange: return "reflectance_change";
    case ChangeKind::fibreEndMoved: return "fibre_end_moved";
    case ChangeKind::attenuationChange: return "attenuation_change";
  }
  return "new_event";
}

double placeToleranceM(double spacingM, double pulseM) {
  constexpr double leastM = 10.0;
  constexpr double spacings = 3.0;
  constexpr double pulses = 1.5;
  return std::max({leastM, spacings * spacingM, pulses * pulseM});
}

namespace {

struct Context {
  const TraceSide& ref;
  const TraceSide& now;
  const Limits& limits;
  const Frame& frame;
  const Difference& diff;
  double shiftM;
  double toleranceM;
};

std::size_t gapOf(const Frame& f) {
  return static_cast<std::size_t>(std::max(1.0, std::ceil(f.pulseSamples)));
}

bool inside(const Context& c, double distanceM) {
  const std::size_t k = indexAt(distanceM, c.frame.gridM);
  return k >= c.frame.from && k < c.frame.to;
}

// How far a step's measure reaches: a window and two gaps.
double stepReachM(const Context& c) {
  return static_cast<double>(c.diff.window() + 2 * gapOf(c.frame)) * c.frame.gridM;
}

// The loss change across an event zone [fromM, toM] in the difference and
// where it lies, when it passes both limits.
struct Measured {
  double lossDb = 0.0;
  double atM = 0.0;
};

std::optional<Measured> changeAcross(const Context& c, double fromM, double toM, double reachM) {
  const std::size_t gap = gapOf(c.frame);
  const std::size_t a = indexAt(fromM, c.frame.gridM);
  const std::size_t b = indexAt(toM, c.frame.gridM);
  if (a < gap) return std::nullopt;
  std::optional<double> step = c.diff.stepBetween(a - gap, b + gap);
  double atM = fromM;
  if (a == b) {
    // A point event: the strongest step within `reachM` of its place (a
    // detector places a small step a little off), and its place.
    const auto reach = static_cast<std::size_t>(reachM / c.frame.gridM);
    std::size_t best = a;
    for (std::size_t k = a > reach ? a - reach : 0; k <= a + reach; ++k) {
      const auto here = c.diff.stepAt(k);
      if (here && (!step || std::abs(*here) > std::abs(*step))) {
        step = here;
        best = k;
      }
    }
    if (best != a) atM = static_cast<double>(c.diff.placeOf(best)) * c.frame.gridM;
  }
  if (!step || std::abs(*step) < c.limits.minLossChangeDb) return std::nullopt;
  const auto score = c.diff.scoreAt(a, *step);
  if (!score || *score < minStepScore) return std::nullopt;
  return Measured{*step, atM};
}

// An event's loss, positive for a loss (the report rows hold the level change).
std::optional<double> lossOf(const EventRecord& e) {
  if (!e.lossDb) return std::nullopt;
  return -*e.lossDb;
}

void eventChanges(const Context& c, const std::vector<EventPair>& pairs, std::vector<Change>& out) {
  for (const EventPair& p : pairs) {
    const EventRecord* r = p.ref ? &c.ref.events[*p.ref] : nullptr;
    const EventRecord* n = p.now ? &c.now.events[*p.now] : nullptr;
    const double at = n ? n->distanceM : r->distanceM + c.shiftM;
    if (!inside(c, at)) continue;
    const double zoneTo = std::max(n ? zoneEndM(*n) : at, r ? zoneEndM(*r) + c.shiftM : at);
    Change ch;
    ch.distanceM = at;
    if (r) ch.refDistanceM = r->distanceM;
    ch.refLossDb = r ? lossOf(*r) : std::nullopt;
    ch.newLossDb = n ? lossOf(*n) : std::nullopt;
    ch.refReflectanceDb = r ? r->reflectanceDb : std::nullopt;
    ch.newReflectanceDb = n ? n->reflectanceDb : std::nullopt;
    // An event only one trace shows may lie well off its step (a small loss
    // seen through a long pulse): its step is looked for as far as the
    // search for steps away from events leaves out around it.
    const double reachM = r && n ? c.toleranceM : std::max(c.toleranceM, stepReachM(c));
    if (const auto measured = changeAcross(c, at, zoneTo, reachM)) {
      Change loss = ch;
      loss.kind = r && n ? ChangeKind::lossChange : (n ? ChangeKind::newEvent : ChangeKind::lostEvent);
      loss.lossChangeDb = measured->lossDb;
      // An event only one trace shows is placed where the difference has its step.
      if (!(r && n)) loss.distanceM = measured->atM;
      out.push_back(loss);
    }
    if (ch.refReflectanceDb && ch.newReflectanceDb &&
        std::abs(*ch.newReflectanceDb - *ch.refReflectanceDb) >= c.limits.minReflectanceChangeDb) {
      ch.kind = ChangeKind::reflectanceChange;
      ch.lossChangeDb.reset();
      out.push_back(ch);
    }
  }
}

// Steps in the difference away from every event of either trace: losses no
// detector found.
void stepChanges(const Context& c, std::vector<Change>& out) {
  // A step an event's change already stands for, or inside a reflection's zone.
  // (A step's windows reach a window and two gaps from it.)
  const std::vector<Change> found = out;
  const double reachM = std::max(c.toleranceM, stepReachM(c));
  const auto nearEvent = [&](double atM) {
    const bool reported = std::any_of(found.begin(), found.end(), [&](const Change& ch) {
      return std::abs(ch.distanceM - atM) <= reachM;
    });
    const auto inZone = [&](std::span<const EventRecord> events, double offsetM) {
      return std::any_of(events.begin(), events.end(), [&](const EventRecord& e) {
        return e.type == EventType::reflective && atM > e.distanceM + offsetM - c.toleranceM &&
               atM < zoneEndM(e) + offsetM + c.toleranceM;
      });
    };
    return reported || inZone(c.ref.events, c.shiftM) || inZone(c.now.events, 0.0);
  };
  for (const detail::Step& s : c.diff.steps(c.limits.minLossChangeDb, minStepScore)) {
    const double at = static_cast<double>(s.index) * c.frame.gridM;
    if (!inside(c, at) || nearEvent(at)) continue;
    Change ch;
    ch.kind = s.lossDb > 0.0 ? ChangeKind::newEvent : ChangeKind::lostEvent;
    ch.distanceM = at;
    ch.lossChangeDb = s.lossDb;
    out.push_back(ch);
  }
}

void endChanges(const Context& c, std::vector<Change>& out) {
  if (!c.frame.breakAt) return;
  Change ch;
  ch.kind = ChangeKind::fibreEndMoved;
  ch.distanceM = static_cast<double>(*c.frame.breakAt) * c.frame.gridM;
  ch.refDistanceM = c.ref.events.back().distanceM;
  out.push_back(ch);
}

// The loss change over the whole stretch compared that the changes found at
// places do not account for.
void attenuationChange(const Context& c, std::vector<Change>& out) {
  const std::size_t w = c.diff.window();
  const auto& f = c.frame;
  if (f.to < f.from + 2 * w) return;
  const auto first = c.diff.meanOver(f.from, f.from + w);
  const auto last = c.diff.meanOver(f.to - w, f.to);
  if (!first || !last) return;
  double placed = 0.0;
  for (const Change& ch : out) placed += ch.lossChangeDb.value_or(0.0);
  const double rest = (*first - *last) - placed;
  if (std::abs(rest) < c.limits.minLossChangeDb) return;
  // Two means a fibre apart differ by more than a step's two neighbouring
  // windows do (slow drift of either acquisition): a stricter test.
  const auto score = c.diff.scoreAt(f.to - w, rest);
  if (!score || *score < attenuationScoreFactor * minStepScore) return;
  Change ch;
  ch.kind = ChangeKind::attenuationChange;
  ch.distanceM = static_cast<double>(f.to) * f.gridM;
  ch.refLossDb = c.ref.endToEndLossDb;
  ch.newLossDb = c.now.endToEndLossDb;
  ch.lossChangeDb = rest;
  out.push_back(ch);
}

}  // namespace

Comparison compareTraces(const TraceSide& ref, const TraceSide& now, const Limits& limits) {
  Comparison result;
  result.refusal = checkAcquisitions(ref, now, result.warnings);
  if (!result.refusal.empty()) return result;
  const double toleranceM = placeToleranceM(std::max(ref.spacingM, now.spacingM),
                                            std::max(ref.pulseM, now.pulseM));
  result.shiftM = detail::fitShift(ref.events, now.events, toleranceM);
  const std::vector<EventPair> pairs = detail::matchEvents(ref.events, now.events, result.shiftM, toleranceM);
  result.matchedEvents = static_cast<std::size_t>(
      std::count_if(pairs.begin(), pairs.end(), [](const EventPair& p) { return p.ref && p.now; }));
  Frame frame = frameOf(ref, now, result.shiftM);
  result.spacingM = frame.gridM;
  const Difference diff = differenceOf(ref, now, frame, result.shiftM, limits.minLossChangeDb, result.levelOffsetDb);
  const Context c{ref, now, limits, frame, diff, result.shiftM, toleranceM};
  eventChanges(c, pairs, result.changes);
  stepChanges(c, result.changes);
  attenuationChange(c, result.changes);
  endChanges(c, result.changes);
  for (Change& ch : result.changes) ch.landmark = landmarkBefore(now, ch.distanceM, toleranceM);
  std::stable_sort(result.changes.begin(), result.changes.end(),
                   [](const Change& x, const Change& y) { return x.distanceM < y.distanceM; });
  return result;
}

AlignedTraces alignedTraces(const TraceSide& ref, const TraceSide& now, const Comparison& comparison) {
  AlignedTraces out;
  out.spacingM = comparison.spacingM;
  if (!(out.spacingM > 0.0)) return out;
  const double lengthM = static_cast<double>(now.levels.size()) * now.spacingM;
  const auto count = static_cast<std::size_t>(lengthM / out.spacingM);
  out.now = detail::resampled(now.levels, now.spacingM, out.spacingM, 0.0, count);
  out.ref = detail::resampled(ref.levels, ref.spacingM, out.spacingM, comparison.shiftM, count);
  for (double& x : out.ref) x += comparison.levelOffsetDb;
  return out;
}

}  // namespace sift::compare
