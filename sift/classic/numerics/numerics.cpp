#include "sift/classic/numerics/numerics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "sift/kernels/filter_kernels.h"
#include "sift/kernels/float_rounding.h"

namespace sift {

namespace {

// The divide and conquer itself; an unordered pair keeps its left minimum and
// takes its right maximum.
MinMax splitMinMax(std::span<const float> values, std::int32_t lo, std::int32_t hi) {
  const auto at = [&values](std::int32_t i) { return values[static_cast<std::size_t>(i)]; };
  if (lo == hi) return {at(lo), at(lo)};
  if (hi == lo + 1) {
    if (at(hi) < at(lo)) return {at(hi), at(lo)};
    return {at(lo), at(hi)};
  }
  const std::int32_t mid = lo + (hi - lo) / 2;
  const MinMax left = splitMinMax(values, lo, mid);
  const MinMax right = splitMinMax(values, mid + 1, hi);
  MinMax both;
  both.min = right.min < left.min ? right.min : left.min;
  both.max = left.max > right.max ? left.max : right.max;
  return both;
}

}  // namespace

namespace {

// Values side by side in the lane-wise pass of findMinMax: four registers of
// four floats (the baseline vector width of x86-64 and AArch64).
using FloatQuad = float __attribute__((vector_size(16)));
constexpr std::size_t quadFloats = 4;
constexpr std::size_t quadRows = 4;
constexpr std::size_t minMaxLanes = quadFloats * quadRows;

FloatQuad loadQuad(const float* from) {
  FloatQuad quad;
  std::memcpy(&quad, from, sizeof quad);
  return quad;
}

// The minimum and maximum of values[first] .. values[last] taken lane by lane
// in vector registers; nullopt when a value is NaN or infinite or when the
// minimum or the maximum is a zero. Otherwise equal values are the same float
// bit for bit, so the result is that of any order.
std::optional<MinMax> laneMinMax(std::span<const float> values, std::size_t first,
                                 std::size_t last) {
  const float* data = values.data();
  std::array<FloatQuad, quadRows> low{};
  std::array<FloatQuad, quadRows> high{};
  // value - value is 0 for a finite value and NaN for NaN and the infinities,
  // so a lane's sum of them stays 0 exactly when all its values are finite.
  std::array<FloatQuad, quadRows> finite{};
  for (std::size_t row = 0; row < quadRows; ++row) {
    low[row] = loadQuad(data + first + row * quadFloats);
    high[row] = low[row];
  }
  std::size_t i = first;
  for (; i + minMaxLanes <= last + 1; i += minMaxLanes) {
    for (std::size_t row = 0; row < quadRows; ++row) {
      const FloatQuad value = loadQuad(data + i + row * quadFloats);
      low[row] = value < low[row] ? value : low[row];
      high[row] = value > high[row] ? value : high[row];
      finite[row] += value - value;
    }
  }
  MinMax result{low[0][0], high[0][0]};
  bool anyUnordered = false;
  for (std::size_t row = 0; row < quadRows; ++row) {
    for (std::size_t lane = 0; lane < quadFloats; ++lane) {
      anyUnordered = anyUnordered || finite[row][lane] != 0.0F || std::isnan(low[row][lane]);
      result.min = low[row][lane] < result.min ? low[row][lane] : result.min;
      result.max = high[row][lane] > result.max ? high[row][lane] : result.max;
    }
  }
  for (; i <= last; ++i) {
    const float value = data[i];
    anyUnordered = anyUnordered || std::isnan(value);
    result.min = value < result.min ? value : result.min;
    result.max = value > result.max ? value : result.max;
  }
  if (anyUnordered || result.min == 0.0F || result.max == 0.0F) return std::nullopt;
  return result;
}

}  // namespace

MinMax findMinMax(std::span<const float> values, std::int32_t lo, std::int32_t hi) {
  // Without NaN the divide and conquer returns the first of the values equal
  // to the minimum and the last of those equal to the maximum (which only
  // tells +0 from -0); one pass in order gives the same, and so does the
  // lane-wise pass when neither end is a zero. A NaN makes the result depend
  // on the split, so then the split itself runs.
  const auto first = static_cast<std::size_t>(lo);
  const auto last = static_cast<std::size_t>(hi);
  if (last - first + 1 >= 2 * minMaxLanes) {
    if (const std::optional<MinMax> lanes = laneMinMax(values, first, last)) return *lanes;
  }
  MinMax result{values[first], values[first]};
  bool unordered = false;
  for (std::size_t i = first; i <= last; ++i) {
    const float value = values[i];
    unordered = unordered || std::isnan(value);
    if (value < result.min) result.min = value;
    if (value >= result.max) result.max = value;
  }
  if (unordered) return splitMinMax(values, lo, hi);
  return result;
}

namespace {

// The least-squares line of `count` points from the four sums.
LineFit fitFromSums(double count, double sx, double sy, double sxx, double sxy, std::int32_t at) {
  const double d = count * sxx - sx * sx;
  LineFit fit;
  fit.slope = (count * sxy - sx * sy) / d;
  fit.intercept = (sxx * sy - sx * sxy) / d;
  fit.valueAt = fit.intercept + static_cast<double>(at) * fit.slope;
  return fit;
}

}  // namespace

LineFit linearFit(std::span<const double> x, std::span<const double> y, std::int32_t at) {
  double sx = 0.0;
  double sy = 0.0;
  double sxx = 0.0;
  double sxy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  return fitFromSums(static_cast<double>(x.size()), sx, sy, sxx, sxy, at);
}

LineFit linearFitOfRun(std::span<const float> y, std::int64_t firstX, std::int32_t at) {
  double sx = 0.0;
  double sy = 0.0;
  double sxx = 0.0;
  double sxy = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const auto x = static_cast<double>(firstX + static_cast<std::int64_t>(i));
    const auto value = static_cast<double>(y[i]);
    sx += x;
    sy += value;
    sxx += x * x;
    sxy += x * value;
  }
  return fitFromSums(static_cast<double>(y.size()), sx, sy, sxx, sxy, at);
}

MeanStdDev windowMeanStdDev(std::int32_t count, std::int32_t start, std::span<const float> values) {
  const auto window =
      values.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
  double sum = 0.0;
  for (const float value : window) sum += static_cast<double>(value);
  const auto c = static_cast<double>(count);
  MeanStdDev result;
  result.mean = roundToFloat(roundedToFloat(sum) / c);
  double squares = 0.0;
  for (const float value : window) {
    const float deviation = roundToFloat(static_cast<double>(value) - result.mean);
    squares += static_cast<double>(deviation) * static_cast<double>(deviation);
  }
  const float variance = roundToFloat(roundedToFloat(squares) / c);
  result.stdDev = roundToFloat(std::sqrt(static_cast<double>(variance)));
  return result;
}

namespace {

// Blocks whose sums blockMeanStdDevs runs side by side.
constexpr std::size_t statsLanes = 8;

// windowMeanStdDev of `Lanes` windows of `length` values, the first at
// `first`, each `stride` values after the one before.
template <std::size_t Lanes>
void laneMeanStdDevs(const float* first, std::size_t length, std::size_t stride, MeanStdDev* out) {
  std::array<double, Lanes> sum{};
  for (std::size_t i = 0; i < length; ++i) {
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
      sum[lane] += static_cast<double>(first[lane * stride + i]);
    }
  }
  const auto c = static_cast<double>(length);
  std::array<float, Lanes> mean{};
  for (std::size_t lane = 0; lane < Lanes; ++lane) {
    mean[lane] = roundToFloat(roundedToFloat(sum[lane]) / c);
  }
  std::array<double, Lanes> squares{};
  for (std::size_t i = 0; i < length; ++i) {
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
      const float deviation =
          roundToFloat(static_cast<double>(first[lane * stride + i]) - mean[lane]);
      squares[lane] += static_cast<double>(deviation) * static_cast<double>(deviation);
    }
  }
  for (std::size_t lane = 0; lane < Lanes; ++lane) {
    const float variance = roundToFloat(roundedToFloat(squares[lane]) / c);
    out[lane].mean = mean[lane];
    out[lane].stdDev = roundToFloat(std::sqrt(static_cast<double>(variance)));
  }
}

}  // namespace

void blockMeanStdDevs(std::span<const float> values, std::size_t blockLength,
                      std::span<MeanStdDev> out) {
  std::size_t k = 0;
  for (; k + statsLanes <= out.size(); k += statsLanes) {
    laneMeanStdDevs<statsLanes>(values.data() + k * blockLength, blockLength, blockLength,
                                out.data() + k);
  }
  for (; k < out.size(); ++k) {
    out[k] = windowMeanStdDev(static_cast<std::int32_t>(blockLength),
                              static_cast<std::int32_t>(k * blockLength), values);
  }
}

void slidingMeanStdDevs(std::span<const float> values, std::size_t length, std::size_t first,
                        std::span<MeanStdDev> out) {
  std::size_t k = 0;
  for (; k + statsLanes <= out.size(); k += statsLanes) {
    laneMeanStdDevs<statsLanes>(values.data() + first + k, length, 1, out.data() + k);
  }
  for (; k < out.size(); ++k) {
    out[k] = windowMeanStdDev(static_cast<std::int32_t>(length),
                              static_cast<std::int32_t>(first + k), values);
  }
}

namespace {

constexpr std::size_t smoothingTaps = 89;
constexpr std::size_t slopeTaps = 9;

// The smoothing weights: a symmetric low-pass filter of 89 taps,
//   w(i) = (44 - |i|) (23214 - 30 i^2) / 26211504,   i = -44 .. 44,
// a triangle times a parabola. The weights sum to exactly 1 and their second
// moment is 0, so a level, a straight slope and a parabola pass unchanged
// while the noise is averaged away; the two outer taps are 0. Each weight is
// rounded to a float. The values are fixed: every stored report was made with
// exactly these weights.
constexpr int smoothingHalfWidth = 44;
constexpr int parabolaTop = 23214;
constexpr int parabolaCurve = 30;
constexpr double smoothingNormaliser = 26211504.0;  // the sum of the numerators
static_assert(smoothingTaps == 2 * smoothingHalfWidth + 1);

// The weights as float values, held in doubles for the kernels.
std::array<double, smoothingTaps> smoothingWeights() {
  std::array<double, smoothingTaps> c{};
  for (std::size_t k = 0; k < smoothingTaps; ++k) {
    const int i = static_cast<int>(k) - smoothingHalfWidth;
    const int numerator =
        (smoothingHalfWidth - std::abs(i)) * (parabolaTop - parabolaCurve * i * i);
    c[k] = roundedToFloat(numerator / smoothingNormaliser);
  }
  return c;
}

const std::array<double, smoothingTaps>& smoothingWeightTable() {
  static const std::array<double, smoothingTaps> weights = smoothingWeights();
  return weights;
}

// The 9-point least-squares slope: weights (j - 4) / 60, 60 being the sum of
// (j - 4)^2 over the taps, so that they sum to 0 and a straight line of slope
// 1 dB per sample gives 1. Kept as the six-decimal float constants every
// stored report was made with.
constexpr std::array<double, slopeTaps> slopeWeights = {
    double{-0.066666F}, double{-0.05F},    double{-0.033333F}, double{-0.016667F}, double{0.0F},
    double{0.016667F},  double{0.033333F}, double{0.05F},      double{0.066666F}};

// Runs one filter over a float sequence: `in.size() - unwritten` outputs.
template <std::size_t Taps>
void runFilter(const std::array<double, Taps>& weights, std::span<const float> in,
               std::span<float> out, std::size_t unwritten) {
  if (in.size() <= unwritten) return;
  const std::size_t outputs = in.size() - unwritten;
  const std::vector<double> wide(in.begin(), in.end());
  std::vector<double> result(outputs);
  bestFilterKernel()(wide.data(), result.data(), outputs, weights.data(), Taps);
  for (std::size_t j = 0; j < outputs; ++j) out[j] = roundToFloat(result[j]);
}

// A window onto one stage's output sequence: the values at index first() up
// to end(), in a buffer of fixed capacity.
class StageWindow {
 public:
  explicit StageWindow(std::size_t capacity) : values_(capacity) {}

  [[nodiscard]] std::size_t end() const { return first_ + count_; }
  [[nodiscard]] const double* at(std::size_t index) const {
    return values_.data() + (index - first_);
  }

  // Forgets the values before `index` (which may lie past the end).
  void dropBefore(std::size_t index) {
    if (index >= end()) {
      first_ = index;
      count_ = 0;
    } else if (index > first_) {
      const std::size_t drop = index - first_;
      std::copy(values_.begin() + static_cast<std::ptrdiff_t>(drop),
                values_.begin() + static_cast<std::ptrdiff_t>(count_), values_.begin());
      count_ -= drop;
      first_ = index;
    }
  }

  // Room for `n` more values at the end; the caller fills it.
  double* append(std::size_t n) {
    if (count_ + n > values_.size()) throw std::length_error("stage window overflow");
    double* space = values_.data() + count_;
    count_ += n;
    return space;
  }

 private:
  std::vector<double> values_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

// Extends `stage` up to index `upTo`: filtered values of `source` below
// `computed`, zeros from there on.
void extendStage(StageWindow& stage, const StageWindow& source, std::size_t upTo,
                 std::size_t computed, std::span<const double> weights) {
  const std::size_t from = stage.end();
  if (upTo <= from) return;
  const std::size_t filtered = computed > from ? std::min(computed, upTo) - from : 0;
  if (filtered > 0) {
    bestFilterKernel()(source.at(from), stage.append(filtered), filtered, weights.data(),
                       weights.size());
  }
  const std::size_t zeros = upTo - from - filtered;
  std::fill_n(stage.append(zeros), zeros, 0.0);
}

// Outputs of a filter with `taps` taps over `length` inputs: the last taps + 1
// windows are not computed.
std::size_t filterOutputs(std::size_t length, std::size_t taps) {
  return length > taps + 1 ? length - (taps + 1) : 0;
}

constexpr std::size_t streamChunk = 4096;

}  // namespace

void smoothingFilter(std::span<const float> in, std::span<float> out) {
  // The last two full windows are not computed: n - 90 outputs, not n - 88.
  runFilter(smoothingWeightTable(), in, out, smoothingTaps + 1);
}

void slopeFilter(std::span<const float> in, std::span<float> out) {
  // n - 10 outputs, not n - 8.
  runFilter(slopeWeights, in, out, slopeTaps + 1);
}

void streamSlopeTraces(std::span<const float> samples, std::size_t length, const SlopeSink& sink) {
  const std::size_t n = samples.size();
  const std::span<const double> smoothing(smoothingWeightTable());
  const std::size_t onceValid = std::min(filterOutputs(n, smoothingTaps), length);
  const std::size_t twiceValid = filterOutputs(length, smoothingTaps);
  const std::size_t slopeValid = filterOutputs(length, slopeTaps);

  const std::size_t capacity = streamChunk + 2 * smoothingTaps + slopeTaps;
  StageWindow input(capacity);
  StageWindow once(capacity);
  StageWindow twice(capacity);
  std::vector<double> slopes(streamChunk);
  std::vector<float> slope(streamChunk);
  std::vector<float> magnitude(streamChunk);
  for (std::size_t i0 = 0; i0 < length; i0 += streamChunk) {
    const std::size_t i1 = std::min(i0 + streamChunk, length);
    const std::size_t twiceEnd = std::min(i1 + slopeTaps - 1, length);
    const std::size_t onceEnd = std::min(twiceEnd + smoothingTaps - 1, length);
    const std::size_t inputEnd = std::min(onceEnd + smoothingTaps - 1, n);

    input.dropBefore(once.end());
    if (inputEnd > input.end()) {
      const std::size_t from = input.end();
      double* space = input.append(inputEnd - from);
      for (std::size_t i = from; i < inputEnd; ++i) space[i - from] = samples[i];
    }
    once.dropBefore(twice.end());
    extendStage(once, input, onceEnd, onceValid, smoothing);
    twice.dropBefore(i0);
    extendStage(twice, once, twiceEnd, twiceValid, smoothing);

    const std::size_t computed = std::min(i1, std::max(slopeValid, i0)) - i0;
    if (computed > 0) {
      bestFilterKernel()(twice.at(i0), slopes.data(), computed, slopeWeights.data(), slopeTaps);
    }
    for (std::size_t i = 0; i < i1 - i0; ++i) {
      const float value = i < computed ? roundToFloat(slopes[i]) : 0.0F;
      slope[i] = value;
      magnitude[i] = std::fabs(value);
    }
    sink(std::span<const float>(slope).first(i1 - i0),
         std::span<const float>(magnitude).first(i1 - i0));
  }
}

void smoothedSlopeTraces(std::span<const float> samples, std::span<float> slope,
                         std::span<float> magnitude) {
  std::size_t next = 0;
  streamSlopeTraces(samples, slope.size(),
                    [&](std::span<const float> slopePiece, std::span<const float> magnitudePiece) {
                      std::copy(slopePiece.begin(), slopePiece.end(), slope.begin() + next);
                      std::copy(magnitudePiece.begin(), magnitudePiece.end(),
                                magnitude.begin() + next);
                      next += slopePiece.size();
                    });
}

}  // namespace sift
