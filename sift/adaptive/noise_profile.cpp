// The noise profile: scales from the header, the noise along the trace and past its end.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sift/adaptive/adaptive_model.h"
#include "sift/adaptive/order_statistics.h"

namespace sift::adaptive_detail {

double median(std::vector<double>& values) {
  if (values.empty()) return 0.0;
  return kthSmallest(values, values.size() / 2);
}

// The distances of values from their median, in place.
void deviationsFromMedian(std::vector<double>& values) {
  const double centre = median(values);
  for (double& value : values) value = std::abs(value - centre);
}

namespace {

// The two spreads below, computed in place (the values are overwritten by
// their deviations): the noise profile's scratch values are not needed
// afterwards, so they are not copied.
double robustSigmaInPlace(std::vector<double>& values) {
  deviationsFromMedian(values);
  return madToSigma * median(values);
}

// Spread of values from a low quantile of the deviations from their median,
// so that events filling up to half of them leave it unchanged.
double lowQuantileSigmaInPlace(std::vector<double>& values) {
  deviationsFromMedian(values);
  const auto at = static_cast<std::size_t>(static_cast<double>(values.size()) * lowQuantile);
  return kthSmallest(values, at) / lowQuantileOfNormal;
}

}  // namespace

// Robust spread of values: MAD scaled to a standard deviation.
double robustSigma(std::vector<double> values) { return robustSigmaInPlace(values); }

// The spread of the slope fitted over `width` evenly spaced samples whose
// noise is `sigma`.
double slopeSpread(double sigma, double width) {
  return sigma * std::sqrt(evenSpacingDivisor / (width * width * width));
}

// A count of samples from a tuned multiple of a scale.
std::int32_t wholeSamples(double samples) {
  return static_cast<std::int32_t>(std::lround(samples));
}

BlockRange blockRange(std::int32_t b, std::int32_t block, std::int32_t n, std::int32_t fibreEnd) {
  BlockRange range{b, std::min(n, b + block)};
  if (b < fibreEnd && fibreEnd < range.to) {
    range.to = fibreEnd;
    range.from = std::max(0, std::min(b, fibreEnd - block / 2));
  }
  return range;
}

std::int32_t lastSampleAbove(const LineFitter& fitter, double above, std::int32_t window) {
  std::int32_t run = 0;
  for (std::int32_t i = fitter.size() - 1; i >= 0; --i) {
    const Line line = fitter.fitLevel(i - window / 2, i + window / 2);
    run = line.mean > above ? run + 1 : 0;
    if (run >= window) return i + window - 1;
  }
  return 0;
}

namespace {

// Room for the values of one noise block of `block` samples (a block may
// reach back into the one before it by half a block), so that the scratch
// values of the blocks are placed once, never grown and copied.
std::size_t scratchSize(std::int32_t block, std::int32_t n) {
  return static_cast<std::size_t>(std::max(0, std::min(n, block + block / 2 + 1)));
}

Scales deriveScales(const AdaptiveTrace& trace, const AdaptiveTuning& tuning) {
  Scales scales;
  scales.lossThresholdDb = tuning.lossThresholdDb;
  scales.endThresholdDb = tuning.endThresholdDb;
  const formats::AcquisitionExtras& extras = trace.extras;
  const double ior = extras.groupIndex > 0 ? extras.groupIndex / formats::groupIndexScale
                                           : defaultIndexOfRefraction;
  const double pulseM =
      extras.pulseWidthNs * secondsPerNs * formats::metresPerSecond / ior / roundTrip;
  const auto n = static_cast<std::int32_t>(trace.levels.size());
  scales.pulse =
      static_cast<std::int32_t>(std::clamp(std::round(pulseM / trace.resolutionM), 1.0,
                                           static_cast<double>(std::max(1, n / maxPulseShare))));
  scales.window =
      std::min(std::clamp(wholeSamples(tuning.windowPulses * scales.pulse), minWindow, maxWindow),
               std::max(minShortTraceWindow, n / maxWindowShare));
  scales.block = std::max(noiseBlockWindows * scales.window, minNoiseBlock);
  scales.section = std::max(1, wholeSamples(tuning.sectionWindows * scales.window));
  if (extras.lossThresholdDb > 0.0) scales.lossThresholdDb = extras.lossThresholdDb;
  if (extras.endThresholdDb > 0.0 && extras.endThresholdDb <= largestEndThresholdDb) {
    scales.endThresholdDb = extras.endThresholdDb;
    scales.endThresholdStated = true;
  }
  if (extras.backscatterDb < 0.0) scales.backscatterDb = extras.backscatterDb;
  if (extras.pulseWidthNs > 0) scales.pulseNs = extras.pulseWidthNs;
  return scales;
}

// Noise of the trace per block, from differences one pulse length apart
// (neighbouring samples of an oversampled trace share their noise); each
// difference carries the noise of two samples.
std::vector<double> blockNoise(const AdaptiveLevels& levels, const Scales& scales,
                               std::int32_t fibreEnd) {
  const auto n = static_cast<std::int32_t>(levels.size());
  std::vector<double> sigma;
  std::vector<double> differences;
  differences.reserve(scratchSize(scales.block, n));
  for (std::int32_t b = 0; b < n; b += scales.block) {
    differences.clear();
    const BlockRange range = blockRange(b, scales.block, n - scales.pulse, fibreEnd);
    for (std::int32_t i = range.from; i < range.to; ++i)
      differences.push_back(levels[i + scales.pulse] - levels[i]);
    const double sd =
        differences.size() >= minSpreadValues ? robustSigmaInPlace(differences) / std::sqrt(2.0)
                                          : 0.0;
    sigma.push_back(std::max(sd, quantisationSigmaDb));
  }
  return sigma;
}

// The noise past the end, from the means of window-long chunks of the tail:
// single samples of a noise floor in dB spread too widely to compare with.
Floor measureFloor(const AdaptiveLevels& levels, const Scales& scales) {
  const auto n = static_cast<std::int32_t>(levels.size());
  const std::int32_t count = std::min(
      n, std::max(floorChunks * scales.window, static_cast<std::int32_t>(n * tailFraction)));
  std::vector<double> means;
  for (std::int32_t a = n - count; a + scales.window <= n; a += scales.window) {
    double sum = 0.0;
    for (std::int32_t i = a; i < a + scales.window; ++i) sum += levels[i];
    means.push_back(sum / scales.window);
  }
  Floor f;
  f.from = n - count;
  if (means.empty()) return f;
  f.sigma = std::max(robustSigma(means), quantisationSigmaDb);
  f.level = median(means);
  return f;
}

}  // namespace

// The spread of means of `width` samples per noise block, from second
// differences of three consecutive means: a straight trace gives none, so
// what is left is the trace's noise at that width, correlated ripple
// included (it does not average down as white noise does). The last block
// reaches back far enough for a spread.
std::vector<double> blockMeanSpread(const LineFitter& fitter, std::int32_t width,
                                    std::int32_t block, std::int32_t fibreEnd) {
  const std::int32_t n = fitter.size();
  const std::int32_t stride = std::max(1, width / meanStrideShare);
  const std::int32_t fewest = 3 * width + minSpreadValues * stride;
  std::vector<double> spread;
  std::vector<double> values;
  values.reserve(scratchSize(block + fewest, n) / static_cast<std::size_t>(stride) + 1);
  for (std::int32_t b = 0; b < n; b += block) {
    const BlockRange range = blockRange(b, block, n, fibreEnd);
    const std::int32_t end = range.to;
    const std::int32_t from = std::max(0, std::min(range.from, end - fewest));
    values.clear();
    for (std::int32_t a = from; a + 3 * width <= end; a += stride) {
      const double first = fitter.fitLevel(a, a + width - 1).mean;
      const double second = fitter.fitLevel(a + width, a + 2 * width - 1).mean;
      const double third = fitter.fitLevel(a + 2 * width, a + 3 * width - 1).mean;
      values.push_back((first - second) - (second - third));
    }
    const double sigma = values.size() >= minSpreadValues
                             ? lowQuantileSigmaInPlace(values) / secondDifferenceSpread
                             : std::numeric_limits<double>::infinity();
    spread.push_back(sigma);
  }
  return spread;
}

namespace {

// Step widths from the finest (a share of a pulse, a few samples at least)
// doubling up to below the fit window. The mean of stationary noise over twice the
// samples never spreads more than over once as many (it is the average of
// two such means), so a spread that grows with the width is events or the
// trace's curvature, not noise: each width keeps the smallest spread
// measured at it or any finer width, then the floor of the quantised samples.
std::vector<StepScale> measureStepScales(const LineFitter& fitter, const Scales& scales,
                                         const AdaptiveTuning& tuning, std::int32_t fibreEnd) {
  std::vector<StepScale> out;
  std::int32_t width = std::max(minStepWidth, wholeSamples(tuning.finestStepPulses * scales.pulse));
  for (; width < scales.window; width *= 2) out.push_back({width, {}});
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k].noise = blockMeanSpread(fitter, out[k].width, scales.block, fibreEnd);
    if (k > 0)
      for (std::size_t b = 0; b < out[k].noise.size(); ++b)
        out[k].noise[b] = std::min(out[k].noise[b], out[k - 1].noise[b]);
  }
  for (StepScale& s : out) {
    const double floor = quantisationSigmaDb / std::sqrt(static_cast<double>(s.width));
    for (double& v : s.noise) v = stepFromMeanNoise * (std::isfinite(v) ? std::max(v, floor) : 0.0);
  }
  return out;
}

}  // namespace

// Robust spread of measure(i) per noise block, no less than `floor`, taken
// at every `stride`-th sample of the block.
template <class Measure>
std::vector<double> TraceModel::blockSpread(Measure measure, double floor,
                                            std::int32_t stride) const {
  std::vector<double> spread;
  std::vector<double> values;
  values.reserve(scratchSize(scales.block, n));
  for (std::int32_t b = 0; b < n; b += scales.block) {
    values.clear();
    const BlockRange range = blockRange(b, scales.block, n, fibreEnd);
    for (std::int32_t i = range.from; i < range.to; i += stride) values.push_back(measure(i));
    const double sigma = values.size() >= minSpreadValues ? lowQuantileSigmaInPlace(values) : 0.0;
    spread.push_back(std::max(sigma, floor));
  }
  return spread;
}

void TraceModel::measureEverySample() {
  const auto reach = static_cast<std::size_t>(
      std::min(n, fibreEnd + searchPastFibreWindows * scales.window));
  runtime::expectBulkUse((static_cast<std::size_t>(n) + reach) * sizeof(double));
  windowSteps_.reserve(static_cast<std::size_t>(n));
  fibreSlopes_.reserve(reach);
  for (std::int32_t i = 0; i < n; ++i) windowSteps_.push_back(measureStep(i));
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(reach); ++i)
    fibreSlopes_.push_back(measureFibreSlope(i));
}

TraceModel::TraceModel(const AdaptiveTrace& trace, const AdaptiveTuning& tuning)
    : trace(trace),
      tuning(tuning),
      levels(trace.levels),
      n(static_cast<std::int32_t>(levels.size())),
      scales(deriveScales(trace, tuning)),
      fitter(levels),
      floor(measureFloor(levels, scales)),
      fibreEnd(std::max(0, lastSampleAbove(fitter, floor.level + floorMargin(), scales.window) -
                               scales.window)),
      noise_(blockNoise(levels, scales, fibreEnd)) {
  measureEverySample();
  excessNoise_ = blockSpread([this](std::int32_t i) { return excessAt(i); }, quantisationSigmaDb);
  stepScales_ = measureStepScales(fitter, scales, tuning, fibreEnd);
  stepScales_.push_back(
      {scales.window,
       blockSpread([this](std::int32_t i) { return stepAt(i); }, quantisationSigmaDb)});
  localSteps = localStepScale(fitter, scales, tuning, fibreEnd);
  if (tuning.steepPruneSigmas > 0.0) {
    transition = std::max(minStepWidth, wholeSamples(tuning.transitionPulses * scales.pulse));
    // Its spread is no less than quantised samples alone give the short
    // line's slope; the slope over a transition length changes little from
    // one sample to the next, so every half of that length is sampled.
    transitionNoise_ = blockSpread([this](std::int32_t i) { return transitionAt(i); },
                                   slopeSpread(quantisationSigmaDb, transition),
                                   std::max(1, transition / 2));
  }
}

}  // namespace sift::adaptive_detail
