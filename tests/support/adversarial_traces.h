// Traces built to make the analysis work as hard as it can: wide events
// opening long, noise-free sloped sections (every position of the section
// scan compares two windows of the event's width), slopes tuned so that the
// step test sits at its threshold (many candidates, many steps, each walked
// back over the whole section), and staircases of small steps after narrow
// events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct AdversarialShape {
  std::string name;
  int samples = 512000;
  int reflectionAt = 3000;  // foot of the small reflection opening the section
  double reflectionDb = 1.0;
  // About the reflection's measured width: the fibre stays flat after it up
  // to a one-sample rise this far after the foot, which stops the width walk.
  int width = 22000;
  // Fall of the section in dB per sample; 0 tunes it to the step test's
  // threshold for windows of `width` samples.
  double slope = 0.0;  // from the rise on
  double stepDb = 0.0;  // staircase: a step down of stepDb ...
  int stepEvery = 0;    // ... every stepEvery samples (0: none)
  int fibreEnd = 0;     // 0: samples - 12000
  std::uint32_t seed = 7;
};

// The fall per sample at which a noise-free slope puts the step test for
// windows of `width` samples at its threshold.
[[nodiscard]] double thresholdSlope(int width);

[[nodiscard]] std::vector<double> adversarialLevels(const AdversarialShape& shape);

// A version 2.00 SOR file holding the shape.
[[nodiscard]] std::vector<std::uint8_t> buildAdversarialSor(const AdversarialShape& shape);

// The worst cases the benchmarks and tests run, of `samples` points each.
[[nodiscard]] std::vector<AdversarialShape> adversarialShapes(int samples = 512000);

}  // namespace testsupport
