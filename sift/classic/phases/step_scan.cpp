#include "sift/classic/phases/step_scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/bytes/numeric.h"
#include "sift/classic/numerics/bounded.h"
#include "sift/classic/numerics/numerics.h"
#include "sift/kernels/float_rounding.h"

namespace sift {

namespace {

__extension__ using Int128 = __int128;

// Windows narrower than this are computed the plain way: their plain cost is
// no higher than the bookkeeping of the bounds.
constexpr std::int64_t boundedFromWidth = 24;

// The bounds need exact integer sums of at most 2^19 values of at most 2^51.
constexpr std::int64_t maxBoundedCount = std::int64_t{1} << 19;

// Unit roundoff of double; relative slack for the few roundings made while
// computing a bound itself.
constexpr double unitRoundoff = 0x1p-53;
constexpr double boundSlack = 0x1p-40;
// Float rounding of a difference: relative error (with the double rounding
// before it) and the absolute error of a result in the subnormal range.
constexpr double floatRelative = 0x1p-24 + 0x1p-52;
constexpr double floatAbsolute = 0x1p-150;
// "No lowest set bit": the exponent given to zero, a multiple of everything.
constexpr int zeroBit = 100000;
// Cap on the exponents handed to ldexp: far above any sum, and keeps the
// power finite when a lowest bit is zeroBit.
constexpr int exponentCap = 1000;
// Significand bits: a float holds integers below 2^24 exactly, a double below
// 2^53.
constexpr int floatDigits = std::numeric_limits<float>::digits;
constexpr int doubleDigits = std::numeric_limits<double>::digits;
// The layout of a float: biased exponent above the fraction bits.
constexpr int floatFractionBits = floatDigits - 1;
constexpr int floatExponentBias = std::numeric_limits<float>::max_exponent - 1;
constexpr std::uint32_t floatExponentMask = 0xFFU;
constexpr std::uint32_t floatFractionMask = (std::uint32_t{1} << floatFractionBits) - 1U;
constexpr std::uint32_t floatImplicitOne = std::uint32_t{1} << floatFractionBits;
// Scaling a sample or the mean to an integer is off by at most half a unit.
constexpr double halfUnit = 0.5;
// Scaled samples stay below 2^(scaleTargetBits - 1).
constexpr int scaleTargetBits = 52;

using formats::widen;

// The exponent of the lowest set bit of v: v is an integer multiple of 2^result.
int lowestBitExponent(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto biased = static_cast<int>((bits >> floatFractionBits) & floatExponentMask);
  std::uint32_t mantissa = bits & floatFractionMask;
  // The value is mantissa * 2^(e - bias - fraction bits), e = 1 for subnormals.
  if (biased == 0) {
    if (mantissa == 0) return zeroBit;
    return 1 - floatExponentBias - floatFractionBits + std::countr_zero(mantissa);
  }
  mantissa |= floatImplicitOne;
  return biased - floatExponentBias - floatFractionBits + std::countr_zero(mantissa);
}

// Bound on the error of a sequential sum of k + 1 terms, relative to the sum
// of their magnitudes.
double sumErrorFactor(std::int64_t count) {
  const double k = static_cast<double>(std::max<std::int64_t>(count - 1, 0)) * unitRoundoff;
  return k / (1.0 - k);
}

// The mean and deviation as the plain computation derives them from its
// sequential sums; both are non-decreasing in the sum. (Two neighbouring
// calls are what the vectoriser fault of roundToFloat's comment needs.)
float meanFromSum(double sum, double count) {
  return roundToFloat(roundedToFloat(sum) / count);
}
float devFromSquares(double squares, double count) {
  const float variance = roundToFloat(roundedToFloat(squares) / count);
  return roundToFloat(std::sqrt(static_cast<double>(variance)));
}

// Widens a double interval [lo, hi] computed with rounding by the slack and
// one step outwards; an interval of zero width is exact and stays.
std::pair<double, double> outward(double lo, double hi) {
  if (lo == hi) return {lo, hi};
  lo = lo - std::fabs(lo) * boundSlack;
  hi = hi + std::fabs(hi) * boundSlack;
  return {std::nextafter(lo, -std::numeric_limits<double>::infinity()),
          std::nextafter(hi, std::numeric_limits<double>::infinity())};
}

// Keeps the best value of a sliding window: a later value evicts the ones it
// makes irrelevant, so the front is always the window's best.
template <class T, class Better>
class SlidingBest {
 public:
  explicit SlidingBest(std::size_t capacity) : items_(capacity + 1) {}

  void push(std::int64_t index, T value) {
    while (size_ > 0 && !Better{}(items_[slot(size_ - 1)].second, value)) --size_;
    items_[slot(size_)] = {index, value};
    ++size_;
  }
  void clear() {
    head_ = 0;
    size_ = 0;
  }
  void dropBefore(std::int64_t index) {
    while (size_ > 0 && items_[head_].first < index) {
      head_ = (head_ + 1) % items_.size();
      --size_;
    }
  }
  [[nodiscard]] T best() const { return items_[head_].second; }

 private:
  [[nodiscard]] std::size_t slot(std::size_t k) const { return (head_ + k) % items_.size(); }
  std::vector<std::pair<std::int64_t, T>> items_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// One window, summarised: exact integer sums of the samples scaled by 2^K,
// the extremes and the lowest set bit, and the interval of its mean.
struct WindowSummary {
  std::int64_t rawStart = 0;
  Int128 sum = 0;
  Int128 sumSquares = 0;
  Int128 sumMagnitudes = 0;
  float minValue = 0.0F;
  float maxValue = 0.0F;
  int lowBit = zeroBit;
  float meanLo = 0.0F;
  float meanHi = 0.0F;
  std::optional<MeanStdDev> exact;
};

// Summaries of successive windows of one width, sliding over the trace.
class WindowSlider {
 public:
  WindowSlider(std::span<const float> trace, std::int64_t width, int scaleBits)
      : trace_(trace),
        n_(static_cast<std::int64_t>(trace.size())),
        width_(width),
        count_(clampWindow(n_, 0, width).count),
        scaleBits_(scaleBits),
        up_(std::ldexp(1.0, scaleBits)),
        down_(std::ldexp(1.0, -scaleBits)),
        low_(static_cast<std::size_t>(count_)),
        high_(static_cast<std::size_t>(count_)),
        bits_(static_cast<std::size_t>(count_)) {}

  [[nodiscard]] std::int64_t count() const { return count_; }
  [[nodiscard]] int scaleBits() const { return scaleBits_; }

  // The summary of the window windowStats uses for this raw start; raw starts
  // come in increasing order.
  void summarise(std::int64_t rawStart, WindowSummary& out) {
    const std::int64_t start = clampWindow(n_, rawStart, width_).start;
    moveTo(start);
    out.rawStart = rawStart;
    out.sum = sum_;
    out.sumSquares = sumSquares_;
    out.sumMagnitudes = sumMagnitudes_;
    out.minValue = low_.best();
    out.maxValue = high_.best();
    out.lowBit = bits_.best();
    out.exact.reset();
    const auto [lo, hi] = sumInterval(out);
    const auto c = static_cast<double>(count_);
    out.meanLo = meanFromSum(lo, c);
    out.meanHi = meanFromSum(hi, c);
  }

 private:
  struct Less {
    bool operator()(float a, float b) const { return a < b; }
  };
  struct Greater {
    bool operator()(float a, float b) const { return a > b; }
  };
  struct LessInt {
    bool operator()(int a, int b) const { return a < b; }
  };

  [[nodiscard]] std::int64_t scaled(float value) const { return std::llround(widen(value) * up_); }
  [[nodiscard]] float at(std::int64_t i) const { return trace_[static_cast<std::size_t>(i)]; }

  void add(std::int64_t i) {
    const float value = at(i);
    const std::int64_t scaledValue = scaled(value);
    sum_ += scaledValue;
    sumSquares_ += static_cast<Int128>(scaledValue) * scaledValue;
    sumMagnitudes_ += scaledValue < 0 ? -scaledValue : scaledValue;
    low_.push(i, value);
    high_.push(i, value);
    bits_.push(i, lowestBitExponent(value));
  }
  void remove(std::int64_t i) {
    const std::int64_t scaledValue = scaled(at(i));
    sum_ -= scaledValue;
    sumSquares_ -= static_cast<Int128>(scaledValue) * scaledValue;
    sumMagnitudes_ -= scaledValue < 0 ? -scaledValue : scaledValue;
  }

  void moveTo(std::int64_t start) {
    if (filled_ && start == start_) return;
    if (!filled_ || start < start_ || start - start_ >= count_) {
      sum_ = sumSquares_ = sumMagnitudes_ = 0;
      low_.clear();
      high_.clear();
      bits_.clear();
      for (std::int64_t i = start; i < start + count_; ++i) add(i);
    } else {
      for (std::int64_t i = start_; i < start; ++i) {
        remove(i);
        add(i + count_);
      }
    }
    low_.dropBefore(start);
    high_.dropBefore(start);
    bits_.dropBefore(start);
    start_ = start;
    filled_ = true;
  }

  // An interval holding the sequential double sum of the window.
  [[nodiscard]] std::pair<double, double> sumInterval(const WindowSummary& w) const {
    const double approx = static_cast<double>(w.sum) * down_;
    const bool scaledExactly = w.lowBit >= -scaleBits_;
    const double magnitude = std::max(std::fabs(widen(w.minValue)), std::fabs(widen(w.maxValue)));
    // All partial sums are multiples of 2^lowBit below 2^(lowBit + 53): the
    // sequential sum makes no rounding and equals the integer sum.
    if (scaledExactly && static_cast<double>(count_) * magnitude <
                             std::ldexp(1.0, std::min(w.lowBit + doubleDigits, exponentCap))) {
      return {approx, approx};
    }
    const double quantisation = scaledExactly ? 0.0 : halfUnit * static_cast<double>(count_);
    const double magnitudes = static_cast<double>(w.sumMagnitudes) + quantisation;
    const double error = (quantisation + sumErrorFactor(count_) * magnitudes) * down_ +
                         std::fabs(approx) * 2.0 * unitRoundoff;
    return outward(approx - error, approx + error);
  }

  std::span<const float> trace_;
  std::int64_t n_;
  std::int64_t width_;
  std::int64_t count_;
  int scaleBits_;
  double up_;  // 2^K and 2^-K: scaling by them is exact
  double down_;
  std::int64_t start_ = 0;
  bool filled_ = false;
  Int128 sum_ = 0;
  Int128 sumSquares_ = 0;
  Int128 sumMagnitudes_ = 0;
  SlidingBest<float, Less> low_;
  SlidingBest<float, Greater> high_;
  SlidingBest<int, LessInt> bits_;
};

// The interval of the deviation of a window whose mean is known exactly.
std::pair<float, float> deviationBounds(const WindowSummary& w, float mean, std::int64_t count,
                                        int scaleBits) {
  const auto c = static_cast<double>(count);
  const int meanBit = lowestBitExponent(mean);
  const int lowBit = std::min(w.lowBit, meanBit);
  const bool samplesScaled = w.lowBit >= -scaleBits;
  const bool meanScaled = meanBit >= -scaleBits;
  const std::int64_t m = std::llround(std::ldexp(widen(mean), scaleBits));
  // Sum of (x - m)^2 over the window, in units of 2^-2K.
  const Int128 squares = w.sumSquares - 2 * static_cast<Int128>(m) * w.sum +
                         static_cast<Int128>(count) * (static_cast<Int128>(m) * m);
  const double squaresD = static_cast<double>(squares);

  // Every deviation x - mean is a multiple of 2^lowBit below 2^(lowBit + 24):
  // its float rounding is exact.
  const double largest =
      std::max(widen(w.maxValue) - widen(mean), widen(mean) - widen(w.minValue)) *
      (1.0 + boundSlack);
  const bool deviationsExact =
      largest < std::ldexp(1.0, std::min(lowBit + floatDigits, exponentCap));
  if (deviationsExact && samplesScaled && meanScaled &&
      c * largest * largest < std::ldexp(1.0, std::min(2 * lowBit + doubleDigits, exponentCap))) {
    // ... and so are the squares and their sequential sum.
    const float dev = devFromSquares(std::ldexp(squaresD, -2 * scaleBits), c);
    return {dev, dev};
  }
  // The norm of the deviations: scaling moves each sample and the mean by at
  // most half a unit.
  const double shift =
      std::sqrt(c) * ((samplesScaled ? 0.0 : halfUnit) + (meanScaled ? 0.0 : halfUnit));
  const double norm = std::sqrt(squaresD);
  const double normLo = std::ldexp(std::max(0.0, norm * (1.0 - boundSlack) - shift), -scaleBits);
  const double normHi = std::ldexp(norm * (1.0 + boundSlack) + shift, -scaleBits);
  // Rounding each deviation to a float.
  const double relative = deviationsExact ? 0.0 : floatRelative;
  const double absolute = deviationsExact ? 0.0 : std::sqrt(c) * floatAbsolute;
  const double roundedLo = std::max(0.0, normLo * (1.0 - relative) - absolute);
  const double roundedHi = normHi * (1.0 + relative) + absolute;
  // The sequential sum of the squares.
  const double sumError = sumErrorFactor(count);
  const auto [lo, hi] =
      outward(roundedLo * roundedLo * (1.0 - sumError), roundedHi * roundedHi * (1.0 + sumError));
  return {devFromSquares(std::max(lo, 0.0), c), devFromSquares(hi, c)};
}

bool stepTest(const SectionScale& scale, float mean1, float mean2, float dev1) {
  return widen(mean1) > widen(mean2) + widen(scale.factor) * widen(dev1) + widen(stepMargin);
}

const MeanStdDev& exactStats(std::span<const float> trace, std::int64_t width, WindowSummary& w,
                             StepScanCounts& counts) {
  if (!w.exact) {
    w.exact = windowStats(trace, width, w.rawStart);
    ++counts.plainWindows;
  }
  return *w.exact;
}

// The scale exponent K for samples of at most `largest` in magnitude: every
// scaled sample is at most 2^51, so the integer sums of 2^19 of them and of
// their squares stay far inside 128 bits.
int scaleBitsFor(float largest) {
  if (largest == 0.0F) return 0;
  return scaleTargetBits - (std::ilogb(largest) + 2);
}

}  // namespace

bool plainStepTest(std::span<const float> trace, const SectionScale& scale, std::int64_t m) {
  const std::int64_t win = scale.window;
  const MeanStdDev first = windowStats(trace, win, m + win);
  const MeanStdDev second = windowStats(trace, win, m + 2 * win + 1);
  return stepTest(scale, first.mean, second.mean, first.stdDev);
}

namespace {

// Positions the plain scan tests per block of window statistics.
constexpr std::int64_t plainBlock = 1024;

// windowStats of the raw starts rawFirst, rawFirst + 1, .. into `out`: the
// windows lying whole inside the trace side by side, the clamped ones alone.
void rawWindowStats(std::span<const float> trace, std::int64_t win, std::int64_t rawFirst,
                    std::span<MeanStdDev> out) {
  const auto n = static_cast<std::int64_t>(trace.size());
  const auto count = static_cast<std::int64_t>(out.size());
  // Raw starts in [whole0, whole1) read exactly their own window.
  const std::int64_t whole0 = std::clamp<std::int64_t>(-rawFirst, 0, count);
  const std::int64_t whole1 =
      win <= n ? std::clamp<std::int64_t>(n - win - rawFirst + 1, whole0, count) : whole0;
  for (std::int64_t j = 0; j < whole0; ++j) {
    out[static_cast<std::size_t>(j)] = windowStats(trace, win, rawFirst + j);
  }
  if (whole1 > whole0) {
    slidingMeanStdDevs(trace, static_cast<std::size_t>(win),
                       static_cast<std::size_t>(rawFirst + whole0),
                       out.subspan(static_cast<std::size_t>(whole0),
                                   static_cast<std::size_t>(whole1 - whole0)));
  }
  for (std::int64_t j = whole1; j < count; ++j) {
    out[static_cast<std::size_t>(j)] = windowStats(trace, win, rawFirst + j);
  }
}

// plainStepTest at every position, each window's statistics computed once
// (the second window at m is the first at m + win + 1).
std::vector<std::int64_t> plainCandidates(std::span<const float> trace, const SectionScale& scale,
                                          std::int64_t first, std::int64_t stop,
                                          StepScanCounts& counts) {
  std::vector<std::int64_t> found;
  const std::int64_t win = scale.window;
  std::vector<MeanStdDev> stats;
  for (std::int64_t m0 = first; m0 < stop; m0 += plainBlock) {
    const std::int64_t m1 = std::min(m0 + plainBlock, stop);
    stats.resize(static_cast<std::size_t>(m1 - m0 + win + 1));
    rawWindowStats(trace, win, m0 + win, stats);
    for (std::int64_t m = m0; m < m1; ++m) {
      const MeanStdDev& one = stats[static_cast<std::size_t>(m - m0)];
      const MeanStdDev& two = stats[static_cast<std::size_t>(m - m0 + win + 1)];
      if (stepTest(scale, one.mean, two.mean, one.stdDev)) found.push_back(m);
    }
  }
  counts.positionsTested += std::max<std::int64_t>(stop - first, 0);
  return found;
}

}  // namespace

namespace {

// The largest magnitude among the samples any window of the scan of
// [first, stop) reads; nullopt when one of them is not finite.
std::optional<float> largestReadMagnitude(std::span<const float> trace, std::int64_t win,
                                          std::int64_t first, std::int64_t stop) {
  const auto n = static_cast<std::int64_t>(trace.size());
  const std::int64_t readFrom = clampWindow(n, first + win, win).start;
  const Window lastWindow = clampWindow(n, stop - 1 + 2 * win + 1, win);
  const std::int64_t readTo = std::int64_t{lastWindow.start} + lastWindow.count;
  float largest = 0.0F;
  for (std::int64_t i = readFrom; i < readTo; ++i) {
    const float value = std::fabs(trace[static_cast<std::size_t>(i)]);
    if (!std::isfinite(value)) return std::nullopt;
    largest = std::max(largest, value);
  }
  return largest;
}

// Summaries of the raw starts from first + win on, as many as the positions
// so far need, in a ring: the first window at m is the second window at
// m - win - 1.
class SummaryRing {
 public:
  SummaryRing(WindowSlider& slider, std::int64_t win, std::int64_t first)
      : slider_(slider),
        win_(win),
        size_(win + 2),
        begin_(first + win),
        next_(begin_),
        ring_(static_cast<std::size_t>(size_)) {}

  // Summarises every window position m reads.
  void reach(std::int64_t m) {
    while (next_ <= m + 2 * win_ + 1) {
      slider_.summarise(next_, at(next_));
      ++next_;
    }
  }
  [[nodiscard]] WindowSummary& first(std::int64_t m) { return at(m + win_); }
  [[nodiscard]] WindowSummary& second(std::int64_t m) { return at(m + 2 * win_ + 1); }

 private:
  WindowSummary& at(std::int64_t raw) {
    return ring_[static_cast<std::size_t>((raw - begin_) % size_)];
  }

  WindowSlider& slider_;
  std::int64_t win_;
  std::int64_t size_;
  std::int64_t begin_;
  std::int64_t next_;
  std::vector<WindowSummary> ring_;
};

// The step test of one position from its window summaries: the mean bounds
// first, then the deviation bounds, the plain window computation only where
// the bounds leave the outcome open.
class BoundedTest {
 public:
  BoundedTest(std::span<const float> trace, const SectionScale& scale, const WindowSlider& slider,
              StepScanCounts& tally)
      : trace_(trace), scale_(scale), slider_(slider), tally_(tally) {}

  bool operator()(WindowSummary& one, WindowSummary& two) {
    ++tally_.positionsTested;
    // The deviation only raises the right side.
    if (!stepTest(scale_, one.meanHi, two.meanLo, 0.0F)) {
      ++tally_.rejectedByMeans;
      return false;
    }
    const float mean1 = one.meanLo == one.meanHi ? one.meanLo : exact(one).mean;
    const float mean2 = two.meanLo == two.meanHi ? two.meanLo : exact(two).mean;
    if (one.exact) return stepTest(scale_, mean1, mean2, one.exact->stdDev);
    const auto [devLo, devHi] = deviationBounds(one, mean1, slider_.count(), slider_.scaleBits());
    if (stepTest(scale_, mean1, mean2, devHi)) {
      ++tally_.decidedByBounds;
      return true;
    }
    if (!stepTest(scale_, mean1, mean2, devLo)) {
      ++tally_.decidedByBounds;
      return false;
    }
    return stepTest(scale_, mean1, mean2, exact(one).stdDev);
  }

 private:
  const MeanStdDev& exact(WindowSummary& w) { return exactStats(trace_, scale_.window, w, tally_); }

  std::span<const float> trace_;
  const SectionScale& scale_;
  const WindowSlider& slider_;
  StepScanCounts& tally_;
};

}  // namespace

std::vector<std::int64_t> stepCandidatesBounded(std::span<const float> trace,
                                                const SectionScale& scale, std::int64_t first,
                                                std::int64_t stop, StepScanCounts* counts) {
  std::vector<std::int64_t> found;
  if (first >= stop || trace.empty()) return found;
  StepScanCounts local;
  StepScanCounts& tally = counts != nullptr ? *counts : local;
  const std::int64_t win = scale.window;

  const std::optional<float> largest = largestReadMagnitude(trace, win, first, stop);
  if (!largest) return plainCandidates(trace, scale, first, stop, tally);
  WindowSlider slider(trace, win, scaleBitsFor(*largest));
  if (slider.count() > maxBoundedCount) return plainCandidates(trace, scale, first, stop, tally);

  SummaryRing summaries(slider, win, first);
  BoundedTest test(trace, scale, slider, tally);
  for (std::int64_t m = first; m < stop; ++m) {
    summaries.reach(m);
    if (test(summaries.first(m), summaries.second(m))) found.push_back(m);
  }
  return found;
}

std::vector<std::int64_t> stepCandidates(std::span<const float> trace, const SectionScale& scale,
                                         std::int64_t first, std::int64_t stop,
                                         StepScanCounts* counts) {
  if (scale.window >= boundedFromWidth) {
    return stepCandidatesBounded(trace, scale, first, stop, counts);
  }
  StepScanCounts local;
  return plainCandidates(trace, scale, first, stop, counts != nullptr ? *counts : local);
}

}  // namespace sift
