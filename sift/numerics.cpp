#include "sift/numerics.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace sift {

MinMax findMinMax(std::span<const float> v, std::int32_t lo, std::int32_t hi) {
  const auto at = [&v](std::int32_t i) { return v[static_cast<std::size_t>(i)]; };
  if (lo == hi) return {at(lo), at(lo)};
  if (hi == lo + 1) {
    if (at(hi) < at(lo)) return {at(hi), at(lo)};
    return {at(lo), at(hi)};
  }
  const std::int32_t mid = lo + (hi - lo) / 2;
  const MinMax left = findMinMax(v, lo, mid);
  const MinMax right = findMinMax(v, mid + 1, hi);
  MinMax both;
  both.min = right.min < left.min ? right.min : left.min;
  both.max = left.max > right.max ? left.max : right.max;
  return both;
}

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
  const auto n = static_cast<double>(x.size());
  const double d = n * sxx - sx * sx;
  LineFit fit;
  fit.slope = (n * sxy - sx * sy) / d;
  fit.intercept = (sxx * sy - sx * sxy) / d;
  fit.valueAt = fit.intercept + static_cast<double>(at) * fit.slope;
  return fit;
}

MeanStdDev windowMeanStdDev(std::int32_t count, std::int32_t start, std::span<const float> v) {
  const auto window = v.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
  double sum = 0.0;
  for (const float s : window) sum += static_cast<double>(s);
  const auto c = static_cast<double>(count);
  MeanStdDev result;
  result.mean = static_cast<float>(static_cast<double>(static_cast<float>(sum)) / c);
  double squares = 0.0;
  for (const float s : window) {
    const auto deviation = static_cast<float>(static_cast<double>(s) - result.mean);
    squares += static_cast<double>(deviation) * static_cast<double>(deviation);
  }
  const auto variance = static_cast<float>(static_cast<double>(static_cast<float>(squares)) / c);
  result.stdDev = static_cast<float>(std::sqrt(static_cast<double>(variance)));
  return result;
}

namespace {

constexpr int smoothingTaps = 89;
constexpr int slopeTaps = 9;

std::array<float, smoothingTaps> smoothingCoefficients() {
  std::array<float, smoothingTaps> c{};
  for (int k = 0; k < smoothingTaps; ++k) {
    const int i = k - 44;
    const int numerator = (44 - std::abs(i)) * (23214 - 30 * i * i);
    c[static_cast<std::size_t>(k)] = static_cast<float>(numerator / 26211504.0);
  }
  return c;
}

// The weights (j - 4) / 60 as six-decimal constants.
constexpr std::array<float, slopeTaps> slopeWeights = {
    -0.066666F, -0.05F, -0.033333F, -0.016667F, 0.0F, 0.016667F, 0.033333F, 0.05F, 0.066666F};

// One output: the taps accumulated in order from 0, the running sum rounded
// to a float after each addition.
template <std::size_t Taps>
float filterAt(const std::array<float, Taps>& c, const float* window) {
  float sum = 0.0F;
  for (std::size_t k = 0; k < Taps; ++k) {
    sum = static_cast<float>(static_cast<double>(sum) +
                             static_cast<double>(c[k]) * static_cast<double>(window[k]));
  }
  return sum;
}

// Each output is one sequential chain of roundings, so the chains of
// neighbouring outputs are computed side by side (lanes): every lane performs
// exactly the operations of filterAt in the same order, and the results are
// bit for bit the same, but the independent chains can overlap in the CPU.
constexpr std::size_t filterLanes = 8;

template <std::size_t Taps>
void runFilter(const std::array<float, Taps>& c, std::span<const float> in, std::span<float> out,
               std::size_t unwritten) {
  if (in.size() <= unwritten) return;
  const std::size_t outputs = in.size() - unwritten;
  std::size_t j = 0;
  for (; j + filterLanes <= outputs; j += filterLanes) {
    std::array<float, filterLanes> sum{};
    for (std::size_t k = 0; k < Taps; ++k) {
      const double weight = static_cast<double>(c[k]);
      for (std::size_t lane = 0; lane < filterLanes; ++lane) {
        sum[lane] = static_cast<float>(static_cast<double>(sum[lane]) +
                                       weight * static_cast<double>(in[j + lane + k]));
      }
    }
    for (std::size_t lane = 0; lane < filterLanes; ++lane) out[j + lane] = sum[lane];
  }
  for (; j < outputs; ++j) out[j] = filterAt(c, in.data() + j);
}

}  // namespace

void smoothingFilter(std::span<const float> in, std::span<float> out) {
  static const std::array<float, smoothingTaps> coefficients = smoothingCoefficients();
  // The last two full windows are not computed: n - 90 outputs, not n - 88.
  runFilter(coefficients, in, out, smoothingTaps + 1);
}

void slopeFilter(std::span<const float> in, std::span<float> out) {
  // n - 10 outputs, not n - 8.
  runFilter(slopeWeights, in, out, slopeTaps + 1);
}

}  // namespace sift
