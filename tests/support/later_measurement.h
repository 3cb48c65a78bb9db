// A later measurement of a trace with known changes, as the truth the
// comparison of two traces is checked against: a new loss ramped over the
// pulse, an existing event grown, a break into the noise floor, and fresh
// noise of the trace's own size. Works on levels in dB (higher = more light),
// from the synthetic builder or from a real file's points, and writes them
// back into a copy of that file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace testsupport {

struct LaterChanges {
  struct Loss {
    int at = 0;          // sample where the loss begins
    double lossDb = 0.0;  // the level after it lies this much lower
  };
  std::vector<Loss> losses;       // new losses and grown events alike
  // From this sample on: the noise floor only (the level of the trace's last
  // 5 %, at least 10 dB below the level at the break) with its noise.
  std::optional<int> breakAt;
  bool freshNoise = true;         // add noise of the trace's own size
  int pulseSamples = 1;           // a loss ramps in over this many samples
  std::uint32_t seed = 1;
};

// The noise of `levels` per sample: the spread of first differences in
// blocks of 256 samples along the trace (robust to the events in a block),
// divided by the square root of two since a difference holds two samples'
// noise; of the two blocks on two grids half a block apart, the quieter.
[[nodiscard]] std::vector<double> localNoiseDb(std::span<const double> levels);

// The later measurement of `levels`.
[[nodiscard]] std::vector<double> laterLevels(std::span<const double> levels,
                                              const LaterChanges& changes);

// The levels a SOR file's DataPts hold in dB as the trace reader takes them
// (0.001 dB per point times the block's scale factor / 1000, 0 dB at point
// 0); none when the file has no readable points.
[[nodiscard]] std::optional<std::vector<double>> sorLevels(std::span<const std::uint8_t> sor);

// The lowest level the file's points can hold (their largest value on the
// scale sorLevels reads); none when the file has no readable points. A later
// measurement cannot go below it: withSorLevels clamps there.
[[nodiscard]] std::optional<double> lowestSorLevel(std::span<const std::uint8_t> sor);

// A copy of the SOR file with its points replaced by `levels` (one per
// point, on the scale sorLevels reads); none when the counts differ.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> withSorLevels(
    std::span<const std::uint8_t> sor, std::span<const double> levels);

}  // namespace testsupport
