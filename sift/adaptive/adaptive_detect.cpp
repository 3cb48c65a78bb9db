// The adaptive detector: scales from the trace, events from line fits. Its
// parts: the noise profile (noise_profile.cpp), the candidate search
// (candidate_search.cpp), the end test (end_test.cpp) and the measurement
// (measurement.cpp), all over the trace model of adaptive_model.h.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sift/adaptive/adaptive.h"
#include "sift/adaptive/adaptive_model.h"

namespace sift {

namespace {

using adaptive_detail::Candidate;
using adaptive_detail::Line;
using adaptive_detail::lineSamples;
using adaptive_detail::TraceModel;

Candidate startAt(std::int32_t peak, std::int32_t zoneEnd) {
  Candidate start;
  start.type = EventType::start;
  start.pos = peak;
  start.peak = peak;
  start.zoneEnd = zoneEnd;
  return start;
}

Candidate endAt(std::int32_t pos) {
  Candidate end;
  end.type = EventType::end;
  end.pos = pos;
  end.peak = pos;
  end.zoneEnd = pos;
  return end;
}

// The candidates between the launch and a provisional end after the last
// fibre sample, pruned.
std::vector<Candidate> prunedCandidates(const TraceModel& m, const std::vector<Candidate>& found,
                                        std::int32_t launchPeak, std::int32_t launchEnd,
                                        std::int32_t lastFibre) {
  std::vector<Candidate> events{startAt(launchPeak, launchEnd)};
  events.insert(events.end(), found.begin(), found.end());
  events.push_back(endAt(std::max(lastFibre, events.back().zoneEnd)));
  adaptive_detail::pruneSteps(m, events, false);
  return {events.begin() + 1, events.end() - 1};
}

// Close steps found as local maxima where the other searches found nothing
// within a pulse length (their steps measure and place a lone step better).
void addLocalSteps(const TraceModel& m, std::int32_t from, std::int32_t to,
                   const std::vector<Candidate>& peaks, std::vector<Candidate>& found) {
  std::vector<Candidate> local;
  adaptive_detail::findLocalSteps(m, from, to, peaks, local);
  if (local.empty()) return;
  std::vector<std::int32_t> taken;
  taken.reserve(found.size());
  for (const Candidate& c : found) taken.push_back(c.pos);
  std::sort(taken.begin(), taken.end());
  const double keep = m.tuning.localClearPulses * m.scales.pulse;
  std::erase_if(local, [&](const Candidate& l) {
    const auto near = std::lower_bound(taken.begin(), taken.end(), l.pos - keep);
    return near != taken.end() && *near <= l.pos + keep;
  });
  found.insert(found.end(), local.begin(), local.end());
}

// Steps with a steep transition are held at a lower multiple of their noise
// once the fibre end is known (before it, such a step on the way to the end
// would move the end test): the step candidates the first pruning dropped
// between the launch zone and the end go back in, and every step is pruned
// again.
void restoreSteepSteps(const TraceModel& m, const std::vector<Candidate>& candidates,
                       std::vector<Candidate>& events) {
  if (m.transition <= 0 || events.size() < 2) return;
  const std::int32_t from = events.front().zoneEnd;
  const std::int32_t to = events.back().pos;
  std::vector<Candidate> all(events.begin(), events.end() - 1);
  for (const Candidate& c : candidates) {
    if (c.type != EventType::nonReflect || c.pos <= from || c.pos >= to) continue;
    const bool kept = std::any_of(events.begin(), events.end(),
                                  [&](const Candidate& e) { return e.pos == c.pos; });
    if (!kept) all.push_back(c);
  }
  if (all.size() + 1 == events.size()) return;
  std::stable_sort(all.begin() + 1, all.end(),
                   [](const Candidate& a, const Candidate& b) { return a.pos < b.pos; });
  all.push_back(events.back());
  adaptive_detail::pruneSteps(m, all, true);
  events.swap(all);
}

// A receive cable this close in length to the declared launch offset
// mirrors the launch cable: within this fraction of the offset, and at least
// a fit window.
constexpr double receiveCableMatch = 0.02;

// When the header declares a launch offset, the span under test ends before
// a receive cable that mirrors the launch cable: the event nearest the
// fibre's end less the launch length, within the match, becomes the end,
// and the cable past it is not reported.
void endBeforeReceiveCable(const TraceModel& m, std::vector<Candidate>& events) {
  const formats::AcquisitionExtras& x = m.trace.extras;
  if (x.userOffset <= 0 || events.size() < 3) return;
  const double launchM = (static_cast<double>(x.userOffset) + x.frontPanelOffset) *
                         formats::metresPer100ps(x.groupIndex);
  const double res = m.trace.resolutionM;
  const double mirror = events.back().pos - launchM / res;
  const double reach = std::max<double>(m.scales.window, receiveCableMatch * launchM / res);
  std::size_t best = 0;
  for (std::size_t k = 1; k + 1 < events.size(); ++k) {
    const double gap = std::abs(events[k].pos - mirror);
    if (gap <= reach && events[k].pos * res > launchM &&
        (best == 0 || gap < std::abs(events[best].pos - mirror)))
      best = k;
  }
  if (best == 0) return;
  events[best].type = EventType::end;
  events.resize(best + 1);
}

AdaptiveResult run(const TraceModel& m) {
  AdaptiveResult r;
  r.noiseFloorDb = m.floor.level;
  r.noiseSigmaDb = m.floor.sigma;
  r.pulseSamples = m.scales.pulse;
  r.fitWindow = m.scales.window;

  const std::int32_t launchPeak = adaptive_detail::findLaunchPeak(m);
  const std::int32_t launchEnd = adaptive_detail::findLaunchEnd(m, launchPeak);
  const std::int32_t lastFibre = std::min(m.n - 1, adaptive_detail::findLastFibreSample(m));
  // The search stops where the line after a candidate still has two samples.
  const std::int32_t searchTo =
      std::min(m.n - m.scales.pulse - lineSamples, lastFibre + m.scales.window);

  // Reflections are looked for from the end of the launch zone on: the line
  // before a rise needs only the shortest line's samples of fibre, so a
  // connector less than a fit window after the launch is found too.
  std::vector<Candidate> peaks;
  adaptive_detail::findPeaks(m, launchEnd, searchTo, peaks);
  std::vector<Candidate> found = peaks;
  adaptive_detail::findSteps(m, launchEnd, searchTo, peaks, found);
  addLocalSteps(m, launchEnd, searchTo, peaks, found);
  std::sort(found.begin(), found.end(),
            [](const Candidate& a, const Candidate& b) { return a.pos < b.pos; });

  // Steps that do not hold over the sections beside them go before the end
  // test, so noise on the way to the end is not taken for the end.
  const std::vector<Candidate> candidates = found;
  found = prunedCandidates(m, found, launchPeak, launchEnd, lastFibre);

  std::vector<Candidate> events;
  events.push_back(startAt(launchPeak, launchEnd));
  bool ended = false;
  for (const Candidate& c : found) {
    const std::int32_t sectionStart = std::max(events.back().zoneEnd + 1, c.pos - m.scales.section);
    Line before = m.fitter.fit(sectionStart, c.pos - 1);
    if (!m.usable(before)) before = m.lineBefore(c.pos);
    events.push_back(c);
    if (adaptive_detail::endsFibre(m, c, before)) {
      events.back().type = EventType::end;
      ended = true;
      break;
    }
  }
  // Without an event that ends it, the fibre ends where its window means
  // meet the noise floor.
  if (!ended) events.push_back(endAt(std::max(lastFibre, launchEnd)));
  adaptive_detail::pruneSteps(m, events, false);
  restoreSteepSteps(m, candidates, events);
  if (m.tuning.kneeReachPulses > 0.0) adaptive_detail::placeKnees(m, events);
  endBeforeReceiveCable(m, events);
  adaptive_detail::measure(m, events, r);
  return r;
}

}  // namespace

AdaptiveResult detectAdaptive(const AdaptiveTrace& trace, const AdaptiveTuning& tuning) {
  return run(TraceModel(trace, tuning));
}

AdaptiveResult detectAdaptive(const AdaptiveTrace& trace) {
  return detectAdaptive(trace, AdaptiveTuning{});
}

}  // namespace sift
