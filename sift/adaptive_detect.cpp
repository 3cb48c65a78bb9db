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
// Smallest noise the detector assumes: the 0.001 dB sample quantisation.
constexpr double quantisationSigmaDb = 0.0005;

// Detection in multiples of the local noise.
constexpr double peakSigmas = 6.0;
constexpr double stepSigmas = 6.0;
constexpr double footSigmas = 2.0;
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
// Noise blocks: this many fit windows.
constexpr std::int32_t noiseBlockWindows = 8;
// The tail of the trace taken as the noise past the end (fraction).
constexpr double tailFraction = 0.03;
// Fibre attenuation steeper than this (dB/km) is still the launch tail.
constexpr double steepestFibreDbPerKm = 2.0;

struct Line {
  double slope = 0.0;
  double mid = 0.0;   // x of the window centre
  double mean = 0.0;  // fitted value at mid
  double residualSigma = 0.0;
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
    const double m = b - a + 1;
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
  s.pulse = std::max(1, static_cast<std::int32_t>(std::lround(pulseM / t.resolutionM)));
  const auto n = static_cast<std::int32_t>(t.levels.size());
  s.window = std::clamp(windowPulses * s.pulse, minWindow, std::min(maxWindow, std::max(4, n / 8)));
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

Floor measureFloor(const std::vector<double>& y, const Scales& s) {
  const auto n = static_cast<std::int32_t>(y.size());
  const std::int32_t count =
      std::min(n, std::max(s.window, static_cast<std::int32_t>(n * tailFraction)));
  std::vector<double> tail(y.end() - count, y.end());
  Floor f;
  f.sigma = std::max(robustSigma(tail), quantisationSigmaDb);
  f.level = median(tail);
  return f;
}

class Detector {
 public:
  explicit Detector(const AdaptiveTrace& t)
      : t_(t), y_(t.levels), n_(static_cast<std::int32_t>(y_.size())), s_(deriveScales(t)),
        fit_(y_), noise_(blockNoise(y_, s_)), floor_(measureFloor(y_, s_)) {}

  AdaptiveResult run();

 private:
  struct Candidate {
    EventType type = EventType::nonReflect;
    std::int32_t pos = 0;
    std::int32_t peak = 0;
    std::int32_t zoneEnd = 0;
    double strength = 0.0;  // step or height in dB
  };

  [[nodiscard]] double sigmaAt(std::int32_t i) const {
    const auto b = static_cast<std::size_t>(std::clamp(i, 0, n_ - 1) / s_.block);
    return noise_[std::min(b, noise_.size() - 1)];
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
  [[nodiscard]] bool inNoiseAfter(const Candidate& c) const;
  void measure(std::vector<Candidate>& events, AdaptiveResult& r) const;

  const AdaptiveTrace& t_;
  const std::vector<double>& y_;
  std::int32_t n_;
  Scales s_;
  LineFitter fit_;
  std::vector<double> noise_;
  Floor floor_;
};

std::int32_t Detector::findLaunchPeak() const {
  const std::int32_t span = std::min(n_, std::max(20 * s_.pulse, n_ / 50));
  return static_cast<std::int32_t>(std::max_element(y_.begin(), y_.begin() + span) - y_.begin());
}

// After the launch peak the trace falls steeply, then settles on the fibre's
// backscatter; the launch zone ends where a fit window first lies on fibre.
std::int32_t Detector::findLaunchEnd(std::int32_t peak) const {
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
std::int32_t Detector::findLastFibreSample() const {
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

void Detector::findPeaks(std::int32_t from, std::int32_t to, std::vector<Candidate>& out) const {
  std::int32_t i = from;
  while (i < to) {
    const auto excessAt = [&](std::int32_t k) { return y_[k] - lineBefore(k - s_.pulse).at(k); };
    const double threshold = std::max(minPeakDb, peakSigmas * sigmaAt(i));
    if (excessAt(i) <= threshold) {
      ++i;
      continue;
    }
    // The peak: the highest sample before the trace falls back.
    const Line base = lineBefore(i - s_.pulse);
    std::int32_t top = i;
    std::int32_t j = i;
    while (j < n_ && y_[j] - base.at(j) > footSigmas * sigmaAt(j)) {
      if (y_[j] > y_[top]) top = j;
      ++j;
    }
    std::int32_t foot = i;
    while (foot > from && y_[foot - 1] - base.at(foot - 1) > footSigmas * sigmaAt(foot)) --foot;
    Candidate c;
    c.type = EventType::reflective;
    c.pos = foot;
    c.peak = top;
    c.zoneEnd = std::min(n_ - 1, j);
    c.strength = y_[top] - base.at(top);
    out.push_back(c);
    i = std::max(j, i + 1);
  }
}

void Detector::findSteps(std::int32_t from, std::int32_t to, const std::vector<Candidate>& peaks,
                         std::vector<Candidate>& out) const {
  const double w = s_.window;
  const double stepNoiseFactor = std::sqrt(8.0 / w);
  std::size_t p = 0;
  std::int32_t i = from + s_.window;
  while (i < to) {
    while (p < peaks.size() && peaks[p].zoneEnd + s_.window < i) ++p;
    const bool nearPeak = p < peaks.size() && i >= peaks[p].pos - s_.pulse - s_.window &&
                          i <= peaks[p].zoneEnd + s_.window;
    const auto stepAt = [&](std::int32_t k) {
      return lineBefore(k).at(k) - lineAfter(k).at(k);
    };
    const double threshold =
        std::max(s_.lossThresholdDb, stepSigmas * sigmaAt(i) * stepNoiseFactor);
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

bool Detector::inNoiseAfter(const Candidate& c) const {
  const Line after = fit_.fit(c.zoneEnd + 1, c.zoneEnd + s_.window);
  return after.mean < floor_.level + floorMargin();
}

void Detector::measure(std::vector<Candidate>& events, AdaptiveResult& r) const {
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
    const std::int32_t prevEnd = k > 0 ? events[k - 1].zoneEnd + 1 : 0;
    const Line before = fit_.fit(std::max(prevEnd, c.pos - 4 * s_.window), c.pos - 1);
    e.levelDb = before.at(c.pos);
    e.sectionDbPerKm = -before.slope / res * 1000.0;
    if (c.type == EventType::reflective || c.type == EventType::nonReflect) {
      const std::int32_t nextPos = k + 1 < events.size() ? events[k + 1].pos - 1 : n_ - 1;
      const Line after = fit_.fit(c.zoneEnd + 1, std::min(nextPos, c.zoneEnd + 4 * s_.window));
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

AdaptiveResult Detector::run() {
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
    if (c.type == EventType::nonReflect && std::abs(c.strength) < s_.lossThresholdDb) continue;
    events.push_back(c);
    if (inNoiseAfter(c)) {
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
  measure(events, r);
  return r;
}

}  // namespace

AdaptiveResult detectAdaptive(const AdaptiveTrace& trace) {
  return Detector(trace).run();
}

}  // namespace sift
