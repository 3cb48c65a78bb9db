#include "tests/support/adversarial_traces.h"

#include <algorithm>
#include <cmath>

#include "tests/support/synthetic_sor.h"

namespace testsupport {

namespace {

// The step test: the mean of one window must exceed the next one's by the
// noise factor times its deviation plus the margin.
constexpr double wideFactor = 2.3;
constexpr double narrowFactor = 2.0;
constexpr double stepMarginDb = 0.08;

// Lowest level a SOR point holds with the builder's offset.
constexpr double lowestLevel = -64.0;
constexpr double flatLevel = -4.125;

}  // namespace

double thresholdSlope(int width) {
  const double w = std::max(width, 10);
  const double factor = width >= 250 ? wideFactor : narrowFactor;
  // A window of a straight fall: mean drop (w + 1) slope, deviation
  // slope sqrt((w^2 - 1) / 12).
  return stepMarginDb / ((w + 1.0) - factor * std::sqrt((w * w - 1.0) / 12.0));
}

std::vector<double> adversarialLevels(const AdversarialShape& shape) {
  const int n = shape.samples;
  const int fibreEnd = shape.fibreEnd > 0 ? shape.fibreEnd : n - 12000;
  const double slope = shape.slope > 0.0 ? shape.slope : thresholdSlope(shape.width);
  std::vector<double> levels(static_cast<std::size_t>(n));
  std::uint32_t state = shape.seed;
  const auto noise = [&state](double amplitude) {
    state = state * 1664525U + 1013904223U;
    return amplitude * ((static_cast<double>(state >> 8) / 16777216.0) * 2.0 - 1.0);
  };
  const auto bump = [](int i, int at, double height) {
    if (i < at || i >= at + 30) return 0.0;
    const int k = i - at;
    if (k < 3) return height * (k + 1) / 3.0;
    if (k < 10) return height;
    return height * (30 - k) / 20.0;
  };
  // Up to the stop of the width walk the fibre is flat at a level whose
  // window means are exact (a multiple of 1/8 dB), so the walk goes on.
  const int sectionStart = shape.reflectionAt + shape.width;
  double level = flatLevel;
  for (int i = 0; i < n; ++i) {
    double v = 0.0;
    if (i <= 10) {
      v = flatLevel * (1.0 - i / 10.0);
    } else if (i < 70) {
      v = flatLevel * (i - 10) / 60.0;
    } else if (i < fibreEnd + 30) {
      if (i > sectionStart) {
        level -= slope;
        if (shape.stepEvery > 0 && (i - sectionStart) % shape.stepEvery == 0) {
          level -= shape.stepDb;
        }
        level = std::max(level, lowestLevel + 20.0);
      }
      v = level + bump(i, shape.reflectionAt, shape.reflectionDb) + bump(i, fibreEnd, 6.0);
      if (i == sectionStart) v += 0.125;
    } else if (i < fibreEnd + 40) {
      v = level + (lowestLevel + 10.0 - level) * (i - fibreEnd - 30) / 10.0;
    } else {
      v = lowestLevel + 10.0 + noise(0.6);
    }
    levels[static_cast<std::size_t>(i)] = std::min(v, 0.0);
  }
  return levels;
}

std::vector<std::uint8_t> buildAdversarialSor(const AdversarialShape& shape) {
  SyntheticSor synthetic;
  synthetic.points = levelsToPoints(adversarialLevels(shape));
  return buildSor(synthetic);
}

std::vector<AdversarialShape> adversarialShapes(int samples) {
  std::vector<AdversarialShape> shapes;
  // The section scan's widest windows over the longest section.
  AdversarialShape wide;
  wide.name = "wide_event";
  wide.samples = samples;
  wide.width = samples / 6;
  wide.slope = 0.00004;
  shapes.push_back(wide);
  // A width like the ones real traces produce, the slope at the threshold:
  // candidates and steps all along the section.
  AdversarialShape threshold;
  threshold.name = "threshold_slope";
  threshold.samples = samples;
  threshold.width = std::min(22000, samples / 8);
  shapes.push_back(threshold);
  // Narrow windows: a staircase of small steps, each walked back over the
  // whole section.
  AdversarialShape stairs;
  stairs.name = "staircase";
  stairs.samples = samples;
  stairs.width = 40;
  stairs.slope = 0.000001;
  stairs.stepDb = 0.1;
  stairs.stepEvery = std::max(samples / 250, 60);
  shapes.push_back(stairs);
  return shapes;
}

}  // namespace testsupport
