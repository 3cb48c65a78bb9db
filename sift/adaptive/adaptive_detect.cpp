// The adaptive detector: scales from the trace, events from line fits.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <optional>

#include "formats/units.h"
#include "sift/adaptive/adaptive.h"

namespace sift {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Median absolute deviation -> standard deviation for normal noise.
constexpr double madToSigma = 1.4826;
// The 30 % quantile of |x| for x normal with unit spread.
constexpr double lowQuantile = 0.3;
constexpr double lowQuantileOfNormal = 0.3853;
// Smallest noise the detector assumes: the 0.001 dB sample quantisation.
constexpr double quantisationSigmaDb = 0.0005;
// Fewer values than this give no spread (the floor above stands in).
constexpr int minSpreadValues = 8;
// Evenly spaced points m: their squared distances from the centre sum to
// m (m^2 - 1) / 12, which sets the spread of a fitted slope.
constexpr double evenSpacingDivisor = 12.0;

// The pulse travels out and back: one pulse width in time covers half its
// length of fibre.
constexpr double roundTrip = 2.0;
constexpr double secondsPerNs = 1e-9;
// Index of refraction when the header stores no group index.
constexpr double defaultIndexOfRefraction = 1.5;
// A pulse longer than this share (1/n) of the trace says no more than the trace.
constexpr std::int32_t maxPulseShare = 4;

// Detection in multiples of the local noise.
// The foot of a rise is where it is this fraction of the way to the threshold.
// Smallest reflection height and step reported, whatever the noise.
// End thresholds above this are not end tests but "none" markers.
constexpr double largestEndThresholdDb = 30.0;
constexpr double defaultBackscatterDb = -80.0;
// The level past the fibre end counts as noise within this many sigmas.
// Fit windows: this many pulse lengths, within these bounds (samples).
constexpr std::int32_t minWindow = 16;
constexpr std::int32_t maxWindow = 4000;
// On a short trace a window spans at most this share (1/n) of it, but no
// fewer samples than a line fit needs to say anything.
constexpr std::int32_t maxWindowShare = 8;
constexpr std::int32_t minShortTraceWindow = 4;
// Loss fits reach at most this many windows along a section.
// Long section fits reduce a step's noise by at most this factor.
constexpr double strongestNoiseReduction = 0.25;
// Section fits need this many samples beyond their pulse lengths.
constexpr std::int32_t sectionExtraSamples = 2;
// The fewest samples a line is drawn through.
constexpr std::int32_t lineSamples = 2;
// Step candidates are kept from this fraction of the loss threshold on: the
// section fits measure each one again before it is reported.
// Step values within this fraction of the largest form its plateau.
constexpr double stepPlateau = 0.95;
// A reflection's zone reaches at most this far past its top.
constexpr std::int32_t zoneLimitPulses = 8;
constexpr std::int32_t zoneLimitWindows = 4;
// Section fits shorter than this many pulse lengths are not trusted.
constexpr std::int32_t minSectionPulses = 2;
// A step must stand this many times clear of its fits' noise.
// Noise blocks: this many fit windows, and no fewer samples than the minimum.
constexpr std::int32_t noiseBlockWindows = 8;
constexpr std::int32_t minNoiseBlock = 64;
// The tail holds at least this many windows.
constexpr std::int32_t floorChunks = 8;
// The tail of the trace taken as the noise past the end (fraction).
constexpr double tailFraction = 0.03;
// The launch peak lies within this many dB of the highest early level, which
// is looked for over this many pulse lengths or this share (1/n) of the
// trace, whichever is longer.
constexpr double launchMarginDb = 3.0;
constexpr std::int32_t launchSearchPulses = 20;
constexpr std::int32_t launchSearchShare = 50;
// The launch zone ends at the first window whose slope is within this many
// sigmas of fibre (a looser test than the end's: the launch tail is steep).
constexpr double launchSlopeSigmas = 3.0;
// The fibre's level near the end is fitted over a pulse length, and at least
// this many samples.
constexpr std::int32_t minLevelFitSpan = 4;
// A reflection's foot lies within this many pulse lengths before the sample
// that cleared the threshold, its top within this many after; both reach a
// couple of samples further for pulses of one or two samples.
constexpr std::int32_t footReachPulses = 2;
constexpr std::int32_t topReachPulses = 3;
constexpr std::int32_t reachSlackSamples = 2;
// Its zone ends once the trace is back within this fraction of the threshold
// above the line before it.
constexpr double zoneReturnFraction = 0.5;
// A rise is a reflection when the trace falls back below this fraction of
// its height (a rise that stays up is a gainer); the level it settles at is
// fitted over this share (1/n) of a window.
constexpr double fallenFraction = 0.5;
constexpr std::int32_t settledWindowShare = 2;
// Fibre attenuation steeper than this (dB/km) is a launch or receiver tail.
// A decaying tail ends the fibre once it lies this far below the backscatter.
// The tail is followed over this many windows after the event's zone.
constexpr std::int32_t tailWindows = 3;
// A tail window spans at most this fraction (1/n) of the trace.
constexpr std::int32_t maxTailFraction = 20;

// Reflectance from a reflection's height above the backscatter: dB are ten
// times a decimal logarithm, and the height is a one-way figure (half the
// round trip's dB). The smallest power ratio keeps a zero height finite.
constexpr double decibelsPerDecade = 10.0;
constexpr double decimalBase = 10.0;
constexpr double oneWayDbPerDecade = 5.0;
constexpr double smallestPowerRatio = 1e-12;

// The first highest sample of ranges whose both ends only move forward, in
// constant time per sample over the whole search (a trace of n samples costs
// O(n), whatever the pulse length).
class SlidingTop {
 public:
  explicit SlidingTop(const std::vector<double>& levels) : levels_(levels) {}
  // The first index of the highest level in [from, to]; `from` and `to` never
  // decrease between calls, and from <= to.
  std::int32_t highest(std::int32_t from, std::int32_t to) {
    for (; next_ <= to; ++next_) {
      while (!candidates_.empty() && levels_[candidates_.back()] < levels_[next_])
        candidates_.pop_back();
      candidates_.push_back(next_);
    }
    while (candidates_.front() < from) candidates_.pop_front();
    return candidates_.front();
  }

 private:
  const std::vector<double>& levels_;
  std::deque<std::int32_t> candidates_;
  std::int32_t next_ = 0;
};

struct Line {
  double slope = 0.0;
  double mid = 0.0;   // x of the window centre
  double mean = 0.0;  // fitted value at mid
  double residualSigma = 0.0;
  std::int32_t count = 0;  // samples fitted
  [[nodiscard]] double at(double x) const { return mean + slope * (x - mid); }
};

// Least-squares lines over any window in constant time, from prefix sums.
class LineFitter {
 public:
  explicit LineFitter(const std::vector<double>& y)
      : s1_(y.size() + 1), sxy_(y.size() + 1), syy_(y.size() + 1) {
    for (std::size_t i = 0; i < y.size(); ++i) {
      s1_[i + 1] = s1_[i] + y[i];
      sxy_[i + 1] = sxy_[i] + static_cast<double>(i) * y[i];
      syy_[i + 1] = syy_[i] + y[i] * y[i];
    }
  }
  [[nodiscard]] std::int32_t size() const { return static_cast<std::int32_t>(s1_.size()) - 1; }

  // The line through y[a] .. y[b]; clipped to the trace; a single point gives a flat line.
  [[nodiscard]] Line fit(std::int32_t a, std::int32_t b) const {
    a = std::max(a, 0);
    b = std::min(b, size() - 1);
    Line line;
    if (b < a) return line;
    line.count = b - a + 1;
    const double m = line.count;
    const double sy = s1_[b + 1] - s1_[a];
    line.mid = std::midpoint(static_cast<double>(a), static_cast<double>(b));
    line.mean = sy / m;
    if (b == a) return line;
    const double sxx = m * (m * m - 1.0) / evenSpacingDivisor;
    const double sxy = (sxy_[b + 1] - sxy_[a]) - line.mid * sy;
    line.slope = sxy / sxx;
    const double ss = (syy_[b + 1] - syy_[a]) - m * line.mean * line.mean - line.slope * sxy;
    line.residualSigma = std::sqrt(std::max(ss, 0.0) / m);
    return line;
  }

 private:
  std::vector<double> s1_;
  std::vector<double> sxy_;
  std::vector<double> syy_;
};

double median(std::vector<double>& values) {
  if (values.empty()) return 0.0;
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

// The distances of values from their median, in place.
void deviationsFromMedian(std::vector<double>& values) {
  const double centre = median(values);
  for (double& value : values) value = std::abs(value - centre);
}

// Robust spread of values: MAD scaled to a standard deviation.
double robustSigma(std::vector<double> values) {
  deviationsFromMedian(values);
  return madToSigma * median(values);
}

// Spread of values from a low quantile of the deviations from their median,
// so that events filling up to half of them leave it unchanged.
double lowQuantileSigma(std::vector<double> values) {
  deviationsFromMedian(values);
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() * lowQuantile);
  std::nth_element(values.begin(), at, values.end());
  return *at / lowQuantileOfNormal;
}

// The spread of the slope fitted over `width` evenly spaced samples whose
// noise is `sigma`.
double slopeSpread(double sigma, double width) {
  return sigma * std::sqrt(evenSpacingDivisor / (width * width * width));
}

// A count of samples from a tuned multiple of a scale.
std::int32_t wholeSamples(double samples) {
  return static_cast<std::int32_t>(std::lround(samples));
}

struct Scales {
  std::int32_t pulse = 1;   // samples covered by the pulse
  std::int32_t window = 0;  // fit window, samples
  std::int32_t block = 0;   // noise block, samples
  std::int32_t section = 0;  // longest section fit, samples
  double lossThresholdDb = 0.0;
  double endThresholdDb = 0.0;
  double backscatterDb = defaultBackscatterDb;
  double pulseNs = 1.0;
};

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
  scales.window = std::min(std::clamp(wholeSamples(tuning.windowPulses * scales.pulse), minWindow, maxWindow),
                           std::max(minShortTraceWindow, n / maxWindowShare));
  scales.block = std::max(noiseBlockWindows * scales.window, minNoiseBlock);
  scales.section = std::max(1, wholeSamples(tuning.sectionWindows * scales.window));
  if (extras.lossThresholdDb > 0.0) scales.lossThresholdDb = extras.lossThresholdDb;
  if (extras.endThresholdDb > 0.0 && extras.endThresholdDb <= largestEndThresholdDb)
    scales.endThresholdDb = extras.endThresholdDb;
  if (extras.backscatterDb < 0.0) scales.backscatterDb = extras.backscatterDb;
  if (extras.pulseWidthNs > 0) scales.pulseNs = extras.pulseWidthNs;
  return scales;
}

// Reflectance of a reflection `heightDb` above the backscatter.
double reflectanceOf(double heightDb, const Scales& scales) {
  return scales.backscatterDb + decibelsPerDecade * std::log10(scales.pulseNs) +
         decibelsPerDecade *
             std::log10(std::max(std::pow(decimalBase, heightDb / oneWayDbPerDecade) - 1.0,
                                 smallestPowerRatio));
}

// Noise of the trace per block, from differences one pulse length apart
// (neighbouring samples of an oversampled trace share their noise); each
// difference carries the noise of two samples.
std::vector<double> blockNoise(const std::vector<double>& levels, const Scales& scales) {
  const auto n = static_cast<std::int32_t>(levels.size());
  std::vector<double> sigma;
  std::vector<double> differences;
  for (std::int32_t b = 0; b < n; b += scales.block) {
    differences.clear();
    const std::int32_t end = std::min(n - scales.pulse, b + scales.block);
    for (std::int32_t i = b; i < end; ++i)
      differences.push_back(levels[i + scales.pulse] - levels[i]);
    const double sd =
        differences.size() >= minSpreadValues ? robustSigma(differences) / std::sqrt(2.0) : 0.0;
    sigma.push_back(std::max(sd, quantisationSigmaDb));
  }
  return sigma;
}

struct Floor {
  double level = 0.0;
  double sigma = 0.0;
};

// The noise past the end, from the means of window-long chunks of the tail:
// single samples of a noise floor in dB spread too widely to compare with.
Floor measureFloor(const std::vector<double>& levels, const Scales& scales) {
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
  if (means.empty()) return f;
  f.sigma = std::max(robustSigma(means), quantisationSigmaDb);
  f.level = median(means);
  return f;
}

class EventFinder {
 public:
  EventFinder(const AdaptiveTrace& trace, const AdaptiveTuning& tuning)
      : trace_(trace),
        tuning_(tuning),
        levels_(trace.levels),
        n_(static_cast<std::int32_t>(levels_.size())),
        scales_(deriveScales(trace, tuning)),
        fitter_(levels_),
        noise_(blockNoise(levels_, scales_)),
        floor_(measureFloor(levels_, scales_)) {
    excessNoise_ = blockSpread([this](std::int32_t i) { return excessAt(i); });
    stepNoise_ = blockSpread([this](std::int32_t i) { return stepAt(i); });
  }

  AdaptiveResult run();

 private:
  struct Candidate {
    EventType type = EventType::nonReflect;
    std::int32_t pos = 0;
    std::int32_t peak = 0;
    std::int32_t zoneEnd = 0;
    double strength = 0.0;  // step or height in dB
  };

  [[nodiscard]] double blockValue(const std::vector<double>& v, std::int32_t i) const {
    const auto b = static_cast<std::size_t>(std::clamp(i, 0, n_ - 1) / scales_.block);
    return v[std::min(b, v.size() - 1)];
  }
  [[nodiscard]] double sigmaAt(std::int32_t i) const { return blockValue(noise_, i); }
  // Spread of the reflection and step measures where the trace holds no event.
  [[nodiscard]] double excessSigmaAt(std::int32_t i) const { return blockValue(excessNoise_, i); }
  [[nodiscard]] double stepSigmaAt(std::int32_t i) const { return blockValue(stepNoise_, i); }
  // How far sample i stands above the backscatter line that ends a pulse before it.
  [[nodiscard]] double excessAt(std::int32_t i) const {
    return levels_[i] - lineBefore(i - scales_.pulse).at(i);
  }
  // The drop from the line before i to the line after i's pulse.
  [[nodiscard]] double stepAt(std::int32_t i) const {
    return lineBefore(i).at(i) - lineAfter(i).at(i);
  }
  // Robust spread of measure(i) per noise block.
  template <class Measure>
  std::vector<double> blockSpread(Measure measure) const {
    std::vector<double> spread;
    std::vector<double> values;
    for (std::int32_t b = 0; b < n_; b += scales_.block) {
      values.clear();
      const std::int32_t end = std::min(n_, b + scales_.block);
      for (std::int32_t i = b; i < end; ++i) values.push_back(measure(i));
      const double sigma = values.size() >= minSpreadValues ? lowQuantileSigma(values) : 0.0;
      spread.push_back(std::max(sigma, quantisationSigmaDb));
    }
    return spread;
  }
  // A section fit needs a few pulse lengths of fibre.
  [[nodiscard]] bool usable(const Line& line) const {
    return line.count >= minSectionPulses * scales_.pulse + sectionExtraSamples;
  }
  // The steepest fibre attenuation, in dB per sample.
  [[nodiscard]] double steepestFibreSlope() const {
    return tuning_.steepestFibreDbPerKm * trace_.resolutionM / formats::metresPerKilometre;
  }
  [[nodiscard]] double floorMargin() const {
    return std::max(tuning_.minFloorMarginDb, tuning_.floorSigmas * floor_.sigma);
  }
  // The backscatter line before i, kept clear of the pulse ahead of i.
  [[nodiscard]] Line lineBefore(std::int32_t i) const {
    return fitter_.fit(i - scales_.window, i - 1);
  }
  // The same line, starting no earlier than the sample after `zoneEnd`.
  [[nodiscard]] Line lineSince(std::int32_t zoneEnd, std::int32_t i) const {
    return fitter_.fit(std::max(zoneEnd + 1, i - scales_.window), i - 1);
  }
  // The fewest samples a line before a rise is drawn through.
  [[nodiscard]] std::int32_t shortestLine() const {
    return std::max(minShortTraceWindow, wholeSamples(tuning_.shortLineWindows * scales_.window));
  }
  [[nodiscard]] Line lineAfter(std::int32_t i) const {
    return fitter_.fit(i + scales_.pulse + 1, i + scales_.pulse + scales_.window);
  }

  std::int32_t findLaunchPeak() const;
  std::int32_t findLaunchEnd(std::int32_t peak) const;
  std::int32_t findLastFibreSample() const;
  [[nodiscard]] std::int32_t reflectionZoneEnd(std::int32_t top, const Line& base, double threshold,
                                               double height) const;
  void findPeaks(std::int32_t from, std::int32_t to, std::vector<Candidate>& out) const;
  void findSteps(std::int32_t from, std::int32_t to, const std::vector<Candidate>& peaks,
                 std::vector<Candidate>& out) const;
  [[nodiscard]] bool endsFibre(const Candidate& c, const Line& before) const;
  [[nodiscard]] bool fallsBack(std::int32_t top, const Line& base, double height) const;
  [[nodiscard]] bool backscatterResumes(const Candidate& c, const Line& before) const;
  [[nodiscard]] Line sectionBefore(const std::vector<Candidate>& events, std::size_t k) const;
  [[nodiscard]] Line sectionAfter(const std::vector<Candidate>& events, std::size_t k) const;
  void pruneSteps(std::vector<Candidate>& events) const;
  [[nodiscard]] double stepStrength(const std::vector<Candidate>& events, std::size_t k) const;
  void measure(std::vector<Candidate>& events, AdaptiveResult& r) const;

  const AdaptiveTrace& trace_;
  AdaptiveTuning tuning_;
  const std::vector<double>& levels_;
  std::int32_t n_;
  Scales scales_;
  LineFitter fitter_;
  std::vector<double> noise_;
  Floor floor_;
  std::vector<double> excessNoise_;
  std::vector<double> stepNoise_;
};

// The launch: the first pulse-wide local maximum near the highest level at
// the start of the trace (a connector further on may reflect more).
std::int32_t EventFinder::findLaunchPeak() const {
  const std::int32_t span =
      std::min(n_, std::max(launchSearchPulses * scales_.pulse, n_ / launchSearchShare));
  const auto highest = std::max_element(levels_.begin(), levels_.begin() + span);
  for (std::int32_t i = 0; i < span; ++i) {
    if (levels_[i] < *highest - launchMarginDb) continue;
    const auto from = levels_.begin() + std::max(0, i - scales_.pulse);
    const auto to = levels_.begin() + std::min(n_, i + scales_.pulse + 1);
    if (levels_[i] >= *std::max_element(from, to)) return i;
  }
  return static_cast<std::int32_t>(highest - levels_.begin());
}

// After the launch peak the trace falls steeply, then settles on the fibre's
// backscatter; the launch zone ends where a fit window first lies on fibre.
std::int32_t EventFinder::findLaunchEnd(std::int32_t peak) const {
  const double steepestPerSample = steepestFibreSlope();
  for (std::int32_t j = peak + scales_.pulse; j + scales_.window < n_; ++j) {
    const Line line = fitter_.fit(j, j + scales_.window - 1);
    const double slopeNoise = slopeSpread(sigmaAt(j), scales_.window);
    if (line.slope >= -(steepestPerSample + launchSlopeSigmas * slopeNoise) &&
        levels_[j] < levels_[peak])
      return j;
  }
  return std::min(n_ - 1, peak + scales_.pulse);
}

// The last sample of a run of at least one window above the noise floor.
std::int32_t EventFinder::findLastFibreSample() const {
  const double above = floor_.level + floorMargin();
  const std::int32_t span = std::max(scales_.pulse, minLevelFitSpan);
  std::int32_t run = 0;
  for (std::int32_t i = n_ - 1; i >= 0; --i) {
    const Line line = fitter_.fit(i - span / 2, i + span / 2);
    run = line.mean > above ? run + 1 : 0;
    if (run >= scales_.window) return i + scales_.window - 1;
  }
  return 0;
}

// The zone of a reflection whose top stands `height` above the line `base`
// ends where the trace is back near that line (or below it, after a loss)
// or has stopped falling.
std::int32_t EventFinder::reflectionZoneEnd(std::int32_t top, const Line& base, double threshold,
                                            double height) const {
  const std::int32_t zoneLimit =
      std::min(n_ - 1, top + zoneLimitPulses * scales_.pulse + zoneLimitWindows * scales_.window);
  std::int32_t j = top;
  while (j < zoneLimit) {
    const double above = levels_[j] - base.at(j);
    if (above <= zoneReturnFraction * threshold) break;
    if (j + scales_.pulse < n_ &&
        levels_[j + scales_.pulse] >= levels_[j] - tuning_.footSigmas * sigmaAt(j) &&
        above < fallenFraction * height)
      break;
    ++j;
  }
  return j;
}

// A reflection is over within a few pulse lengths (and no sooner than the
// receiver's own response of some samples, the shortest fit window): by then
// the trace lies less than a share of its height above the line before it.
// A rise still up there is a gainer or the fibre after a wrongly drawn line.
bool EventFinder::fallsBack(std::int32_t top, const Line& base, double height) const {
  const std::int32_t at =
      top + std::max(wholeSamples(tuning_.reflectionFallPulses * scales_.pulse), minWindow) +
      reachSlackSamples;
  const Line after = fitter_.fit(at, at + scales_.pulse - 1);
  if (after.count == 0) return true;
  return after.mean - base.at(after.mid) <= fallenFraction * height;
}

// Reflections: the trace rises clear of the backscatter line before it and
// falls back within a few pulse lengths. A rise that stays up is a step
// (a gainer) and is left to the step search.
void EventFinder::findPeaks(std::int32_t from, std::int32_t to, std::vector<Candidate>& out) const {
  std::int32_t i = from;
  std::int32_t previousZoneEnd = from;
  SlidingTop tops(levels_);
  while (i < to) {
    const double threshold = std::max(tuning_.minPeakDb, tuning_.peakSigmas * excessSigmaAt(i));
    // The line before the rise stays clear of the last reflection's zone: a
    // line through that reflection's tail would lie below the fibre after it.
    const Line trigger = lineSince(previousZoneEnd, i - scales_.pulse);
    if (trigger.count < shortestLine() || levels_[i] - trigger.at(i) <= threshold) {
      ++i;
      continue;
    }
    // The foot: back along the rise to where the trace leaves the backscatter.
    const std::int32_t footLimit =
        std::max(previousZoneEnd, i - footReachPulses * scales_.pulse - reachSlackSamples);
    std::int32_t foot = i;
    const double footLevel = std::max(tuning_.footSigmas * excessSigmaAt(i), tuning_.footFraction * threshold);
    while (foot > footLimit && levels_[foot - 1] - trigger.at(foot - 1) > footLevel) --foot;
    const Line base = lineSince(previousZoneEnd, foot);
    // The top lies within a few pulse lengths of the rise.
    const std::int32_t topLimit =
        std::min(n_ - 1, i + topReachPulses * scales_.pulse + reachSlackSamples);
    const std::int32_t top = tops.highest(i, topLimit);
    const double height = levels_[top] - base.at(top);
    if (height <= threshold) {
      i = top + 1;
      continue;
    }
    if (!fallsBack(top, base, height)) {
      i = top + 1;
      continue;
    }
    const std::int32_t j = reflectionZoneEnd(top, base, threshold, height);
    // A reflection falls back: the trace after the zone lies well below the top.
    const Line settled = fitter_.fit(j, j + scales_.window / settledWindowShare);
    if (settled.mean - base.at(settled.mid) > fallenFraction * height) {
      i = top + 1;
      continue;
    }
    Candidate c;
    c.type = EventType::reflective;
    c.pos = foot;
    c.peak = top;
    c.zoneEnd = j;
    c.strength = height;
    out.push_back(c);
    previousZoneEnd = j;
    i = std::max(j, i + 1);
  }
}

void EventFinder::findSteps(std::int32_t from, std::int32_t to, const std::vector<Candidate>& peaks,
                            std::vector<Candidate>& out) const {
  std::size_t p = 0;
  std::int32_t i = from + scales_.window;
  while (i < to) {
    while (p < peaks.size() && peaks[p].zoneEnd + scales_.window < i) ++p;
    const bool nearPeak = p < peaks.size() && i >= peaks[p].pos - scales_.pulse - scales_.window &&
                          i <= peaks[p].zoneEnd + scales_.window;
    const double threshold =
        std::max(tuning_.candidateLossFraction * scales_.lossThresholdDb, tuning_.stepSigmas * stepSigmaAt(i));
    if (nearPeak || std::abs(stepAt(i)) <= threshold) {
      ++i;
      continue;
    }
    std::int32_t best = i;
    std::int32_t j = i;
    while (j < to && std::abs(stepAt(j)) > threshold) {
      if (std::abs(stepAt(j)) > std::abs(stepAt(best))) best = j;
      ++j;
    }
    // The step is flat while the pulse ahead of i covers the drop; its last
    // sample at full height is where the trace leaves the line before.
    const double full = stepPlateau * std::abs(stepAt(best));
    for (std::int32_t k = best + 1; k < j && std::abs(stepAt(k)) >= full; ++k) best = k;
    Candidate c;
    c.type = EventType::nonReflect;
    c.pos = best;
    c.peak = best;
    c.zoneEnd = std::min(n_ - 1, best + scales_.pulse + 1);
    c.strength = stepAt(best);
    out.push_back(c);
    i = j + 1;
  }
}

// The fibre ends at an event after which the trace lies in the noise, has
// dropped by the end threshold, or decays far faster than any fibre (the
// receiver's recovery after the last reflection).
bool EventFinder::endsFibre(const Candidate& c, const Line& before) const {
  const Line near = fitter_.fit(c.zoneEnd + 1, c.zoneEnd + scales_.window);
  if (near.mean < floor_.level + floorMargin()) return true;
  if (backscatterResumes(c, before)) return false;
  // Tail windows long enough to tell a fibre's slope from a steeper one
  // through the noise after the event.
  const double steepest = steepestFibreSlope();
  const double sigma = std::max(near.residualSigma, sigmaAt(c.pos));
  const double needed = std::cbrt(evenSpacingDivisor * sigma * sigma * tuning_.slopeSigmas * tuning_.slopeSigmas /
                                  (steepest * steepest));
  const std::int32_t w = std::clamp(static_cast<std::int32_t>(std::ceil(needed)), scales_.window,
                                    std::max(scales_.window, n_ / maxTailFraction));
  const Line far = fitter_.fit(c.zoneEnd + tailWindows * w, c.zoneEnd + (tailWindows + 1) * w - 1);
  if (far.count < w) return false;
  if (far.mean < floor_.level + floorMargin()) return true;
  // The drop below the backscatter line carried on past the event.
  const double drop = before.at(far.mid) - far.mean;
  if (drop >= scales_.endThresholdDb) return true;
  if (drop < tuning_.minEndDropDb) return false;
  // Every window of the tail falls faster than fibre does.
  for (std::int32_t k = 1; k <= tailWindows; ++k) {
    const Line part = fitter_.fit(c.zoneEnd + k * w, c.zoneEnd + (k + 1) * w - 1);
    const double slopeNoise = slopeSpread(part.residualSigma, w);
    if (-part.slope <= steepest + tuning_.slopeSigmas * slopeNoise) return false;
  }
  return true;
}

// Fibre follows the event when, within a few windows of its zone, a window
// lies clear above the noise floor, has not dropped by the end threshold and
// falls no faster (and rises no more) than fibre does: a receive cable after
// the last connector, not the noise past the end.
bool EventFinder::backscatterResumes(const Candidate& c, const Line& before) const {
  const double clear = floor_.level + tuning_.resumeMargins * floorMargin();
  const double steepest = steepestFibreSlope();
  const std::int32_t windows = std::max(1, wholeSamples(tuning_.resumeWindows));
  for (std::int32_t k = 0; k < windows; ++k) {
    const std::int32_t from = c.zoneEnd + 1 + k * scales_.window;
    const Line part = fitter_.fit(from, from + scales_.window - 1);
    if (part.count < scales_.window) return false;
    const double slopeNoise =
        slopeSpread(std::max(part.residualSigma, sigmaAt(from)), scales_.window);
    const double allowance = tuning_.slopeSigmas * slopeNoise;
    const bool fibreSlope = -part.slope <= steepest + allowance && part.slope <= allowance;
    const bool clearOfFloor = part.mean > clear;
    const bool smallDrop = before.at(part.mid) - part.mean < scales_.endThresholdDb;
    if (fibreSlope && clearOfFloor && smallDrop) return true;
  }
  return false;
}

// The fibre between the previous event's zone and event k (at most a few
// dozen windows of it), and likewise after event k's zone.
Line EventFinder::sectionBefore(const std::vector<Candidate>& events, std::size_t k) const {
  const std::int32_t to = events[k].pos - 1;
  const std::int32_t from = k > 0 ? events[k - 1].zoneEnd + 1 : 0;
  return fitter_.fit(std::max(from, to - scales_.section), to);
}

Line EventFinder::sectionAfter(const std::vector<Candidate>& events, std::size_t k) const {
  const std::int32_t from = events[k].zoneEnd + 1;
  const std::int32_t to = k + 1 < events.size() ? events[k + 1].pos - 1 : n_ - 1;
  return fitter_.fit(from, std::min(to, from + scales_.section));
}

// Drops step candidates whose loss, measured over the whole sections on
// either side, is not clear of the fits' own noise or below the loss
// threshold: the weakest first, then the neighbours are measured again.
void EventFinder::pruneSteps(std::vector<Candidate>& events) const {
  // Each pass measures every step and drops those that fail and are weaker
  // than both neighbours (dropping one lengthens its neighbours' sections, so
  // they are measured again in the next pass); passes repeat until every step
  // holds.
  std::vector<double> ratio;
  for (;;) {
    ratio.assign(events.size(), std::numeric_limits<double>::infinity());
    for (std::size_t k = 1; k + 1 < events.size(); ++k)
      if (events[k].type == EventType::nonReflect) ratio[k] = stepStrength(events, k);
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

// A step's loss over the sections on either side, in units of what it must
// reach: the loss threshold or the step noise, whichever is larger. Steps
// without enough fibre on either side measure 0.
double EventFinder::stepStrength(const std::vector<Candidate>& events, std::size_t k) const {
  const Line before = sectionBefore(events, k);
  const Line after = sectionAfter(events, k);
  if (!usable(before) || !usable(after)) return 0.0;
  // The step measure's noise, reduced for fits longer than one window.
  const double shortest = std::min(before.count, after.count);
  const double reduction = std::max(strongestNoiseReduction, std::sqrt(scales_.window / shortest));
  const double lossNoise = stepSigmaAt(events[k].pos) * std::min(1.0, reduction);
  const double loss = before.at(events[k].pos) - after.at(events[k].pos);
  return std::abs(loss) / std::max(scales_.lossThresholdDb, tuning_.pruneSigmas * lossNoise);
}

void EventFinder::measure(std::vector<Candidate>& events, AdaptiveResult& r) const {
  const double res = trace_.resolutionM;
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
    Line before = sectionBefore(events, k);
    if (!usable(before)) before = lineBefore(c.pos);
    e.levelDb = before.at(c.pos);
    e.sectionDbPerKm = -before.slope / res * formats::metresPerKilometre;
    if (c.type == EventType::reflective || c.type == EventType::nonReflect) {
      Line after = sectionAfter(events, k);
      if (!usable(after)) after = fitter_.fit(c.zoneEnd + 1, c.zoneEnd + scales_.window);
      e.lossDb = before.at(c.pos) - after.at(c.pos);
    }
    if (c.type == EventType::reflective || (c.type == EventType::end && c.peak != c.pos)) {
      e.reflectanceDb = reflectanceOf(std::max(levels_[c.peak] - before.at(c.pos), 0.0), scales_);
    }
    r.events.push_back(e);
  }
}

AdaptiveResult EventFinder::run() {
  AdaptiveResult r;
  r.noiseFloorDb = floor_.level;
  r.noiseSigmaDb = floor_.sigma;
  r.pulseSamples = scales_.pulse;
  r.fitWindow = scales_.window;

  const std::int32_t launchPeak = findLaunchPeak();
  const std::int32_t launchEnd = findLaunchEnd(launchPeak);
  const std::int32_t lastFibre = std::min(n_ - 1, findLastFibreSample());
  // The search stops where the line after a candidate still has two samples.
  const std::int32_t searchTo =
      std::min(n_ - scales_.pulse - lineSamples, lastFibre + scales_.window);

  std::vector<Candidate> peaks;
  findPeaks(launchEnd + scales_.window, searchTo, peaks);
  std::vector<Candidate> found = peaks;
  findSteps(launchEnd, searchTo, peaks, found);
  std::sort(found.begin(), found.end(),
            [](const Candidate& a, const Candidate& b) { return a.pos < b.pos; });

  std::vector<Candidate> events;
  Candidate start;
  start.type = EventType::start;
  start.pos = launchPeak;
  start.peak = launchPeak;
  start.zoneEnd = launchEnd;
  events.push_back(start);
  bool ended = false;
  for (const Candidate& c : found) {
    const std::int32_t sectionStart =
        std::max(events.back().zoneEnd + 1, c.pos - scales_.section);
    Line before = fitter_.fit(sectionStart, c.pos - 1);
    if (!usable(before)) before = lineBefore(c.pos);
    events.push_back(c);
    if (endsFibre(c, before)) {
      events.back().type = EventType::end;
      ended = true;
      break;
    }
  }
  if (!ended) {
    Candidate end;
    end.type = EventType::end;
    end.pos = std::max(lastFibre - scales_.window, launchEnd);
    end.peak = end.pos;
    end.zoneEnd = end.pos;
    events.push_back(end);
  }
  pruneSteps(events);
  measure(events, r);
  return r;
}

}  // namespace

AdaptiveResult detectAdaptive(const AdaptiveTrace& trace, const AdaptiveTuning& tuning) {
  return EventFinder(trace, tuning).run();
}

AdaptiveResult detectAdaptive(const AdaptiveTrace& trace) {
  return detectAdaptive(trace, AdaptiveTuning{});
}

}  // namespace sift
