// Small hand-made traces for the detection phases: a fibre at a fixed level,
// flat at first and then falling slowly, with reflections placed by hand, and
// an Analysis record built around it the way the conditioning leaves it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sift/classic/phases/analysis_state.h"
#include "sift/classic/numerics/numerics.h"
#include "sift/classic/phases/phases.h"

namespace detecttest {

inline constexpr float fibreDb = -12.0F;
inline constexpr double fibreLossPerSample = 0.0005;

// n samples at -12 dB up to `flatUntil`, then falling 0.0005 dB per sample.
inline std::vector<float> fibre(int n, int flatUntil = 1000) {
  std::vector<float> trace(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double drop = i < flatUntil ? 0.0 : fibreLossPerSample * (i - flatUntil);
    trace[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<double>(fibreDb) - drop);
  }
  return trace;
}

// A reflection with its foot at `foot`: one sample half way up, three at
// `peakDb` (the first of them, foot + 2, is the first maximum), one half way
// down.
inline void addReflection(std::span<float> trace, int foot, float peakDb) {
  const auto at = [&trace](int i) -> float& { return trace[static_cast<std::size_t>(i)]; };
  const float base = at(foot);
  const auto halfWay = static_cast<float>((static_cast<double>(base) + peakDb) / 2.0);
  at(foot + 1) = halfWay;
  at(foot + 2) = peakDb;
  at(foot + 3) = peakDb;
  at(foot + 4) = peakDb;
  at(foot + 5) = halfWay;
}

// From `from` on, the trace is replaced by `level`, alternating by +-`swing`.
inline void dropTo(std::vector<float>& trace, int from, float level, float swing = 0.0F) {
  for (std::size_t i = static_cast<std::size_t>(from); i < trace.size(); ++i) {
    trace[i] = (i % 2 == 0) ? level + swing : level - swing;
  }
}

// The number of values the slope traces of `a` hold.
inline std::size_t slopeLength(const sift::Analysis& a) {
  return static_cast<std::size_t>(a.paddedLength) + 100;
}

// Gives `a` the slope trace `slope` with its magnitude `magnitude`.
inline void setSlopes(sift::Analysis& a, const std::vector<float>& slope,
                      const std::vector<float>& magnitude) {
  a.slopes = sift::summariseSlopes(slope, magnitude);
}

// The record as the conditioning leaves it: padded length, block count, the
// 200-sample block statistics (the last block 0), zero slope traces and the
// "Start" event at 0.
inline sift::Analysis analysisOf(std::vector<float> samples) {
  sift::Analysis a;
  a.samples.assign(samples.begin(), samples.end());
  const sift::BlockLayout layout = sift::layoutBlocks(a.samples.size());
  a.paddedLength = layout.paddedLength;
  a.blockCount = layout.blockCount;
  sift::computeBlockStats(a);
  const std::vector<float> zeros(slopeLength(a), 0.0F);
  setSlopes(a, zeros, zeros);
  a.events[0] = sift::EventType::start;
  return a;
}

// Every block mean set to `level`.
inline void flatMeans(sift::Analysis& a, float level) {
  std::fill(a.blockMean.begin(), a.blockMean.end(), level);
}

}  // namespace detecttest
