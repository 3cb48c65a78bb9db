// Measurement: pruning steps over whole sections, then losses, reflectances and levels.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sift/adaptive/adaptive_model.h"

namespace sift::adaptive_detail {

namespace {

// Reflectance of a reflection `heightDb` above the backscatter.
double reflectanceOf(double heightDb, const Scales& scales) {
  return scales.backscatterDb + decibelsPerDecade * std::log10(scales.pulseNs) +
         decibelsPerDecade *
             std::log10(std::max(std::pow(decimalBase, heightDb / oneWayDbPerDecade) - 1.0,
                                 smallestPowerRatio));
}

// The fibre between the previous event's zone and event k (at most a few
// dozen windows of it), and likewise after event k's zone.
Line sectionBefore(const TraceModel& m, const std::vector<Candidate>& events, std::size_t k) {
  const std::int32_t to = events[k].pos - 1;
  const std::int32_t from = k > 0 ? events[k - 1].zoneEnd + 1 : 0;
  return m.fitter.fit(std::max(from, to - m.scales.section), to);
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

double stepStrength(const TraceModel& m, const std::vector<Candidate>& events, std::size_t k) {
  const Line before = sectionBefore(m, events, k);
  // Such a step is measured on the fibre up to a couple of pulse lengths
  // before the stronger one, clear of its transition.
  const Line after = lobeOfNext(m, events, k)
                         ? m.fitter.fit(events[k].zoneEnd + 1,
                                        events[k + 1].pos - 1 - lobeClearPulses * m.scales.pulse)
                         : sectionAfter(m, events, k);
  if (!m.usable(before) || !m.usable(after)) return 0.0;
  // The step measure's noise, reduced for fits longer than one window.
  const double shortest = std::min(before.count, after.count);
  const double reduction = std::max(strongestNoiseReduction, std::sqrt(m.scales.window / shortest));
  // The window measure's spread can hold the trace's curvature and events
  // close together; the spread of means measured at the sections' own
  // width caps it.
  const double lossNoise =
      std::min(m.stepSigmaAt(events[k].pos) * std::min(1.0, reduction),
               lineStepFromMeanNoise * m.meanSigmaAt(static_cast<std::int32_t>(shortest), events[k].pos));
  const double loss = before.at(events[k].pos) - after.at(events[k].pos);
  return std::abs(loss) / std::max(m.scales.lossThresholdDb, m.tuning.pruneSigmas * lossNoise);
}

}  // namespace

// Drops step candidates whose loss, measured over the whole sections on
// either side, is not clear of the fits' own noise or below the loss
// threshold: the weakest first, then the neighbours are measured again.
void pruneSteps(const TraceModel& m, std::vector<Candidate>& events) {
  // Each pass measures every step and drops those that fail and are weaker
  // than both neighbours (dropping one lengthens its neighbours' sections, so
  // they are measured again in the next pass); passes repeat until every step
  // holds.
  std::vector<double> ratio;
  for (;;) {
    ratio.assign(events.size(), std::numeric_limits<double>::infinity());
    for (std::size_t k = 1; k + 1 < events.size(); ++k)
      if (events[k].type == EventType::nonReflect) ratio[k] = stepStrength(m, events, k);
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
    if (!dropped) return;
    events.swap(kept);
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
    e.reflectanceDb = nan;
    Line before = sectionBefore(m, events, k);
    if (!m.usable(before)) before = m.lineBefore(c.pos);
    e.levelDb = before.at(c.pos);
    e.sectionDbPerKm = -before.slope / res * formats::metresPerKilometre;
    if (c.type == EventType::reflective || c.type == EventType::nonReflect) {
      Line after = sectionAfter(m, events, k);
      if (!m.usable(after)) after = m.fitter.fit(c.zoneEnd + 1, c.zoneEnd + m.scales.window);
      e.lossDb = before.at(c.pos) - after.at(c.pos);
    }
    if (c.type == EventType::reflective || (c.type == EventType::end && c.peak != c.pos)) {
      e.reflectanceDb = reflectanceOf(std::max(m.levels[c.peak] - before.at(c.pos), 0.0), m.scales);
    }
    r.events.push_back(e);
  }
}

}  // namespace sift::adaptive_detail
