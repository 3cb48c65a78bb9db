// The phases of one trace analysis, in run order. Each works on the shared
// Analysis record (analysis_state.h); all reads go through bounded.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sift/classic/analysis_state.h"

namespace sift {

// ---- Conditioning ----

// paddedLength (the sample count rounded up to a multiple of 200) and blockCount.
void layoutBlocks(Analysis& a);

// layoutBlocks, then the launch level test, shift and clip.
void conditionTrace(Analysis& a);

// slopeTrace and slopeMagnitude from the twice-smoothed trace.
void deriveTraces(Analysis& a);

// Decides startIndex and launchEnd from the trace. Appends the six
// window peak indices and values; when no rule decides the start, appends the
// six "Max element ..." lines to `diagnostics` and leaves startIndex as it was.
void findStartEvent(std::span<const float> samples, std::int32_t& startIndex,
                    std::int32_t& launchEnd, std::vector<std::int32_t>& windowPeakIndices,
                    std::vector<float>& windowPeakValues, std::string& diagnostics);

// blockMean / blockStdDev of every block but the last (which stays 0).
void computeBlockStats(Analysis& a);

// Conditioning in order: condition, derive, find the start, open the event table
// with "Start", compute the block statistics.
void prepareAnalysis(Analysis& a);

// ---- Detection: the fibre end and the reflective events ----
void findFibreEnd(Analysis& a);
void findReflectiveEvents(Analysis& a);
void findLaunchReflection(Analysis& a);
void correctEventTail(Analysis& a);

// ---- Measurement: widths, non-reflective events, losses ----
void measureReflectiveEvents(Analysis& a);
void findNonReflectiveEvents(Analysis& a);
void collectEventMeasures(Analysis& a);
void fitEventLosses(Analysis& a);

// ---- Report ----
// The one report line, newline included.
[[nodiscard]] std::string printEventReport(const Analysis& a);

// Detection, then measurement, in order.
void runDetectionAndMeasurement(Analysis& a);

}  // namespace sift
