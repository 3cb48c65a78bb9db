// The end test: where the fibre ends and where backscatter resumes after an event.
#include <algorithm>
#include <cmath>

#include "sift/adaptive/adaptive_model.h"

namespace sift::adaptive_detail {

namespace {

// Fibre follows the event when, within a few windows of its zone, a window
// lies clear above the noise floor, has not dropped by the end threshold and
// falls no faster (and rises no more) than fibre does: a receive cable after
// the last connector, not the noise past the end.
// A window-long line from `from` on that falls no faster (and rises no more)
// than fibre does, through its noise.
bool fibreSlopeAt(const TraceModel& m, const Line& part, std::int32_t from) {
  const double slopeNoise =
      slopeSpread(std::max(part.residualSigma, m.sigmaAt(from)), m.scales.window);
  const double allowance = m.tuning.slopeSigmas * slopeNoise;
  return -part.slope <= m.steepestFibreSlope() + allowance && part.slope <= allowance;
}

bool backscatterResumes(const TraceModel& m, const Candidate& c, const Line& before) {
  const double clear = m.floor.level + m.tuning.resumeMargins * m.floorMargin();
  const std::int32_t windows = std::max(1, wholeSamples(m.tuning.resumeWindows));
  for (std::int32_t k = 0; k < windows; ++k) {
    const std::int32_t from = c.zoneEnd + 1 + k * m.scales.window;
    const Line part = m.fitter.fit(from, from + m.scales.window - 1);
    if (part.count < m.scales.window) return false;
    const bool clearOfFloor = part.mean > clear;
    const bool smallDrop = before.at(part.mid) - part.mean < m.scales.endThresholdDb;
    if (fibreSlopeAt(m, part, from) && clearOfFloor && smallDrop) return true;
  }
  return false;
}

// A fibre cut short falls from its backscatter straight into the noise
// floor, far faster than a pulse can smear it: within this many samples.
constexpr std::int32_t breakSamples = 2;

// A fall is measured in this many windows after an event's zone.
constexpr std::int32_t settleWindows = 2;

// The first sample in [from, to) where the trace drops within breakSamples
// from at least the end threshold above the noise floor's margin into it and
// stays there (its window mean too); -1 when there is none.
std::int32_t sharpFallInto(const TraceModel& m, std::int32_t from, std::int32_t to) {
  const double floorTop = m.floor.level + m.floorMargin();
  const double fibreAbove = floorTop + m.scales.endThresholdDb;
  const std::int32_t last = std::min(to, m.n - m.scales.window);
  for (std::int32_t j = std::max(from, breakSamples); j < last; ++j) {
    const double level = m.levels[static_cast<std::size_t>(j)];
    const double earlier = m.levels[static_cast<std::size_t>(j - breakSamples)];
    if (level >= floorTop || earlier < fibreAbove) continue;
    if (m.fitter.fitLevel(j, j + m.scales.window - 1).mean < floorTop) return j;
  }
  return -1;
}

// The fibre goes on past the event to a break: the trace after its zone
// stays on the backscatter line before it (dropped by less than the end
// threshold) for at least a pulse length, up to a sharp fall into the noise
// floor within the reach of the tail windows. That fall ends the fibre, not
// the event (a fit window's reach would otherwise end it early at the last
// event before the fall).
bool fibreRunsToABreak(const TraceModel& m, const Candidate& c, const Line& before,
                       std::int32_t reach) {
  const std::int32_t from = c.zoneEnd + 1;
  const std::int32_t fall = sharpFallInto(m, from + m.scales.pulse, from + reach);
  if (fall < 0) return false;
  const Line fibre = m.fitter.fit(from, fall - breakSamples);
  return fibre.count >= m.scales.pulse &&
         before.at(fibre.mid) - fibre.mean < m.scales.endThresholdDb;
}

// The instrument that stored an end threshold ends the fibre at the first
// loss that reaches it, though backscatter resumes after it: the drop below
// the line before the event, in the window after its zone or, when the
// event's fall outlasts its zone, in the window after that one. The window
// and the one after it lie clear of the noise floor: a window reaching into
// a fall to the noise measures no loss (a small splice just before a break
// does not end the fibre; the break does). Steps only: after a strong
// reflection the receiver's recovery lies below the backscatter for windows,
// which is no loss.
bool dropReachesStatedThreshold(const TraceModel& m, const Candidate& c, const Line& before) {
  if (!m.scales.endThresholdStated || c.type != EventType::nonReflect) return false;
  const double clear = m.floor.level + m.tuning.resumeMargins * m.floorMargin();
  const std::int32_t w = m.scales.window;
  for (std::int32_t k = 0; k < settleWindows; ++k) {
    const std::int32_t from = c.zoneEnd + 1 + k * w;
    const Line after = m.fitter.fitLevel(from, from + w - 1);
    const Line next = m.fitter.fitLevel(from + w, from + 2 * w - 1);
    if (next.count < w) return false;
    if (after.mean > clear && next.mean > clear &&
        before.at(after.mid) - after.mean >= m.scales.endThresholdDb)
      return true;
  }
  return false;
}

}  // namespace

// The fibre ends at an event after which the trace lies in the noise, has
// dropped by the end threshold, or decays far faster than any fibre (the
// receiver's recovery after the last reflection).
bool endsFibre(const TraceModel& m, const Candidate& c, const Line& before) {
  const Line near = m.fitter.fit(c.zoneEnd + 1, c.zoneEnd + m.scales.window);
  if (near.mean < m.floor.level + m.floorMargin()) return true;
  if (dropReachesStatedThreshold(m, c, before)) return true;
  if (backscatterResumes(m, c, before)) return false;
  // Tail windows long enough to tell a fibre's slope from a steeper one
  // through the noise after the event.
  const double steepest = m.steepestFibreSlope();
  const double sigma = std::max(near.residualSigma, m.sigmaAt(c.pos));
  const double needed = std::cbrt(evenSpacingDivisor * sigma * sigma * m.tuning.slopeSigmas *
                                  m.tuning.slopeSigmas / (steepest * steepest));
  const std::int32_t w = std::clamp(static_cast<std::int32_t>(std::ceil(needed)), m.scales.window,
                                    std::max(m.scales.window, m.n / maxTailFraction));
  if (fibreRunsToABreak(m, c, before, (tailWindows + 1) * w)) return false;
  const Line far = m.fitter.fit(c.zoneEnd + tailWindows * w, c.zoneEnd + (tailWindows + 1) * w - 1);
  if (far.count < w) return false;
  if (far.mean < m.floor.level + m.floorMargin()) return true;
  // The drop below the backscatter line carried on past the event.
  const double drop = before.at(far.mid) - far.mean;
  if (drop >= m.scales.endThresholdDb) return true;
  if (drop < m.tuning.minEndDropDb) return false;
  // Every window of the tail falls faster than fibre does.
  for (std::int32_t k = 1; k <= tailWindows; ++k) {
    const Line part = m.fitter.fit(c.zoneEnd + k * w, c.zoneEnd + (k + 1) * w - 1);
    const double slopeNoise = slopeSpread(part.residualSigma, w);
    if (-part.slope <= steepest + m.tuning.slopeSigmas * slopeNoise) return false;
  }
  return true;
}

}  // namespace sift::adaptive_detail
