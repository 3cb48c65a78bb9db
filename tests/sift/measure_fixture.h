// Hand-built analysis records for the measurement and report tests.
#pragma once

#include <cstdint>
#include <vector>

#include "sift/classic/phases/analysis_state.h"

namespace measuretest {

// A trace of n samples, all at `level`.
[[nodiscard]] inline std::vector<float> flatTrace(std::int32_t n, float level) {
  return std::vector<float>(static_cast<std::size_t>(n), level);
}

// Sets samples from .. to - 1 to `level`.
inline void fill(std::vector<float>& trace, std::int32_t from, std::int32_t to, float level) {
  for (std::int32_t i = from; i < to; ++i) trace[static_cast<std::size_t>(i)] = level;
}

// An analysis of `samples` with "Start" at 0 (launch end `launchEnd`) and
// "End" at endIndex, as the detection phases leave it.
[[nodiscard]] inline sift::Analysis startEndAnalysis(std::vector<float> samples,
                                                     std::int32_t launchEnd,
                                                     std::int32_t endIndex) {
  sift::Analysis a;
  a.samples.assign(samples.begin(), samples.end());
  a.info.resolution = 1.0F;
  a.info.pulsewidth = 1000;
  a.info.backscatter = -80.0F;
  a.launchEnd = launchEnd;
  a.events[0] = sift::EventType::start;
  a.peakIndex[0] = 0.0F;
  a.eventWidth[0] = static_cast<float>(launchEnd);
  a.events[endIndex] = sift::EventType::end;
  a.endIndex = endIndex;
  return a;
}

}  // namespace measuretest
