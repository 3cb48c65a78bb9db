// Close steps: on a quiet trace, steps of a tenth of a dB a few pulse lengths
// apart run together at the widths the step search uses (a run of samples
// above the threshold spans both, and the wider lines hold both). Between
// means of about a pulse length on either side of the pulse, each step is a
// local maximum of its own, placed where its transition fills the pulse.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "runtime/bulk_memory.h"
#include "sift/adaptive/adaptive_model.h"

namespace sift::adaptive_detail {

StepScale localStepScale(const LineFitter& fitter, const Scales& scales,
                         const AdaptiveTuning& tuning, std::int32_t fibreEnd) {
  StepScale scale;
  if (tuning.localStepPulses <= 0.0) return scale;
  scale.width = std::max(minStepWidth, wholeSamples(tuning.localStepPulses * scales.pulse));
  scale.noise = blockMeanSpread(fitter, scale.width, scales.block, fibreEnd);
  // The mean of twice the samples never spreads more than the mean of once
  // as many (it is the average of two), so each finer width caps the spread:
  // what grows with the width is the trace's curvature and its events.
  const std::int32_t finest =
      std::max(minStepWidth, wholeSamples(tuning.finestNoisePulses * scales.pulse));
  for (std::int32_t w = scale.width / 2; w >= finest; w /= 2) {
    const std::vector<double> spread = blockMeanSpread(fitter, w, scales.block, fibreEnd);
    for (std::size_t b = 0; b < scale.noise.size() && b < spread.size(); ++b)
      scale.noise[b] = std::min(scale.noise[b], spread[b]);
  }
  const double floor = quantisationSigmaDb / std::sqrt(static_cast<double>(scale.width));
  for (double& v : scale.noise)
    v = stepFromMeanNoise * (std::isfinite(v) ? std::max(v, floor) : 0.0);
  return scale;
}

namespace {

// Whether sample i lies within a reflection's reach (its rise a pulse and a
// width before, its zone and a fit window after: the means beside a pulse on
// the reflection's tail would tilt with it).
bool nearReflection(const TraceModel& m, const std::vector<Candidate>& peaks, std::size_t& p,
                    std::int32_t i, std::int32_t w) {
  const std::int32_t after = std::max(w, m.scales.window);
  while (p < peaks.size() && peaks[p].zoneEnd + after < i) ++p;
  return p < peaks.size() && i >= peaks[p].pos - m.scales.pulse - w &&
         i <= peaks[p].zoneEnd + after;
}

// Samples per block of the largest step sizes kept for the local-maximum test.
constexpr std::int32_t sizeBlock = 64;

// The largest |step| of each aligned block of sizeBlock samples (a NaN,
// larger than nothing and smaller than nothing, is left out).
std::vector<double> blockLargest(const runtime::BulkVector<double>& steps) {
  std::vector<double> largest;
  largest.reserve(steps.size() / sizeBlock + 1);
  for (std::size_t from = 0; from < steps.size(); from += sizeBlock) {
    const std::size_t to = std::min(steps.size(), from + sizeBlock);
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t j = from; j < to; ++j) {
      const double size = std::abs(steps[j]);
      top = size > top ? size : top;
    }
    largest.push_back(top);
  }
  return largest;
}

// Whether some |steps[j]| for j in [a, b] reaches v (or passes it, when
// `orEqual` is false): whole aligned blocks inside the range by their
// largest size, the samples at its ends one at a time.
bool anyReaches(const runtime::BulkVector<double>& steps, const std::vector<double>& largest,
                std::int32_t a, std::int32_t b, double v, bool orEqual) {
  const auto reaches = [&](double size) { return orEqual ? size >= v : size > v; };
  for (std::int32_t j = a; j <= b;) {
    if (j % sizeBlock == 0 && j + sizeBlock - 1 <= b) {
      if (reaches(largest[static_cast<std::size_t>(j / sizeBlock)])) return true;
      j += sizeBlock;
      continue;
    }
    if (reaches(std::abs(steps[static_cast<std::size_t>(j)]))) return true;
    ++j;
  }
  return false;
}

// Whether |steps[k]| is the first largest within a pulse length either side
// (its immediate neighbours tested first: most samples fail there).
bool localMaximum(const runtime::BulkVector<double>& steps, const std::vector<double>& largest,
                  std::int32_t k, std::int32_t reach) {
  const double v = std::abs(steps[static_cast<std::size_t>(k)]);
  const auto size = static_cast<std::int32_t>(steps.size());
  if ((k > 0 && std::abs(steps[static_cast<std::size_t>(k) - 1]) >= v) ||
      (k + 1 < size && std::abs(steps[static_cast<std::size_t>(k) + 1]) > v))
    return false;
  return !anyReaches(steps, largest, std::max(0, k - reach), k - 1, v, true) &&
         !anyReaches(steps, largest, k + 1, std::min(size - 1, k + reach), v, false);
}

}  // namespace

void findLocalSteps(const TraceModel& m, std::int32_t from, std::int32_t to,
                    const std::vector<Candidate>& peaks, std::vector<Candidate>& out) {
  const StepScale& scale = m.localSteps;
  const std::int32_t w = scale.width;
  if (w <= 0) return;
  const std::int32_t first = from + w;
  if (to <= first) return;
  // The step at every sample lives in bulk memory, like the line sums.
  const auto count = static_cast<std::size_t>(to - first);
  runtime::expectBulkUse(count * sizeof(double));
  runtime::BulkVector<double> steps;
  steps.reserve(count);
  for (std::int32_t i = first; i < to; ++i) steps.push_back(m.stepAt(i, w));
  const std::vector<double> largest = blockLargest(steps);
  std::size_t p = 0;
  for (std::int32_t i = first; i < to; ++i) {
    const std::int32_t k = i - first;
    const double step = steps[static_cast<std::size_t>(k)];
    const double threshold =
        std::max(m.tuning.candidateLossFraction * m.scales.lossThresholdDb,
                 m.tuning.localStepSigmas * m.stepSigmaAt(scale, i));
    if (std::abs(step) <= threshold || nearReflection(m, peaks, p, i, w) ||
        !localMaximum(steps, largest, k, m.scales.pulse))
      continue;
    // A sharp step is flat while the pulse ahead covers the drop; its last
    // sample at full height is where the trace leaves the line before (a
    // step spread over its pulse peaks there instead).
    const double full = m.tuning.localPlateau * std::abs(step);
    const auto last = static_cast<std::int32_t>(steps.size()) - 1;
    std::int32_t at = k;
    const std::int32_t plateauEnd = std::min(last, k + m.scales.pulse);
    while (at < plateauEnd) {
      const std::int32_t next = at + 1;
      if (std::abs(steps[static_cast<std::size_t>(next)]) < full) break;
      at = next;
    }
    Candidate c;
    c.type = EventType::nonReflect;
    c.pos = first + at;
    c.peak = c.pos;
    c.zoneEnd = std::min(m.n - 1, c.pos + m.scales.pulse + 1);
    c.strength = step;
    c.significance = std::abs(step) / threshold;
    c.width = w;
    out.push_back(c);
  }
}

}  // namespace sift::adaptive_detail
