// The adaptive detector's shared model of one trace: its scales, the
// least-squares lines over any window and the noise profile measured along
// it. The detector's parts (noise profile, candidate search, end test,
// measurement) each read this model and nothing else of one another.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "formats/sor/units.h"
#include "runtime/bulk_memory.h"
#include "sift/adaptive/adaptive.h"

namespace sift::adaptive_detail {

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
// Long section fits reduce a step's noise by at most this factor.
constexpr double strongestNoiseReduction = 0.25;
// Section fits need this many samples beyond their pulse lengths.
constexpr std::int32_t sectionExtraSamples = 2;
// The fewest samples a line is drawn through.
constexpr std::int32_t lineSamples = 2;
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
// The step searches end about two windows past the fibre's end; the fibre
// slopes they share are kept up to this many windows past it (further on
// each search measures its own).
constexpr std::int32_t searchPastFibreWindows = 3;
// The tail holds at least this many windows.
constexpr std::int32_t floorChunks = 8;
// The tail of the trace taken as the noise past the end (fraction).
constexpr double tailFraction = 0.03;
// Whether the tail still falls as fibre does is told over at least this
// share (1/n) of the trace.
constexpr std::int32_t tailSlopeShare = 8;
// The launch peak is looked for over this many pulse lengths or this share
// (1/n) of the trace, whichever is longer.
constexpr std::int32_t launchSearchPulses = 20;
constexpr std::int32_t launchSearchShare = 50;
// The launch zone ends at the first window whose slope is within this many
// sigmas of fibre (a looser test than the end's: the launch tail is steep).
constexpr double launchSlopeSigmas = 3.0;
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
// round trip's dB).
constexpr double decibelsPerDecade = 10.0;
constexpr double decimalBase = 10.0;
constexpr double oneWayDbPerDecade = 5.0;

// The sum of u^2 for u = 0 .. m - 1 is (m - 1) m (2m - 1) / 6.
constexpr double two = 2.0;
constexpr double sumOfSquaresDivisor = 6.0;

// m (m^2 - 1) / 12, the squared distances of m evenly spaced points from
// their centre, to the bits of that division of doubles. Below 2^17 points
// the product is exact: (m - 1) m (m + 1), three consecutive integers, which
// 6 divides; half of that sixth is the exact quotient, so it is the rounded
// one too, found without a division (line fits take it at every sample).
[[nodiscard]] inline double evenSpacingSquares(std::int32_t count) {
  constexpr std::int32_t exactBelow = 1 << 17;
  constexpr std::int64_t consecutiveProductDivisor = 6;
  constexpr double half = 0.5;
  if (count < exactBelow) {
    const std::int64_t m = count;
    const std::int64_t sixth = (m - 1) * m * (m + 1) / consecutiveProductDivisor;  // exact
    return static_cast<double>(sixth) * half;
  }
  const double m = count;
  return m * (m * m - 1.0) / evenSpacingDivisor;
}

struct Line {
  double slope = 0.0;
  double mid = 0.0;   // x of the window centre
  double mean = 0.0;  // fitted value at mid
  double residualSigma = 0.0;
  double residualVariance = 0.0;  // residualSigma squared (as computed before the root)
  std::int32_t count = 0;         // samples fitted
  [[nodiscard]] double at(double x) const { return mean + slope * (x - mid); }
};

// Least-squares lines over any window in constant time, from prefix sums.
class LineFitter {
 public:
  // The sums live in bulk memory (three arrays the size of the trace, each
  // written once, in order).
  explicit LineFitter(const AdaptiveLevels& y) {
    runtime::expectBulkUse(prefixArrays * (y.size() + 1) * sizeof(double));
    for (runtime::BulkVector<double>* sums : {&s1_, &sxy_, &syy_}) {
      sums->reserve(y.size() + 1);
      sums->push_back(0.0);
    }
    for (std::size_t i = 0; i < y.size(); ++i) {
      s1_.push_back(s1_[i] + y[i]);
      sxy_.push_back(sxy_[i] + static_cast<double>(i) * y[i]);
      syy_.push_back(syy_[i] + y[i] * y[i]);
    }
  }
  [[nodiscard]] std::int32_t size() const { return static_cast<std::int32_t>(s1_.size()) - 1; }

  // The line through y[a] .. y[b]; clipped to the trace; a single point gives a flat line.
  [[nodiscard]] Line fit(std::int32_t a, std::int32_t b) const { return fit(a, b, Spread::sigma); }

  // The same line without its residual spread (left 0): the mean and slope
  // alone, to the same bits, for measures taken at every sample.
  [[nodiscard]] Line fitLevel(std::int32_t a, std::int32_t b) const {
    return fit(a, b, Spread::none);
  }

  // The same line with its residual variance but not its root (residualSigma
  // left 0), for comparing spreads at every sample.
  [[nodiscard]] Line fitVariance(std::int32_t a, std::int32_t b) const {
    return fit(a, b, Spread::variance);
  }

  // The sum of squared distances of y[a] .. y[b] from the straight line
  // through (a, start) with the given slope, in constant time.
  [[nodiscard]] double squaredDistances(std::int32_t a, std::int32_t b, double start,
                                        double slope) const {
    const double m = b - a + 1;
    const double sy = s1_[b + 1] - s1_[a];
    const double suy = (sxy_[b + 1] - sxy_[a]) - a * sy;  // sum of (j - a) y[j]
    const double syy = syy_[b + 1] - syy_[a];
    // Sums of u and u^2 for u = 0 .. m - 1.
    const double su = m * (m - 1.0) / two;
    const double suu = (m - 1.0) * m * (two * m - 1.0) / sumOfSquaresDivisor;
    return syy - two * start * sy - two * slope * suy + m * start * start +
           two * start * slope * su + slope * slope * suu;
  }

 private:
  enum class Spread { none, variance, sigma };

  [[nodiscard]] Line fit(std::int32_t a, std::int32_t b, Spread spread) const {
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
    const double sxx = evenSpacingSquares(line.count);
    const double sxy = (sxy_[b + 1] - sxy_[a]) - line.mid * sy;
    line.slope = sxy / sxx;
    if (spread == Spread::none) return line;
    const double ss = (syy_[b + 1] - syy_[a]) - m * line.mean * line.mean - line.slope * sxy;
    line.residualVariance = std::max(ss, 0.0) / m;
    if (spread == Spread::sigma) line.residualSigma = std::sqrt(line.residualVariance);
    return line;
  }

  static constexpr std::size_t prefixArrays = 3;
  runtime::BulkVector<double> s1_;
  runtime::BulkVector<double> sxy_;
  runtime::BulkVector<double> syy_;
};

// Robust statistics of a set of values (each takes its own copy or works in place).
[[nodiscard]] double median(std::vector<double>& values);
[[nodiscard]] double robustSigma(std::vector<double> values);
// The spread of the slope fitted over `width` evenly spaced samples whose
// noise is `sigma`.
[[nodiscard]] double slopeSpread(double sigma, double width);
// A count of samples from a tuned multiple of a scale.
[[nodiscard]] std::int32_t wholeSamples(double samples);

struct Scales {
  std::int32_t pulse = 1;    // samples covered by the pulse
  std::int32_t window = 0;   // fit window, samples
  std::int32_t block = 0;    // noise block, samples
  std::int32_t section = 0;  // longest section fit, samples
  double lossThresholdDb = 0.0;
  double endThresholdDb = 0.0;
  bool endThresholdStated = false;  // the header states the end threshold
  double backscatterDb = defaultBackscatterDb;
  double pulseNs = 1.0;
};

struct Floor {
  double level = 0.0;
  double sigma = 0.0;
  std::int32_t from = 0;  // first sample of the tail it was measured on
};

// The samples a noise block measures: its own, except that the block holding
// the end of the fibre measures only the fibre before it, reaching back into
// the blocks before for as many samples as a block holds (the noise past the
// end would otherwise set the thresholds of the last events, the end's own
// reflection among them).
struct BlockRange {
  std::int32_t from = 0;
  std::int32_t to = 0;  // one past the last sample
};
[[nodiscard]] BlockRange blockRange(std::int32_t b, std::int32_t block, std::int32_t n,
                                    std::int32_t fibreEnd);

// The last sample of a run of at least one window above the noise floor.
[[nodiscard]] std::int32_t lastSampleAbove(const LineFitter& fitter, double above,
                                           std::int32_t window);

// The spread of means of `width` samples per noise block of `block` samples
// (infinite where too few means fit), measured on the fibre before `fibreEnd`.
[[nodiscard]] std::vector<double> blockMeanSpread(const LineFitter& fitter, std::int32_t width,
                                                  std::int32_t block, std::int32_t fibreEnd);

// One width at which steps are looked for, with the spread of the step
// measure at that width per noise block: at the fit window the measure's
// own spread where the trace holds no event; at finer widths from the
// spread of window means measured at that width (not scaled from another
// width: ripple that does not average down keeps its measured size).
struct StepScale {
  std::int32_t width = 0;
  std::vector<double> noise;
};

// A step between the means of w samples on either side spreads sqrt(2)
// times as widely as one mean.
constexpr double stepFromMeanNoise = 1.4142135623730951;
// A step between lines of w samples on either side, each extrapolated to
// the step, spreads about 2 sqrt(2) times as widely as a mean of w samples
// (rounded up for the gap of a pulse the line after reaches across).
constexpr double lineStepFromMeanNoise = 3.0;
// Second differences of consecutive window means m1 - 2 m2 + m3 spread
// sqrt(6) times as widely as one mean.
constexpr double secondDifferenceSpread = 2.449489742783178;
// Window means are taken every this share (1/n) of a width.
constexpr std::int32_t meanStrideShare = 4;
// The knee fit's lines span at least this many samples.
constexpr std::int32_t minKneeLine = 4;
// The fewest samples a step scale spans.
constexpr std::int32_t minStepWidth = 3;

// The width at which close steps are told apart as local maxima of the step
// measure, with its noise per block (none when that search is off).
[[nodiscard]] StepScale localStepScale(const LineFitter& fitter, const Scales& scales,
                                       const AdaptiveTuning& tuning, std::int32_t fibreEnd);

struct Candidate {
  EventType type = EventType::nonReflect;
  std::int32_t pos = 0;
  std::int32_t peak = 0;
  std::int32_t zoneEnd = 0;
  double strength = 0.0;      // step or height in dB
  double significance = 0.0;  // a step's strength over its detection threshold
  std::int32_t width = 0;     // a step's line width (samples)
  // Placed at the start of its steep transition (the knee fit leaves it there).
  bool atTransition = false;
};

// The trace with its scales, its lines and its noise profile: the noise of
// single samples per block, the spread of the reflection and step measures
// per block (measured where the trace holds no event) and the noise floor
// past the fibre end.
class TraceModel {
 public:
  TraceModel(const AdaptiveTrace& trace, const AdaptiveTuning& tuning);

  [[nodiscard]] double blockValue(const std::vector<double>& v, std::int32_t i) const {
    const auto b = static_cast<std::size_t>(std::clamp(i, 0, n - 1) / scales.block);
    return v[std::min(b, v.size() - 1)];
  }
  [[nodiscard]] double sigmaAt(std::int32_t i) const { return blockValue(noise_, i); }
  // Spread of the reflection and step measures where the trace holds no event.
  [[nodiscard]] double excessSigmaAt(std::int32_t i) const { return blockValue(excessNoise_, i); }
  // The step scales, finest first; the last is the fit window.
  [[nodiscard]] const std::vector<StepScale>& stepScales() const { return stepScales_; }
  // The spread of the step measure at scale s near i.
  [[nodiscard]] double stepSigmaAt(const StepScale& s, std::int32_t i) const {
    return blockValue(s.noise, i);
  }
  // The same at the fit window.
  [[nodiscard]] double stepSigmaAt(std::int32_t i) const {
    return stepSigmaAt(stepScales_.back(), i);
  }
  // The spread of means of `width` samples near i, as measured at the widest
  // finer scale not above `width` (infinite when there is none).
  [[nodiscard]] double meanSigmaAt(std::int32_t width, std::int32_t i) const {
    double sigma = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k + 1 < stepScales_.size() && stepScales_[k].width <= width; ++k)
      sigma = stepSigmaAt(stepScales_[k], i) / stepFromMeanNoise;
    return sigma;
  }
  // How far sample i stands above the backscatter line that ends a pulse before it.
  [[nodiscard]] double excessAt(std::int32_t i) const {
    const std::int32_t before = i - scales.pulse;
    return levels[i] - fitter.fitLevel(before - scales.window, before - 1).at(i);
  }
  // The drop from the line before i to the line after i's pulse (measured
  // once per sample, for the noise profile, and kept for the step search).
  [[nodiscard]] double stepAt(std::int32_t i) const {
    return kept(windowSteps_, i) ? windowSteps_[static_cast<std::size_t>(i)] : measureStep(i);
  }
  // The step at i measured at a scale: at the fit window from the lines on
  // either side; at a finer width from the means of `width` samples on
  // either side of the pulse, carried to i along the fibre slope of
  // the quieter of the window-long lines beside it (a short line fitted on
  // the transition of an event would tilt with it and show a gain before
  // every loss).
  [[nodiscard]] double stepAt(std::int32_t i, std::int32_t width) const {
    if (width >= scales.window) return stepAt(i);
    const Line before = fitter.fitLevel(i - width, i - 1);
    const Line after = fitter.fitLevel(i + scales.pulse + 1, i + scales.pulse + width);
    const double slope = fibreSlopeAt(i);
    return (before.mean + slope * (i - before.mid)) - (after.mean + slope * (i - after.mid));
  }
  // The slope the finer step measures at i carry their means along: that of
  // the quieter of the window-long lines beside i's pulse (measured once per
  // sample for every finer width and the close-step search alike).
  [[nodiscard]] double fibreSlopeAt(std::int32_t i) const {
    return kept(fibreSlopes_, i) ? fibreSlopes_[static_cast<std::size_t>(i)]
                                 : measureFibreSlope(i);
  }
  // The slope of the quieter of two lines (a's when their residual spreads
  // are equal), told from their variances: the squares order as the spreads
  // do, except that two different squares can share one rounded root, where
  // the roots decide.
  [[nodiscard]] static double quieterSlope(const Line& a, const Line& b) {
    const bool aQuieter = a.residualVariance <= b.residualVariance ||
                          std::sqrt(a.residualVariance) <= std::sqrt(b.residualVariance);
    return aQuieter ? a.slope : b.slope;
  }
  // How much faster the trace falls over the transition length centred on
  // i than the fibre beside it: the quieter of the window-long lines just
  // before and just after (a line reaching across an event nearby tilts with
  // it). dB per sample, a loss positive; zero where the test is off or the
  // lines leave the trace.
  [[nodiscard]] double transitionAt(std::int32_t i) const {
    const std::int32_t from = i - transition / 2;
    const std::int32_t to = from + transition - 1;
    if (transition <= 0 || from - scales.window < 0 || to + scales.window >= n) return 0.0;
    const Line shortLine = fitter.fitLevel(from, to);
    const Line before = fitter.fitVariance(from - scales.window, from - 1);
    const Line after = fitter.fitVariance(to + 1, to + scales.window);
    return quieterSlope(before, after) - shortLine.slope;
  }
  // The spread of that measure near i.
  [[nodiscard]] double transitionSigmaAt(std::int32_t i) const {
    return blockValue(transitionNoise_, i);
  }
  // A section fit needs a few pulse lengths of fibre.
  [[nodiscard]] bool usable(const Line& line) const {
    return line.count >= minSectionPulses * scales.pulse + sectionExtraSamples;
  }
  // The steepest fibre attenuation, in dB per sample.
  [[nodiscard]] double steepestFibreSlope() const {
    return tuning.steepestFibreDbPerKm * trace.resolutionM / formats::metresPerKilometre;
  }
  [[nodiscard]] double floorMargin() const {
    return std::max(tuning.minFloorMarginDb, tuning.floorSigmas * floor.sigma);
  }
  // The backscatter line before i, kept clear of the pulse ahead of i.
  [[nodiscard]] Line lineBefore(std::int32_t i) const {
    return fitter.fit(i - scales.window, i - 1);
  }
  // The same line, starting no earlier than the sample after `zoneEnd`.
  // (Its level and slope only: the reflection search draws one at every sample.)
  [[nodiscard]] Line lineSince(std::int32_t zoneEnd, std::int32_t i) const {
    return fitter.fitLevel(std::max(zoneEnd + 1, i - scales.window), i - 1);
  }
  // The fewest samples a line before a rise is drawn through.
  [[nodiscard]] std::int32_t shortestLine() const {
    return std::max(minShortTraceWindow, wholeSamples(tuning.shortLineWindows * scales.window));
  }

  const AdaptiveTrace& trace;
  AdaptiveTuning tuning;
  const AdaptiveLevels& levels;
  std::int32_t n;
  Scales scales;
  LineFitter fitter;
  Floor floor;
  // Where the fibre's backscatter ends, as far as the noise floor tells: the
  // noise profile is measured on the fibre before it.
  std::int32_t fibreEnd;
  // The close-step search's width and noise.
  StepScale localSteps;
  // Samples the transition test fits its short lines over (0: no test).
  std::int32_t transition = 0;

 private:
  template <class Measure>
  std::vector<double> blockSpread(Measure measure, double floor, std::int32_t stride = 1) const;

  // Whether sample i's measure is kept in `measures`.
  [[nodiscard]] static bool kept(const runtime::BulkVector<double>& measures, std::int32_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < measures.size();
  }
  [[nodiscard]] double measureStep(std::int32_t i) const {
    const Line before = fitter.fitLevel(i - scales.window, i - 1);
    const Line after = fitter.fitLevel(i + scales.pulse + 1, i + scales.pulse + scales.window);
    return before.at(i) - after.at(i);
  }
  [[nodiscard]] double measureFibreSlope(std::int32_t i) const {
    const Line before = fitter.fitVariance(i - scales.window, i - 1);
    const Line after = fitter.fitVariance(i + scales.pulse + 1, i + scales.pulse + scales.window);
    return quieterSlope(before, after);
  }
  // The window step at every sample and the fibre slope at every sample the
  // step searches reach (a few windows past the fibre's end), in bulk memory.
  void measureEverySample();

  std::vector<double> noise_;
  std::vector<double> excessNoise_;
  std::vector<double> transitionNoise_;
  std::vector<StepScale> stepScales_;
  runtime::BulkVector<double> windowSteps_;
  runtime::BulkVector<double> fibreSlopes_;
};

// Candidate search: the launch, the last sample above the noise floor,
// reflections and steps between two samples.
[[nodiscard]] std::int32_t findLaunchPeak(const TraceModel& m);
[[nodiscard]] std::int32_t findLaunchEnd(const TraceModel& m, std::int32_t peak);
[[nodiscard]] std::int32_t findLastFibreSample(const TraceModel& m);
void findPeaks(const TraceModel& m, std::int32_t from, std::int32_t to,
               std::vector<Candidate>& out);
void findSteps(const TraceModel& m, std::int32_t from, std::int32_t to,
               const std::vector<Candidate>& peaks, std::vector<Candidate>& out);
// Close steps: local maxima of the step measure at a pulse-scale width.
void findLocalSteps(const TraceModel& m, std::int32_t from, std::int32_t to,
                    const std::vector<Candidate>& peaks, std::vector<Candidate>& out);

// End test: whether the fibre ends at candidate c, given the backscatter
// line before it.
[[nodiscard]] bool endsFibre(const TraceModel& m, const Candidate& c, const Line& before);

// Measurement: steps that do not hold over the whole sections beside them
// are dropped, then every event is measured.
// With `steep`, a step with a steep transition holds at a lower multiple of
// its noise.
void pruneSteps(const TraceModel& m, std::vector<Candidate>& events, bool steep);
// Knee fit: each step moves to where its transition starts.
void placeKnees(const TraceModel& m, std::vector<Candidate>& events);
void measure(const TraceModel& m, const std::vector<Candidate>& events, AdaptiveResult& r);

}  // namespace sift::adaptive_detail
