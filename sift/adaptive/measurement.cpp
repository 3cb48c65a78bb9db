// Measurement: pruning steps over whole sections, then losses, reflectances and levels.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sift/adaptive/adaptive_model.h"

namespace sift::adaptive_detail {

namespace {

// Reflectance of a reflection `heightDb` above the backscatter. A peak that
// does not rise above the backscatter has no height to measure a reflectance
// from (its logarithm would give a figure far below any OTDR's range).
MeasuredReflectance reflectanceOf(double heightDb, const Scales& scales) {
  if (!(heightDb > 0.0)) return MeasuredReflectance::missing(ReflectanceGap::noHeight);
  return MeasuredReflectance::fromDb(
      scales.backscatterDb + decibelsPerDecade * std::log10(scales.pulseNs) +
      decibelsPerDecade * std::log10(std::pow(decimalBase, heightDb / oneWayDbPerDecade) - 1.0));
}

// The fibre between the previous event's zone and event k (at most a few
// dozen windows of it), and likewise after event k's zone.
Line sectionBefore(const TraceModel& m, const std::vector<Candidate>& events, std::size_t k) {
  const std::int32_t to = events[k].pos - 1;
  const std::int32_t from = k > 0 ? events[k - 1].zoneEnd + 1 : 0;
  return m.fitter.fit(std::max(from, to - m.scales.section), to);
}

// All of the fibre between the previous event's zone and event k.
Line wholeSectionBefore(const TraceModel& m, const std::vector<Candidate>& events,
                        std::size_t k) {
  return m.fitter.fit(k > 0 ? events[k - 1].zoneEnd + 1 : 0, events[k].pos - 1);
}

// Whether a section's line tells its fibre's attenuation: a few pulse
// lengths of fibre, its slope known to within a share of the steepest fibre's
// (a few metres between close events, or a section that is mostly an event's
// transition, say nothing of the fibre).
bool knownSlope(const TraceModel& m, const Line& line, std::int32_t at) {
  const double sigma = std::max(line.residualSigma, m.sigmaAt(at));
  return m.usable(line) &&
         m.tuning.slopeSigmas * slopeSpread(sigma, line.count) <= m.steepestFibreSlope();
}

Line sectionAfter(const TraceModel& m, const std::vector<Candidate>& events, std::size_t k) {
  const std::int32_t from = events[k].zoneEnd + 1;
  const std::int32_t to = k + 1 < events.size() ? events[k + 1].pos - 1 : m.n - 1;
  return m.fitter.fit(from, std::min(to, from + m.scales.section));
}

// A step's loss over the sections on either side, in units of what it must
// reach: the loss threshold or the step noise, whichever is larger. Steps
// without enough fibre on either side measure 0.
// A step just before a stronger one of the other sign is measured on fibre
// ending this many pulse lengths before the stronger one's position.
constexpr std::int32_t lobeClearPulses = 2;

// Whether the step after step k falls the other way, more strongly, close
// enough for the window lines that found step k to have reached into its
// transition (they tilt with it and show a step of the other sign before it).
bool lobeOfNext(const TraceModel& m, const std::vector<Candidate>& events, std::size_t k) {
  if (k + 1 >= events.size() || events[k + 1].type != EventType::nonReflect) return false;
  const Candidate& c = events[k];
  const Candidate& next = events[k + 1];
  return next.pos - c.pos <= m.scales.window + m.scales.pulse &&
         (c.strength > 0.0) != (next.strength > 0.0) &&
         std::abs(next.strength) > std::abs(c.strength);
}

// The centre of the steepest transition the way step k goes within a pulse
// length of it (the step searches place a spread step anywhere along its
// transition), or -1 when none there stands clear of the transition
// measure's spread.
std::int32_t steepTransition(const TraceModel& m, const std::vector<Candidate>& events,
                             std::size_t k) {
  const Candidate& c = events[k];
  const double sign = c.strength >= 0.0 ? 1.0 : -1.0;
  double steepest = 0.0;
  std::int32_t at = -1;
  // The transition keeps a pulse length clear of the events beside it.
  const std::int32_t from = std::max(c.pos - m.scales.pulse,
                                     events[k - 1].zoneEnd + m.scales.pulse + m.transition / 2);
  const std::int32_t to = std::min(c.pos + m.scales.pulse,
                                   events[k + 1].pos - m.scales.pulse - m.transition / 2);
  for (std::int32_t j = from; j <= to; ++j) {
    const double v = sign * m.transitionAt(j);
    if (v > steepest) {
      steepest = v;
      at = j;
    }
  }
  return steepest >= m.tuning.transitionSigmas * m.transitionSigmaAt(c.pos) ? at : -1;
}

// The loss noise of a step measured between lines of `shortest` samples or
// more: the step measure's spread, reduced for fits longer than one window,
// or capped by the spread of means at the lines' own width (the window
// measure's spread can hold the trace's curvature and events close together).
double lossNoiseOf(const TraceModel& m, double shortest, std::int32_t at) {
  const double reduction = std::max(strongestNoiseReduction, std::sqrt(m.scales.window / shortest));
  return std::min(m.stepSigmaAt(at) * std::min(1.0, reduction),
                  lineStepFromMeanNoise * m.meanSigmaAt(static_cast<std::int32_t>(shortest), at));
}

// A step with a steep transition, measured between lines of at most a fit
// window ending just before and starting just after that transition (whole
// sections would reach across neighbours the pruning dropped, tilting with
// them), in units of what it must reach at the lower multiple of its noise;
// 0 without such a transition.
double steepStrength(const TraceModel& m, const std::vector<Candidate>& events, std::size_t k) {
  if (m.transition <= 0 || m.tuning.steepPruneSigmas <= 0.0) return 0.0;
  const std::int32_t centre = steepTransition(m, events, k);
  if (centre < 0) return 0.0;
  const std::int32_t first = centre - m.transition / 2;
  const std::int32_t last = first + m.transition - 1;
  const Line before =
      m.fitter.fit(std::max(events[k - 1].zoneEnd + 1, first - m.scales.window), first - 1);
  const Line after =
      m.fitter.fit(last + 1, std::min(events[k + 1].pos - 1, last + m.scales.window));
  if (!m.usable(before) || !m.usable(after)) return 0.0;
  // Both lines lie on fibre: a transition within a longer fall (the start of
  // a spread event's ramp, a launch or end tail) is no step of its own.
  const auto fibreLike = [&](const Line& line) {
    return -line.slope <= m.steepestFibreSlope() +
                              m.tuning.slopeSigmas * slopeSpread(m.sigmaAt(first), line.count);
  };
  if (!fibreLike(before) || !fibreLike(after)) return 0.0;
  const double lossNoise = lossNoiseOf(m, std::min(before.count, after.count), first);
  // The loss goes the way the step and its transition go.
  const double sign = events[k].strength >= 0.0 ? 1.0 : -1.0;
  const double loss = sign * (before.at(first) - after.at(first));
  return std::max(0.0, loss) /
         std::max(m.scales.lossThresholdDb, m.tuning.steepPruneSigmas * lossNoise);
}

double stepStrength(const TraceModel& m, const std::vector<Candidate>& events, std::size_t k,
                    bool steep) {
  const Line before = sectionBefore(m, events, k);
  // Such a step is measured on the fibre up to a couple of pulse lengths
  // before the stronger one, clear of its transition.
  const Line after = lobeOfNext(m, events, k)
                         ? m.fitter.fit(events[k].zoneEnd + 1,
                                        events[k + 1].pos - 1 - lobeClearPulses * m.scales.pulse)
                         : sectionAfter(m, events, k);
  if (!m.usable(before) || !m.usable(after)) return 0.0;
  const double shortest = std::min(before.count, after.count);
  const double lossNoise = lossNoiseOf(m, shortest, events[k].pos);
  const double loss = before.at(events[k].pos) - after.at(events[k].pos);
  const double strength =
      std::abs(loss) / std::max(m.scales.lossThresholdDb, m.tuning.pruneSigmas * lossNoise);
  // A steep transition holds a step only while the sections beside it show
  // its loss too, the same way. (A step that holds anyway needs no such test:
  // the pruning compares strengths only below 1.)
  const bool sectionsAgree = (events[k].strength >= 0.0 ? loss : -loss) >= m.scales.lossThresholdDb;
  return steep && sectionsAgree && strength < 1.0 ? std::max(strength, steepStrength(m, events, k))
                                                  : strength;
}

}  // namespace

// Drops step candidates whose loss, measured over the whole sections on
// either side, is not clear of the fits' own noise or below the loss
// threshold: the weakest first, then the neighbours are measured again.
void pruneSteps(const TraceModel& m, std::vector<Candidate>& events, bool steep) {
  // Each pass measures every step and drops those that fail and are weaker
  // than both neighbours (dropping one lengthens its neighbours' sections, so
  // they are measured again in the next pass); passes repeat until every step
  // holds.
  std::vector<double> ratio;
  for (;;) {
    ratio.assign(events.size(), std::numeric_limits<double>::infinity());
    for (std::size_t k = 1; k + 1 < events.size(); ++k)
      if (events[k].type == EventType::nonReflect) ratio[k] = stepStrength(m, events, k, steep);
    std::vector<Candidate> kept;
    kept.reserve(events.size());
    bool dropped = false;
    for (std::size_t k = 0; k < events.size(); ++k) {
      // Ties go to the earlier step, so two neighbours never both qualify.
      const bool weakest = k > 0 && ratio[k] < 1.0 && ratio[k] <= ratio[k - 1] &&
                           (k + 1 == events.size() || ratio[k] < ratio[k + 1]);
      if (weakest) {
        dropped = true;
        continue;
      }
      kept.push_back(events[k]);
    }
    if (!dropped) break;
    events.swap(kept);
  }
  if (!steep) return;
  // A step held only by its steep transition was placed somewhere along
  // that transition: it moves to where the transition starts.
  for (std::size_t k = 1; k + 1 < events.size(); ++k) {
    if (events[k].type != EventType::nonReflect || stepStrength(m, events, k, false) >= 1.0)
      continue;
    const std::int32_t centre = steepTransition(m, events, k);
    if (centre < 0) continue;
    Candidate& c = events[k];
    const std::int32_t first = centre - m.transition / 2;
    c.zoneEnd = std::min(m.n - 1, std::max(c.zoneEnd, first + m.transition));
    c.pos = first;
    c.peak = first;
    c.atTransition = true;
  }
}

void measure(const TraceModel& m, const std::vector<Candidate>& events, AdaptiveResult& r) {
  const double res = m.trace.resolutionM;
  for (std::size_t k = 0; k < events.size(); ++k) {
    const Candidate& c = events[k];
    AdaptiveEvent e;
    e.type = c.type;
    e.index = c.pos;
    e.distanceM = c.pos * res;
    e.peakM = c.peak * res;
    e.zoneEndM = c.zoneEnd * res;
    e.lossDb = nan;
    Line before = sectionBefore(m, events, k);
    if (!m.usable(before)) before = m.lineBefore(c.pos);
    e.levelDb = before.at(c.pos);
    // The section's attenuation from all of its fibre: the fit above reaches
    // at most a few dozen windows back (what a loss is measured on), which on
    // a short pulse is tens of metres, too short to tell a section's slope
    // through the noise.
    const Line whole = wholeSectionBefore(m, events, k);
    e.sectionDbPerKm = knownSlope(m, whole, c.pos)
                           ? -whole.slope / res * formats::metresPerKilometre
                           : nan;
    if (c.type == EventType::reflective || c.type == EventType::nonReflect) {
      Line after = sectionAfter(m, events, k);
      if (!m.usable(after)) after = m.fitter.fit(c.zoneEnd + 1, c.zoneEnd + m.scales.window);
      e.lossDb = before.at(c.pos) - after.at(c.pos);
    }
    if (c.type == EventType::reflective || (c.type == EventType::end && c.peak != c.pos)) {
      e.reflectance = reflectanceOf(m.levels[c.peak] - before.at(c.pos), m.scales);
    }
    r.events.push_back(e);
  }
}

}  // namespace sift::adaptive_detail
