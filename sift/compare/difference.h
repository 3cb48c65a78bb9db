// The trace difference NEW - REF on a common grid, and the steps in it: the
// mean of a window before a place against the mean of a window after it,
// each skipping the samples left out (reflection zones, the launch, past
// either fibre end), judged against the spread of that same measure in the
// stretch around the place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace sift::compare::detail {

// `levels` (spacing `spacingM`) at every `gridM` from `shiftM` on, linearly
// interpolated, `count` values; outside the trace, its nearest sample.
[[nodiscard]] std::vector<double> resampled(std::span<const float> levels, double spacingM,
                                            double gridM, double shiftM, std::size_t count);

// A step found in the difference.
struct Step {
  std::size_t index = 0;   // where it begins
  double lossDb = 0.0;     // before minus after: positive for more loss
  double score = 0.0;      // its size in local spreads
};

class Difference {
 public:
  // `used`: 1 where a sample counts. `window` samples are averaged on each
  // side, `gap` samples left between a place and each window (the pulse's
  // ramp).
  Difference(std::vector<double> difference, const std::vector<std::uint8_t>& used,
             std::size_t window, std::size_t gap);

  // The step between the window ending at `beforeEnd` and the one starting
  // at `afterStart`; none when either holds too few used samples.
  [[nodiscard]] std::optional<double> stepBetween(std::size_t beforeEnd, std::size_t afterStart) const;

  // The step across `index` with the gap on either side.
  [[nodiscard]] std::optional<double> stepAt(std::size_t index) const;

  // How many local spreads `lossDb` measured near `index` lies from the
  // usual step there; none where the spread could not be measured.
  [[nodiscard]] std::optional<double> scoreAt(std::size_t index, double lossDb) const;

  // The mean of the used samples in [from, to); none without any.
  [[nodiscard]] std::optional<double> meanOver(std::size_t from, std::size_t to) const;

  // The steps of at least `minLossDb` and `minScore` spreads, strongest first
  // kept, none closer than a window and two gaps to a stronger one; each at
  // its refined place with the loss measured there, still at least `minLossDb`.
  [[nodiscard]] std::vector<Step> steps(double minLossDb, double minScore) const;

  // Where the difference first falls by at least `dropDb` for good (NEW's
  // light gone where REF's goes on: a break), within [from, to): the place
  // the means of two adjacent windows differ most; none without such a fall.
  [[nodiscard]] std::optional<std::size_t> firstDrop(std::size_t from, std::size_t to,
                                                     double dropDb) const;

  // The place of the step whose measure peaks near `index`: where the means
  // of two adjacent windows differ most (the middle of the ramp), less half
  // the gap.
  [[nodiscard]] std::size_t placeOf(std::size_t index) const { return refined(index); }

  [[nodiscard]] std::size_t size() const { return sums_.size() - 1; }
  [[nodiscard]] std::size_t window() const { return window_; }

 private:
  // The windows of a step: [from, beforeEnd) and [afterStart, to), holding
  // `before` and `after` used samples.
  struct Windows {
    std::size_t from;
    std::size_t beforeEnd;
    std::size_t afterStart;
    std::size_t to;
    std::size_t before;
    std::size_t after;
  };
  [[nodiscard]] std::optional<Windows> windowsBetween(std::size_t beforeEnd, std::size_t afterStart) const;
  [[nodiscard]] std::optional<double> measuredStepAt(std::size_t index) const;
  void measureSpread();
  [[nodiscard]] static std::pair<double, double> centreAndSpread(
      const std::vector<std::pair<std::size_t, double>>& steps);
  [[nodiscard]] std::size_t refined(std::size_t index) const;
  [[nodiscard]] std::size_t fallAt(std::size_t from, std::size_t to) const;

  std::vector<double> sums_;          // prefix sums of the used samples
  std::vector<double> allSums_;       // prefix sums of every sample (a break's place)
  std::vector<std::size_t> counts_;   // prefix counts of the used samples
  std::size_t window_;
  std::size_t gap_;
  std::vector<double> stepsAt_;       // stepAt of every place, NaN where none
  std::vector<double> blockMedian_;   // per block: the usual step
  std::vector<double> blockSpread_;   // per block: its robust spread (0: unmeasured)
};

}  // namespace sift::compare::detail
