// findStartEvent: where the trace starts and where the launch pulse has died
// away.
//
// The first maxima of six nested prefixes of the trace (2000, 1000, 500, 100,
// 50 and 25 samples for a long trace) show whether the launch peak sits in
// the first few samples or further in; a fixed set of rules picks the start
// from them.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <sstream>

#include "sift/classic/numerics/bounded.h"
#include "sift/classic/phases/phases.h"

namespace sift {

namespace {

constexpr std::size_t windowCount = startWindowCount;
// The largest window, and how each further window divides the one before.
constexpr std::int32_t largestWindow = 2000;
constexpr std::array<std::int32_t, windowCount - 1> windowDivisors = {2, 2, 5, 2, 2};
// The rules read the first-maximum index of the three smallest windows (25,
// 50 and 100 samples for a long trace). From three samples before a window's
// end on, the launch peak is taken to run on beyond it; before the last
// sample of the smallest window, to lie inside it.
constexpr std::int32_t lateInSmallest = 22;
constexpr std::int32_t lateInSmall = 47;
constexpr std::int32_t lateInMiddle = 97;
constexpr std::int32_t insideSmallest = 24;
constexpr std::int32_t launchEndSearch = 300;  // positions tried after the start
constexpr std::int32_t launchEndWindow = 20;   // samples of the noise window
constexpr double launchEndDrop = 1.0;          // dB below the start level

struct PrefixWindow {
  std::int32_t size = 0;
  std::int32_t maxIndex = 0;  // first maximum
  std::int32_t minIndex = 0;  // first minimum
};

// The start decided by the first rule that applies; nullopt when none does.
// p[k] is the first-maximum index of window k (0 the largest).
std::optional<std::int32_t> decideStart(const std::array<std::int32_t, windowCount>& p) {
  const std::int32_t p2 = p[2];
  const std::int32_t p3 = p[3];
  const std::int32_t p4 = p[4];
  const std::int32_t p5 = p[5];
  if (p5 == p4 && p4 == p3) return p2;
  if (p5 >= lateInSmallest && p4 >= lateInSmall && p3 >= lateInMiddle) return p2;
  if (p5 >= lateInSmallest && p4 >= lateInSmall && p3 > p4 && p2 == p3) return p3;
  if (p5 >= lateInSmallest && p4 > p5 && p3 == p4) return p4;
  if (p5 < insideSmallest && p4 == p5 && p3 > p4) return p5;
  if (p5 < insideSmallest && p4 > p5 && p3 == p4) return p5;
  return std::nullopt;
}

}  // namespace

StartSearch findStartEvent(std::span<const float> samples) {
  const std::span<const float> trace = samples;
  const auto n = static_cast<std::int32_t>(samples.size());
  StartSearch found;

  std::array<PrefixWindow, windowCount> windows{};
  windows[0].size = std::min(n, largestWindow);
  for (std::size_t k = 1; k < windows.size(); ++k) {
    windows[k].size = windows[k - 1].size / windowDivisors[k - 1];
  }
  std::array<std::int32_t, windowCount> peaks{};
  for (std::size_t k = 0; k < windowCount; ++k) {
    PrefixWindow& w = windows[k];
    const auto prefix = trace.first(static_cast<std::size_t>(w.size));
    w.maxIndex = firstMaxIndex(prefix, 0, w.size - 1);
    w.minIndex = firstMinIndex(prefix, 0, w.size - 1);
    peaks[k] = w.maxIndex;
  }
  // Smallest window first.
  for (std::size_t k = 0; k < found.windowPeaks.size(); ++k) {
    const std::int32_t index = peaks[windowCount - 1 - k];
    found.windowPeaks[k] = {index, sampleAt(trace, index)};
  }

  if (const auto start = decideStart(peaks)) {
    found.startIndex = *start;
  } else {
    // Undecided: report the six windows; the start stays at 0.
    std::ostringstream lines;
    for (const PrefixWindow& w : windows) {
      lines << "Max element " << sampleAt(trace, w.maxIndex) << " at " << w.maxIndex
            << " Min element " << sampleAt(trace, w.minIndex) << " at " << w.minIndex << '\n';
    }
    found.diagnostics = lines.str();
  }

  // Launch end: the first position, within 300 of the start, at least 1 dB
  // below the start level and no higher than the mean plus the deviation of
  // the 20 samples from it. The search stops at the last sample.
  const double startLevel = static_cast<double>(sampleAt(trace, found.startIndex));
  for (std::int32_t stepsFromStart = 0; stepsFromStart < launchEndSearch; ++stepsFromStart) {
    const std::int32_t t = found.startIndex + stepsFromStart;
    if (!walkUpAllowed(trace, t)) break;
    const MeanStdDev noise = windowStats(trace, launchEndWindow, t);
    const auto level = static_cast<double>(sampleAt(trace, t));
    if (level <= startLevel - launchEndDrop &&
        level <= static_cast<double>(noise.mean) + static_cast<double>(noise.stdDev)) {
      found.launchEnd = t;
      break;
    }
  }
  return found;
}

}  // namespace sift
