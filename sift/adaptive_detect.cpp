#include <cstdio>
#include <cstdlib>
// The adaptive detector: scales from the trace, events from line fits.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "sift/adaptive.h"

namespace sift {

namespace {

constexpr double speedOfLightMps = 299792458.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Median absolute deviation -> standard deviation for normal noise.
constexpr double madToSigma = 1.4826;
// The 30 % quantile of |x| for x normal with unit spread.
constexpr double lowQuantile = 0.3;
constexpr double lowQuantileOfNormal = 0.3853;
// Smallest noise the detector assumes: the 0.001 dB sample quantisation.
constexpr double quantisationSigmaDb = 0.0005;

// Detection in multiples of the local noise.
constexpr double peakSigmas = 6.0;
constexpr double stepSigmas = 4.0;
constexpr double footSigmas = 2.0;
// The foot of a rise is where it is this fraction of the way to the threshold.
constexpr double footFraction = 0.25;
// Smallest reflection height and step reported, whatever the noise.
constexpr double minPeakDb = 0.1;
constexpr double defaultLossThresholdDb = 0.05;
constexpr double defaultEndThresholdDb = 3.0;
// End thresholds above this are not end tests but "none" markers.
constexpr double largestEndThresholdDb = 30.0;
constexpr double defaultBackscatterDb = -80.0;
// The level past the fibre end counts as noise within this many sigmas.
constexpr double floorSigmas = 3.0;
constexpr double minFloorMarginDb = 0.5;
// Fit windows: this many pulse lengths, within these bounds (samples).
constexpr std::int32_t windowPulses = 6;
constexpr std::int32_t minWindow = 16;
constexpr std::int32_t maxWindow = 4000;
// Loss fits reach at most this many windows along a section.
constexpr std::int32_t sectionWindows = 10;
// Long section fits reduce a step's noise by at most this factor.
constexpr double maxLsaGain = 0.25;
// Step values within this fraction of the largest form its plateau.
constexpr double stepPlateau = 0.95;
// A reflection's zone reaches at most this far past its top.
constexpr std::int32_t zoneLimitPulses = 8;
constexpr std::int32_t zoneLimitWindows = 4;
// Section fits shorter than this many pulse lengths are not trusted.
constexpr std::int32_t minSectionPulses = 2;
// A step must stand this many times clear of its fits' noise.
constexpr double pruneSigmas = 4.0;
// Noise blocks: this many fit windows.
constexpr std::int32_t noiseBlockWindows = 8;
// The tail holds at least this many windows.
constexpr std::int32_t floorChunks = 8;
// The tail of the trace taken as the noise past the end (fraction).
constexpr double tailFraction = 0.03;
// The launch peak lies within this many dB of the highest early level.
constexpr double launchMarginDb = 3.0;
// Fibre attenuation steeper than this (dB/km) is a launch or receiver tail.
constexpr double steepestFibreDbPerKm = 5.0;
constexpr double slopeSigmas = 4.0;
// A decaying tail ends the fibre once it lies this far below the backscatter.
constexpr double minEndDropDb = 1.0;
// The tail is followed over this many windows after the event's zone.
constexpr std::int32_t tailWindows = 3;
// A tail window spans at most this fraction (1/n) of the trace.
constexpr std::int32_t maxTailFraction = 20;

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
    line.mid = 0.5 * (a + b);
    line.mean = sy / m;
    if (b == a) return line;
    const double sxx = m * (m * m - 1.0) / 12.0;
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

double median(std::vector<double>& v) {
  if (v.empty()) return 0.0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Robust spread of v: MAD scaled to a standard deviation.
double robustSigma(std::vector<double> v) {
  const double centre = median(v);
  for (double& x : v) x = std::abs(x - centre);
  return madToSigma * median(v);
}

// Spread of v from a low quantile of the deviations from its median, so
// that events filling up to half of v leave it unchanged.
double lowQuantileSigma(std::vector<double> v) {
  const double centre = median(v);
  for (double& x : v) x = std::abs(x - centre);
  const auto at = v.begin() + static_cast<std::ptrdiff_t>(v.size() * lowQuantile);
  std::nth_element(v.begin(), at, v.end());
  return *at / lowQuantileOfNormal;
}

struct Scales {
  std::int32_t pulse = 1;   // samples covered by the pulse
  std::int32_t window = 0;  // fit window, samples
  std::int32_t block = 0;   // noise block, samples
  double lossThresholdDb = defaultLossThresholdDb;
  double endThresholdDb = defaultEndThresholdDb;
  double backscatterDb = defaultBackscatterDb;
  double pulseNs = 1.0;
};

Scales deriveScales(const AdaptiveTrace& t) {
  Scales s;
  const AcquisitionExtras& x = t.extras;
  const double ior = x.groupIndex > 0 ? x.groupIndex / 100000.0 : 1.5;
  const double pulseM = x.pulseWidthNs * 1e-9 * speedOfLightMps / ior / 2.0;
  const auto n = static_cast<std::int32_t>(t.levels.size());
  // A pulse longer than the whole trace means nothing more than the trace.
  s.pulse = static_cast<std::int32_t>(
      std::clamp(std::round(pulseM / t.resolutionM), 1.0, static_cast<double>(std::max(1, n / 4))));
  s.window = std::min(std::clamp(windowPulses * s.pulse, minWindow, maxWindow), std::max(4, n / 8));
  s.block = std::max(noiseBlockWindows * s.window, 64);
  if (x.lossThresholdDb > 0.0) s.lossThresholdDb = x.lossThresholdDb;
  if (x.endThresholdDb > 0.0 && x.endThresholdDb <= largestEndThresholdDb)
    s.endThresholdDb = x.endThresholdDb;
  if (x.backscatterDb < 0.0) s.backscatterDb = x.backscatterDb;
  if (x.pulseWidthNs > 0) s.pulseNs = x.pulseWidthNs;
  return s;
}

// Noise of the trace per block, from differences one pulse length apart
// (neighbouring samples of an oversampled trace share their noise).
std::vector<double> blockNoise(const std::vector<double>& y, const Scales& s) {
  const auto n = static_cast<std::int32_t>(y.size());
  std::vector<double> sigma;
  std::vector<double> d;
  for (std::int32_t b = 0; b < n; b += s.block) {
    d.clear();
    const std::int32_t end = std::min(n - s.pulse, b + s.block);
    for (std::int32_t i = b; i < end; ++i) d.push_back(y[i + s.pulse] - y[i]);
    const double sd = d.size() >= 8 ? robustSigma(d) / std::sqrt(2.0) : 0.0;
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
Floor measureFloor(const std::vector<double>& y, const Scales& s) {
  const auto n = static_cast<std::int32_t>(y.size());
  const std::int32_t count =
      std::min(n, std::max(floorChunks * s.window, static_cast<std::int32_t>(n * tailFraction)));
  std::vector<double> means;
  for (std::int32_t a = n - count; a + s.window <= n; a += s.window) {
    double sum = 0.0;
    for (std::int32_t i = a; i < a + s.window; ++i) sum += y[i];
    means.push_back(sum / s.window);
  }
  Floor f;
  if (means.empty()) return f;
  f.sigma = std::max(robustSigma(means), quantisationSigmaDb);
  f.level = median(means);
  return f;
}

class EventFinder {
 public:
  explicit EventFinder(const AdaptiveTrace& t)
      : t_(t),
        y_(t.levels),
        n_(static_cast<std::int32_t>(y_.size())),
        s_(deriveScales(t)),
        fit_(y_),
        noise_(blockNoise(y_, s_)),
        floor_(measureFloor(y_, s_)) {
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
    const auto b = static_cast<std::size_t>(std::clamp(i, 0, n_ - 1) / s_.block);
    return v[std::min(b, v.size() - 1)];
  }
  [[nodiscard]] double sigmaAt(std::int32_t i) const { return blockValue(noise_, i); }
  // Spread of the reflection and step measures where the trace holds no event.
  [[nodiscard]] double excessSigmaAt(std::int32_t i) const { return blockValue(excessNoise_, i); }
  [[nodiscard]] double stepSigmaAt(std::int32_t i) const { return blockValue(stepNoise_, i); }
  // How far sample i stands above the backscatter line that ends a pulse before it.
  [[nodiscard]] double excessAt(std::int32_t i) const {
    return y_[i] - lineBefore(i - s_.pulse).at(i);
  }
  // The drop from the line before i to the line after i's pulse.
  [[nodiscard]] double stepAt(std::int32_t i) const {
    return lineBefore(i).at(i) - lineAfter(i).at(i);
  }
  // Robust spread of measure(i) per noise block.
  template <class Measure>
  std::vector<double> blockSpread(Measure measure) const {
    std::vector<double> spread;
    std::vector<double> v;
    for (std::int32_t b = 0; b < n_; b += s_.block) {
      v.clear();
      const std::int32_t end = std::min(n_, b + s_.block);
      for (std::int32_t i = b; i < end; ++i) v.push_back(measure(i));
      spread.push_back(std::max(v.size() >= 8 ? lowQuantileSigma(v) : 0.0, quantisationSigmaDb));
    }
    return spread;
  }
  // A section fit needs a few pulse lengths of fibre.
  [[nodiscard]] bool usable(const Line& l) const {
    return l.count >= minSectionPulses * s_.pulse + 2;
  }
  [[nodiscard]] double floorMargin() const {
    return std::max(minFloorMarginDb, floorSigmas * floor_.sigma);
  }
  // The backscatter line before i, kept clear of the pulse ahead of i.
  [[nodiscard]] Line lineBefore(std::int32_t i) const { return fit_.fit(i - s_.window, i - 1); }
  [[nodiscard]] Line lineAfter(std::int32_t i) const {
    return fit_.fit(i + s_.pulse + 1, i + s_.pulse + s_.window);
  }

  std::int32_t findLaunchPeak() const;
  std::int32_t findLaunchEnd(std::int32_t peak) const;
  std::int32_t findLastFibreSample() const;
  void findPeaks(std::int32_t from, std::int32_t to, std::vector<Candidate>& out) const;
  void findSteps(std::int32_t from, std::int32_t to, const std::vector<Candidate>& peaks,
                 std::vector<Candidate>& out) const;
  [[nodiscard]] bool endsFibre(const Candidate& c, const Line& before) const;
  [[nodiscard]] Line sectionBefore(const std::vector<Candidate>& events, std::size_t k) const;
  [[nodiscard]] Line sectionAfter(const std::vector<Candidate>& events, std::size_t k) const;
  void pruneSteps(std::vector<Candidate>& events) const;
  [[nodiscard]] double stepStrength(const std::vector<Candidate>& events, std::size_t k) const;
  void measure(std::vector<Candidate>& events, AdaptiveResult& r) const;

  const AdaptiveTrace& t_;
  const std::vector<double>& y_;
  std::int32_t n_;
  Scales s_;
  LineFitter fit_;
  std::vector<double> noise_;
  Floor floor_;
  std::vector<double> excessNoise_;
  std::vector<double> stepNoise_;
};

// The launch: the first pulse-wide local maximum near the highest level at
// the start of the trace (a connector further on may reflect more).
std::int32_t EventFinder::findLaunchPeak() const {
  const std::int32_t span = std::min(n_, std::max(20 * s_.pulse, n_ / 50));
  const auto highest = std::max_element(y_.begin(), y_.begin() + span);
  for (std::int32_t i = 0; i < span; ++i) {
    if (y_[i] < *highest - launchMarginDb) continue;
    const auto from = y_.begin() + std::max(0, i - s_.pulse);
    const auto to = y_.begin() + std::min(n_, i + s_.pulse + 1);
    if (y_[i] >= *std::max_element(from, to)) return i;
  }
  return static_cast<std::int32_t>(highest - y_.begin());
}

// After the launch peak the trace falls steeply, then settles on the fibre's
// backscatter; the launch zone ends where a fit window first lies on fibre.
std::int32_t EventFinder::findLaunchEnd(std::int32_t peak) const {
  const double steepestPerSample = steepestFibreDbPerKm * t_.resolutionM / 1000.0;
  for (std::int32_t j = peak + s_.pulse; j + s_.window < n_; ++j) {
    const Line l = fit_.fit(j, j + s_.window - 1);
    const double w = s_.window;
    const double slopeNoise = sigmaAt(j) * std::sqrt(12.0 / (w * w * w));
    if (l.slope >= -(steepestPerSample + 3.0 * slopeNoise) && y_[j] < y_[peak]) return j;
  }
  return std::min(n_ - 1, peak + s_.pulse);
}

// The last sample of a run of at least one window above the noise floor.
std::int32_t EventFinder::findLastFibreSample() const {
  const double above = floor_.level + floorMargin();
  const std::int32_t h = std::max(s_.pulse, 4);
  std::int32_t run = 0;
  for (std::int32_t i = n_ - 1; i >= 0; --i) {
    const Line l = fit_.fit(i - h / 2, i + h / 2);
    run = l.mean > above ? run + 1 : 0;
    if (run >= s_.window) return i + s_.window - 1;
  }
  return 0;
}

// Reflections: the trace rises clear of the backscatter line before it and
// falls back within a few pulse lengths. A rise that stays up is a step
// (a gainer) and is left to the step search.
void EventFinder::findPeaks(std::int32_t from, std::int32_t to, std::vector<Candidate>& out) const {
  std::int32_t i = from;
  std::int32_t previousZoneEnd = from;
  while (i < to) {
    const double threshold = std::max(minPeakDb, peakSigmas * excessSigmaAt(i));
    if (excessAt(i) <= threshold) {
      ++i;
      continue;
    }
    const Line trigger = lineBefore(i - s_.pulse);
    // The foot: back along the rise to where the trace leaves the backscatter.
    const std::int32_t footLimit = std::max(previousZoneEnd, i - 2 * s_.pulse - 2);
    std::int32_t foot = i;
    const double footLevel = std::max(footSigmas * excessSigmaAt(i), footFraction * threshold);
    while (foot > footLimit && y_[foot - 1] - trigger.at(foot - 1) > footLevel) --foot;
    const Line base = lineBefore(foot);
    // The top lies within a few pulse lengths of the rise.
    const std::int32_t topLimit = std::min(n_ - 1, i + 3 * s_.pulse + 2);
    std::int32_t top = i;
    for (std::int32_t k = i; k <= topLimit; ++k)
      if (y_[k] > y_[top]) top = k;
    const double height = y_[top] - base.at(top);
    // The zone ends where the trace is back near the line before (or below
    // it, after a loss) or has stopped falling.
    const std::int32_t zoneLimit =
        std::min(n_ - 1, top + zoneLimitPulses * s_.pulse + zoneLimitWindows * s_.window);
    std::int32_t j = top;
    while (j < zoneLimit) {
      const double above = y_[j] - base.at(j);
      if (above <= 0.5 * threshold) break;
      if (j + s_.pulse < n_ && y_[j + s_.pulse] >= y_[j] - footSigmas * sigmaAt(j) &&
          above < 0.5 * height)
        break;
      ++j;
    }
    // A reflection falls back: the trace after the zone lies well below the top.
    const Line settled = fit_.fit(j, j + s_.window / 2);
    if (height <= threshold || settled.mean - base.at(settled.mid) > 0.5 * height) {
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
  std::int32_t i = from + s_.window;
  while (i < to) {
    while (p < peaks.size() && peaks[p].zoneEnd + s_.window < i) ++p;
    const bool nearPeak = p < peaks.size() && i >= peaks[p].pos - s_.pulse - s_.window &&
                          i <= peaks[p].zoneEnd + s_.window;
    const double threshold = std::max(0.5 * s_.lossThresholdDb, stepSigmas * stepSigmaAt(i));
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
    c.zoneEnd = std::min(n_ - 1, best + s_.pulse + 1);
    c.strength = stepAt(best);
    out.push_back(c);
    i = j + 1;
  }
}

// The fibre ends at an event after which the trace lies in the noise, has
// dropped by the end threshold, or decays far faster than any fibre (the
// receiver's recovery after the last reflection).
bool EventFinder::endsFibre(const Candidate& c, const Line& before) const {
  const Line near = fit_.fit(c.zoneEnd + 1, c.zoneEnd + s_.window);
  if (near.mean < floor_.level + floorMargin()) return true;
  // Tail windows long enough to tell a fibre's slope from a steeper one
  // through the noise after the event.
  const double steepest = steepestFibreDbPerKm * t_.resolutionM / 1000.0;
  const double sigma = std::max(near.residualSigma, sigmaAt(c.pos));
  const double needed =
      std::cbrt(12.0 * sigma * sigma * slopeSigmas * slopeSigmas / (steepest * steepest));
  const std::int32_t w = std::clamp(static_cast<std::int32_t>(std::ceil(needed)), s_.window,
                                    std::max(s_.window, n_ / maxTailFraction));
  const Line far = fit_.fit(c.zoneEnd + tailWindows * w, c.zoneEnd + (tailWindows + 1) * w - 1);
  if (far.count < w) return false;
  if (far.mean < floor_.level + floorMargin()) return true;
  // The drop below the backscatter line carried on past the event.
  const double drop = before.at(far.mid) - far.mean;
  if (drop >= s_.endThresholdDb) return true;
  if (drop < minEndDropDb) return false;
  // Every window of the tail falls faster than fibre does.
  const double ww = w;
  for (std::int32_t k = 1; k <= tailWindows; ++k) {
    const Line part = fit_.fit(c.zoneEnd + k * w, c.zoneEnd + (k + 1) * w - 1);
    const double slopeNoise = part.residualSigma * std::sqrt(12.0 / (ww * ww * ww));
    if (-part.slope <= steepest + slopeSigmas * slopeNoise) return false;
  }
  return true;
}

// The fibre between the previous event's zone and event k (at most a few
// dozen windows of it), and likewise after event k's zone.
Line EventFinder::sectionBefore(const std::vector<Candidate>& events, std::size_t k) const {
  const std::int32_t to = events[k].pos - 1;
  const std::int32_t from = k > 0 ? events[k - 1].zoneEnd + 1 : 0;
  return fit_.fit(std::max(from, to - sectionWindows * s_.window), to);
}

Line EventFinder::sectionAfter(const std::vector<Candidate>& events, std::size_t k) const {
  const std::int32_t from = events[k].zoneEnd + 1;
  const std::int32_t to = k + 1 < events.size() ? events[k + 1].pos - 1 : n_ - 1;
  return fit_.fit(from, std::min(to, from + sectionWindows * s_.window));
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
  const double reduction = std::max(maxLsaGain, std::sqrt(s_.window / shortest));
  const double lossNoise = stepSigmaAt(events[k].pos) * std::min(1.0, reduction);
  const double loss = before.at(events[k].pos) - after.at(events[k].pos);
  return std::abs(loss) / std::max(s_.lossThresholdDb, pruneSigmas * lossNoise);
}

void EventFinder::measure(std::vector<Candidate>& events, AdaptiveResult& r) const {
  const double res = t_.resolutionM;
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
    e.sectionDbPerKm = -before.slope / res * 1000.0;
    if (c.type == EventType::reflective || c.type == EventType::nonReflect) {
      Line after = sectionAfter(events, k);
      if (!usable(after)) after = fit_.fit(c.zoneEnd + 1, c.zoneEnd + s_.window);
      e.lossDb = before.at(c.pos) - after.at(c.pos);
    }
    if (c.type == EventType::reflective || (c.type == EventType::end && c.peak != c.pos)) {
      const double h = std::max(y_[c.peak] - before.at(c.pos), 0.0);
      e.reflectanceDb = s_.backscatterDb + 10.0 * std::log10(s_.pulseNs) +
                        10.0 * std::log10(std::max(std::pow(10.0, h / 5.0) - 1.0, 1e-12));
    }
    r.events.push_back(e);
  }
}

AdaptiveResult EventFinder::run() {
  AdaptiveResult r;
  r.noiseFloorDb = floor_.level;
  r.noiseSigmaDb = floor_.sigma;
  r.pulseSamples = s_.pulse;
  r.fitWindow = s_.window;

  const std::int32_t launchPeak = findLaunchPeak();
  const std::int32_t launchEnd = findLaunchEnd(launchPeak);
  const std::int32_t lastFibre = std::min(n_ - 1, findLastFibreSample());
  const std::int32_t searchTo = std::min(n_ - s_.pulse - 2, lastFibre + s_.window);

  std::vector<Candidate> peaks;
  findPeaks(launchEnd + s_.window, searchTo, peaks);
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
        std::max(events.back().zoneEnd + 1, c.pos - sectionWindows * s_.window);
    Line before = fit_.fit(sectionStart, c.pos - 1);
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
    end.pos = std::max(lastFibre - s_.window, launchEnd);
    end.peak = end.pos;
    end.zoneEnd = end.pos;
    events.push_back(end);
  }
  pruneSteps(events);
  measure(events, r);
  return r;
}

}  // namespace

AdaptiveResult detectAdaptive(const AdaptiveTrace& trace) {
  return EventFinder(trace).run();
}

}  // namespace sift
