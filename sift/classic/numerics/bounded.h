// Bounded access: the one rule every analysis phase reads its sequences by.
//
// The detection steps compute window positions without regard to the ends of
// the trace (peaks near the start, walks past the fibre end). Instead of
// checks scattered through the phases, every read goes through these helpers:
//   - a window of c values from s on n values: c is cut to n, then s is
//     clamped into 0 .. n - c;
//   - a min/max range is clamped into 0 .. n - 1;
//   - a single read at i reads clamp(i, 0, n - 1);
//   - a list (measurement list) read past its end gives NaN;
//   - a block table read outside the table uses the nearest block.
// Within the trace, every helper is exactly the plain routine.
// Walks that step an index one at a time use walkDownAllowed / walkUpAllowed
// so that they stop at 0 or n - 1 as if their condition had failed there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "sift/classic/numerics/numerics.h"

namespace sift {

struct Window {
  std::int32_t start = 0;
  std::int32_t count = 0;
};

[[nodiscard]] inline Window clampWindow(std::int64_t n, std::int64_t start, std::int64_t count) {
  count = std::clamp<std::int64_t>(count, n > 0 ? 1 : 0, n);
  start = std::clamp<std::int64_t>(start, 0, n - count);
  return {static_cast<std::int32_t>(start), static_cast<std::int32_t>(count)};
}

[[nodiscard]] inline std::int64_t clampIndex(std::int64_t n, std::int64_t i) {
  return std::clamp<std::int64_t>(i, 0, std::max<std::int64_t>(n - 1, 0));
}

// values[clamp(i)]; 0 for an empty sequence.
[[nodiscard]] inline float sampleAt(std::span<const float> values, std::int64_t i) {
  if (values.empty()) return 0.0F;
  return values[static_cast<std::size_t>(clampIndex(static_cast<std::int64_t>(values.size()), i))];
}

// windowMeanStdDev over `count` values from `start`, the window clamped.
[[nodiscard]] inline MeanStdDev windowStats(std::span<const float> values, std::int64_t count,
                                            std::int64_t start) {
  if (values.empty()) return {};
  const Window w = clampWindow(static_cast<std::int64_t>(values.size()), start, count);
  return windowMeanStdDev(w.count, w.start, values);
}

// findMinMax over lo .. hi (both included), both ends clamped into the sequence.
[[nodiscard]] inline MinMax rangeMinMax(std::span<const float> values, std::int64_t lo,
                                        std::int64_t hi) {
  if (values.empty()) return {};
  const auto n = static_cast<std::int64_t>(values.size());
  const auto l = static_cast<std::int32_t>(clampIndex(n, lo));
  const auto h = static_cast<std::int32_t>(std::max<std::int64_t>(clampIndex(n, hi), l));
  return findMinMax(values, l, h);
}

// The first index in lo .. hi (clamped) whose value is better than every
// earlier one: a later value replaces the best only when strictly better.
template <class Better>
[[nodiscard]] std::int32_t firstBestIndex(std::span<const float> values, std::int64_t lo,
                                          std::int64_t hi, Better better) {
  if (values.empty()) return 0;
  const auto n = static_cast<std::int64_t>(values.size());
  const std::int64_t l = clampIndex(n, lo);
  const std::int64_t h = std::max(clampIndex(n, hi), l);
  std::int64_t best = l;
  for (std::int64_t i = l + 1; i <= h; ++i) {
    if (better(values[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(best)]))
      best = i;
  }
  return static_cast<std::int32_t>(best);
}

// The first index in lo .. hi (clamped) holding the highest value.
[[nodiscard]] inline std::int32_t firstMaxIndex(std::span<const float> values, std::int64_t lo,
                                                std::int64_t hi) {
  return firstBestIndex(values, lo, hi, [](float a, float b) { return a > b; });
}

// The first index in lo .. hi (clamped) holding the lowest value.
[[nodiscard]] inline std::int32_t firstMinIndex(std::span<const float> values, std::int64_t lo,
                                                std::int64_t hi) {
  return firstBestIndex(values, lo, hi, [](float a, float b) { return a < b; });
}

// A walk stepping down may take another step from i only while i > 0; one
// stepping up only while i < n - 1.
[[nodiscard]] inline bool walkDownAllowed(std::int64_t i) {
  return i > 0;
}
[[nodiscard]] inline bool walkUpAllowed(std::span<const float> values, std::int64_t i) {
  return i < static_cast<std::int64_t>(values.size()) - 1;
}

// A measurement list read by position: NaN past its end (or before its start).
[[nodiscard]] inline float listAt(const std::vector<float>& list, std::int64_t i) {
  if (i < 0 || i >= static_cast<std::int64_t>(list.size())) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  return list[static_cast<std::size_t>(i)];
}

// A block table read at block k: the nearest block when k is outside the table.
[[nodiscard]] inline float blockAt(const std::vector<float>& table, std::int64_t k) {
  return sampleAt(table, k);
}

}  // namespace sift
