// The step test of the section scan, decided in time independent of the
// window width.
//
// At a position m the scan compares the window of `window` samples from
// m + window (the first) with the one from m + 2 window + 1 (the second):
//   mean1 > mean2 + factor * dev1 + margin
// with mean and deviation exactly as windowStats computes them. Computing
// both windows afresh at every position costs the window width per position;
// here each window is summarised once, from running sums, and its mean and
// deviation are known to lie in a guaranteed interval (usually a single
// value). The test is decided from the intervals whenever they fix its
// outcome, and from the plain window computation only when they do not, so
// the decisions are exactly those of the plain computation.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sift {

// The section scale of events narrower than wideEventFrom: ten-sample windows,
// a step beyond twice the deviation, short walk windows.
inline constexpr std::int32_t narrowWindow = 10;
inline constexpr float narrowFactor = 2.0F;
inline constexpr std::int32_t narrowWalkWindow = 3;
inline constexpr std::int32_t narrowSettleWindow = 5;
inline constexpr double narrowSettleDivisor = 1.0;

// How a fibre section is scanned for steps down, chosen by the width of the
// event that opens it: wide events disturb the trace longer, so their
// sections are judged with longer windows and a larger noise factor.
struct SectionScale {
  std::int32_t window = narrowWindow;              // samples per comparison window
  float factor = narrowFactor;                     // deviations a step must exceed
  std::int32_t walkWindow = narrowWalkWindow;      // window of the walk back to the step
  std::int32_t settleWindow = narrowSettleWindow;  // window of the walk to the transition end
  double settleDivisor = narrowSettleDivisor;      // divides the 0.03 dB settle margin
};

// The level a trace must drop beyond the noise to count as a step (a float
// constant, widened).
inline constexpr float stepMargin = 0.08F;

// How the positions of one scan were decided (for benchmarks and tests).
struct StepScanCounts {
  std::int64_t positionsTested = 0;
  std::int64_t rejectedByMeans = 0;  // positions rejected by the mean bounds alone
  std::int64_t decidedByBounds = 0;  // positions decided by the mean and deviation bounds
  std::int64_t plainWindows = 0;     // windows whose statistics were computed the plain way
};

// The positions m in [first, stop), ascending, that pass the step test for
// windows of scale.window samples (clamped into the trace as windowStats
// clamps them).
[[nodiscard]] std::vector<std::int64_t> stepCandidates(std::span<const float> trace,
                                                       const SectionScale& scale,
                                                       std::int64_t first, std::int64_t stop,
                                                       StepScanCounts* counts = nullptr);

// The same positions, always through the window bounds (stepCandidates uses
// the plain computation for narrow windows, where it is cheaper).
[[nodiscard]] std::vector<std::int64_t> stepCandidatesBounded(std::span<const float> trace,
                                                              const SectionScale& scale,
                                                              std::int64_t first, std::int64_t stop,
                                                              StepScanCounts* counts = nullptr);

// The step test at one position with the plain window computation.
[[nodiscard]] bool plainStepTest(std::span<const float> trace, const SectionScale& scale,
                                 std::int64_t m);

}  // namespace sift
