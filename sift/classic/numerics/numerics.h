// The numeric routines the trace analysis is built from.
//
// Float arithmetic is fixed: every intermediate in double precision, rounded to float only where a
// value is stored in a float. These routines do not check their arguments; callers keep to the
// limits documented per routine (bounded.h wraps them for that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace sift {

struct MinMax {
  float min = 0.0F;
  float max = 0.0F;
};

// Minimum and maximum of values[lo] .. values[hi], both ends included (lo <= hi < size).
// Divide and conquer; an unordered (NaN) comparison keeps the left minimum and
// takes the right maximum.
[[nodiscard]] MinMax findMinMax(std::span<const float> values, std::int32_t lo, std::int32_t hi);

struct LineFit {
  double slope = 0.0;
  double intercept = 0.0;
  double valueAt = 0.0;  // intercept + at x slope
};

// Ordinary least squares of y on x (equal lengths). Fewer than two distinct x
// give non-finite results, unchecked.
[[nodiscard]] LineFit linearFit(std::span<const double> x, std::span<const double> y,
                                std::int32_t at);

// linearFit of the points (firstX + i, y[i]) for i = 0 .. y.size() - 1: the
// same sums in the same order, without the abscissae and ordinates stored.
[[nodiscard]] LineFit linearFitOfRun(std::span<const float> y, std::int64_t firstX,
                                     std::int32_t at);

struct MeanStdDev {
  float mean = 0.0F;
  float stdDev = 0.0F;  // population standard deviation (divisor count)
};

// Mean and standard deviation of values[start] .. values[start + count - 1]
// (count >= 1, start + count <= size).
[[nodiscard]] MeanStdDev windowMeanStdDev(std::int32_t count, std::int32_t start,
                                          std::span<const float> values);

// windowMeanStdDev of consecutive blocks: out[k] is the mean and deviation of
// values[k * blockLength] .. values[k * blockLength + blockLength - 1], for
// k < out.size() (out.size() * blockLength <= values.size(), blockLength >= 1).
// Each block's sums run in the same order as windowMeanStdDev's; several
// blocks' sums advance side by side, so their additions overlap in the CPU.
void blockMeanStdDevs(std::span<const float> values, std::size_t blockLength,
                      std::span<MeanStdDev> out);

// windowMeanStdDev of the windows of `length` values starting at first,
// first + 1, .., first + out.size() - 1 (all inside values, length >= 1), the
// same way side by side.
void slidingMeanStdDevs(std::span<const float> values, std::size_t length, std::size_t first,
                        std::span<MeanStdDev> out);

// 89-tap symmetric smoothing: writes out[0] .. out[n - 91] for an input of n
// values (nothing when n <= 90). Output j is centred on input j + 44.
void smoothingFilter(std::span<const float> in, std::span<float> out);

// 9-point least-squares slope in dB per sample: writes out[0] .. out[n - 11]
// (nothing when n <= 10). Output i is the slope at input i + 4.
void slopeFilter(std::span<const float> in, std::span<float> out);

// Receives consecutive pieces of the slope trace and of its magnitude (the
// same number of values of each); the pieces are only valid during the call.
using SlopeSink = std::function<void(std::span<const float> slope, std::span<const float> magnitude)>;

// The slope trace of the twice-smoothed samples and its magnitude, `length`
// values of each, handed to `sink` piece by piece in order:
//   once  = smoothingFilter(samples), zeros after its outputs, `length` values;
//   twice = smoothingFilter(once), zeros after its outputs;
//   slope = slopeFilter(twice), zeros after its outputs; magnitude = |slope|.
// The passes run together chunk by chunk, so neither the smoothed traces nor
// the slope traces are ever stored whole. samples.size() <= length + 90.
void streamSlopeTraces(std::span<const float> samples, std::size_t length, const SlopeSink& sink);

// streamSlopeTraces into whole arrays of slope.size() values (magnitude.size()
// the same).
void smoothedSlopeTraces(std::span<const float> samples, std::span<float> slope,
                         std::span<float> magnitude);

}  // namespace sift
