// The knee fit: where a non-reflective step starts, from a least-squares
// model of line, ramp and line.
#include <algorithm>
#include <limits>
#include <vector>

#include "sift/adaptive/adaptive_model.h"

namespace sift::adaptive_detail {

namespace {

// The squared residuals of the model around knee t: the line fitted over
// `width` samples before t, a straight ramp of `ramp` samples from that line
// at t to the line fitted over `width` samples after the ramp, then that line.
double kneeResidual(const TraceModel& m, std::int32_t t, std::int32_t ramp, std::int32_t width) {
  const Line before = m.fitter.fit(t - width, t - 1);
  const Line after = m.fitter.fit(t + ramp + 1, t + ramp + width);
  const double from = before.at(t);
  const double to = after.at(t + ramp);
  const double sum = before.residualSigma * before.residualSigma * before.count +
                     after.residualSigma * after.residualSigma * after.count;
  return sum + m.fitter.squaredDistances(t, t + ramp, from, (to - from) / ramp);
}

}  // namespace

// Each step between two other events moves to the knee that fits the trace
// best within a couple of pulse lengths of where the search placed it, its
// lines kept clear of the events beside it.
void placeKnees(const TraceModel& m, std::vector<Candidate>& events) {
  const std::int32_t longest = std::max(1, wholeSamples(m.tuning.kneeRampPulses * m.scales.pulse));
  const std::int32_t reach = wholeSamples(m.tuning.kneeReachPulses * m.scales.pulse) + reachSlackSamples;
  for (std::size_t k = 1; k + 1 < events.size(); ++k) {
    Candidate& c = events[k];
    if (c.type != EventType::nonReflect || c.atTransition) continue;
    const std::int32_t previous = events[k - 1].zoneEnd + 1;
    const std::int32_t next = events[k + 1].pos - 1;
    double best = std::numeric_limits<double>::infinity();
    std::int32_t knee = c.pos;
    std::int32_t kneeRamp = 1;
    // Ramps from a sharp step up to the longest, each half the one before.
    for (std::int32_t ramp = longest; ramp >= 1; ramp /= 2) {
      const std::int32_t from = std::max(previous + minKneeLine, c.pos - reach);
      const std::int32_t to = std::min(next - ramp - minKneeLine, c.pos + reach);
      for (std::int32_t t = from; t <= to; ++t) {
        const std::int32_t width = std::min({m.scales.window, t - previous, next - t - ramp});
        const double residual = kneeResidual(m, t, ramp, width) / (2 * width + ramp + 1);
        if (residual < best) {
          best = residual;
          knee = t;
          kneeRamp = ramp;
        }
      }
      if (ramp == 1) break;
    }
    // The event lies at the knee: the last sample on the line before.
    c.pos = knee;
    c.peak = knee;
    c.zoneEnd = std::min(m.n - 1, std::max(c.zoneEnd, knee + kneeRamp + 1));
  }
}

}  // namespace sift::adaptive_detail
