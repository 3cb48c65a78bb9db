// The plain records one analysis run works on.
//
// One Analysis holds everything from the read trace to the measurement lists.
// The phases (phases.h) return what they find as the small records below
// where they can; the run enters each into the Analysis, and phases.h keeps
// the table of which member every phase reads and writes. Nothing here does
// I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bulk_memory.h"
#include "sift/classic/numerics/slope_summary.h"
#include "sift/classic/numerics/sorted_table.h"
#include "sift/trace/trace.h"

namespace sift {

// Sample index -> event type, ascending; writing an index replaces its type.
using EventTable = SortedTable<std::int32_t, EventType>;

// Sample index -> attribute value. Not kept in step with the EventTable: the
// measurement and report phases walk each table in index order and pair its
// n-th entry with the n-th event of the matching kind.
using AttributeTable = SortedTable<std::int32_t, float>;

// The lists the measurement phases build for the report (by list position).
struct EventMeasures {
  std::vector<float> eventLevels;
  std::vector<float> peakLevels;
  std::vector<float> peakPositions;
  std::vector<float> zoneEnds;
  std::vector<float> reflectances;
  std::vector<float> transitionEnds;
  std::vector<float> levelsBefore;
  std::int32_t startLevelIndex = 0;
  float levelAfterStart = 0.0F;
  float levelBeforeEnd = 0.0F;
  std::vector<float> reflectiveLosses;
  std::vector<float> nonReflectiveLosses;
};

// The samples laid out in statistics blocks.
struct BlockLayout {
  std::int32_t paddedLength = 0;  // sample count rounded up to a multiple of blockSize
  std::int32_t blockCount = 0;    // paddedLength / blockSize
};

// The first maximum of one prefix window of the start search.
struct WindowPeak {
  std::int32_t index = 0;
  float level = 0.0F;
};

inline constexpr std::size_t startWindowCount = 6;

// What the start search decided.
struct StartSearch {
  std::int32_t startIndex = 0;  // 0 when no rule decides
  std::int32_t launchEnd = 0;   // 0 when not found
  // The first maxima of the six prefix windows, the smallest window first.
  std::array<WindowPeak, startWindowCount> windowPeaks{};
  // The six "Max element ..." lines when no rule decides, else empty.
  std::string diagnostics;
};

// A reflection found by the detection: the event sits at its foot, the report
// measures its height at the peak.
struct Reflection {
  std::int32_t foot = 0;
  std::int32_t peak = 0;
};

// The steps down found between the events (the non-reflective events), each
// with the transition end and the level before it, by position.
struct NonReflectiveSteps {
  std::vector<std::int32_t> positions;  // in the order found
  AttributeTable transitionEnd;
  AttributeTable levelBefore;
};

struct Analysis {
  TraceInfo info;
  TraceSamples samples;  // conditioned in place by conditionTrace

  // Conditioning and derived traces.
  std::int32_t paddedLength = 0;  // sample count rounded up to a multiple of 200
  std::int32_t blockCount = 0;    // paddedLength / 200
  bool levelShifted = false;      // the trace started too high and was shifted down
  // dB taken off every sample when shifted (the levels the report prints sit
  // this much lower than the trace as read); 0 when not shifted.
  double levelShiftDb = 0.0;
  // The slope trace of paddedLength + 100 values and its magnitude, by block.
  SlopeSummary slopes;
  std::vector<float> blockMean;       // blockCount values, the last one 0
  std::vector<float> blockStdDev;     // blockCount values, the last one 0
  std::int32_t startIndex = 0;  // from the start search
  std::int32_t launchEnd = 0;   // from the start search; 0 when not found

  // Events.
  EventTable events;
  AttributeTable peakIndex;   // event -> peak sample (Start and reflections)
  AttributeTable eventWidth;  // event -> samples to its zone end (Start and reflections)
  std::int32_t endIndex = 0;          // 0 while no end has been found
  std::int32_t launchReflection = 0;  // foot of the launch reflection; 0 when there is none
  NonReflectiveSteps steps;
  EventMeasures measures;

  // Standard output produced during the analysis (findStartEvent's
  // diagnostic lines), printed before the report.
  std::string diagnostics;
};

}  // namespace sift
