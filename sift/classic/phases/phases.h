// The phases of one trace analysis, in run order. All reads go through
// bounded.h.
//
// A phase that finds something returns it as a small record (analysis_state.h)
// and the run enters it into the Analysis; a phase whose work is bound to the
// order of entries in the shared tables works on the Analysis in place. What
// every phase reads and writes, in run order (the "enter" steps included):
//
//   phase                    reads                                  writes
//   conditionTrace           samples                                samples, paddedLength,
//                                                                   blockCount, levelShifted,
//                                                                   levelShiftDb
//   deriveTraces             samples, paddedLength                  slopes
//   findStartEvent           samples                                (returns StartSearch)
//   prepareAnalysis          the StartSearch                        startIndex, launchEnd,
//                                                                   diagnostics (appended),
//                                                                   events, peakIndex,
//                                                                   eventWidth (the "Start")
//   computeBlockStats        samples, blockCount                    blockMean, blockStdDev
//   findFibreEnd             samples, blockCount, blockMean,        (returns the end)
//                            levelShifted, slopes, paddedLength
//   enterFibreEnd            the end                                endIndex, events
//   findReflectiveEvents     samples, slopes, endIndex              (returns Reflections)
//   enterReflection          a Reflection                           events, peakIndex
//   findLaunchReflection     samples, startIndex, launchEnd         (returns a Reflection)
//   enterLaunchReflection    the Reflection                         launchReflection, events,
//                                                                   peakIndex
//   correctEventTail         events                                 events
//   measureReflectiveEvents  samples, events                        eventWidth
//   findNonReflectiveEvents  samples, eventWidth, endIndex          (returns NonReflectiveSteps)
//   (the run)                the NonReflectiveSteps                 steps
//   collectEventMeasures     samples, info, events, peakIndex,      measures, events (the launch
//                            eventWidth, steps, endIndex,           reflection before the lists,
//                            launchReflection                       the steps after them)
//   fitEventLosses           samples, events, measures              measures (the losses)
//   printEventReport         info, events, measures                 -
//
// The event tables and the measurement lists are paired by position, so the
// order in which entries are written is part of the result: the enter steps
// write in the order the phases found them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sift/classic/phases/analysis_state.h"

namespace sift {

// ---- Conditioning ----

// The padded length and block count of a trace of `sampleCount` samples.
[[nodiscard]] BlockLayout layoutBlocks(std::size_t sampleCount);

// The block layout, then the launch level test, shift and clip.
void conditionTrace(Analysis& a);

// The slope trace of the twice-smoothed trace and its magnitude, streamed
// into their block summary (slopes); neither is held whole.
void deriveTraces(Analysis& a);

// Where the trace starts and where the launch pulse has died away; when no
// rule decides the start, it is 0 and the six "Max element ..." lines are
// returned as diagnostics.
[[nodiscard]] StartSearch findStartEvent(std::span<const float> samples);

// blockMean / blockStdDev of every block but the last (which stays 0).
void computeBlockStats(Analysis& a);

// Conditioning in order: condition, derive, find the start, open the event table
// with "Start", compute the block statistics.
void prepareAnalysis(Analysis& a);

// ---- Detection: the fibre end and the reflective events ----

// The sample where the fibre ends; nullopt when no search finds one.
[[nodiscard]] std::optional<std::int32_t> findFibreEnd(const Analysis& a);
// Enters a found end as endIndex and the "End" event.
void enterFibreEnd(Analysis& a, std::optional<std::int32_t> end);

// The reflections between the launch and the fibre end, in the order found
// (a later one at the same foot replaces an earlier one when entered).
[[nodiscard]] std::vector<Reflection> findReflectiveEvents(const Analysis& a);
// Enters a reflection as a "Reflective" event with its peak.
void enterReflection(Analysis& a, const Reflection& reflection);

// The reflection just after the launch pulse, if any.
[[nodiscard]] std::optional<Reflection> findLaunchReflection(const Analysis& a);
// Enters it as launchReflection and a "Reflective" event with its peak.
void enterLaunchReflection(Analysis& a, std::optional<Reflection> reflection);

// Makes the table end with "End": the last two entries decide which of them
// is the end.
void correctEventTail(EventTable& events);

// ---- Measurement: widths, non-reflective events, losses ----

// eventWidth of every reflective event.
void measureReflectiveEvents(Analysis& a);
// The steps down in each section between events with a width.
[[nodiscard]] NonReflectiveSteps findNonReflectiveEvents(const Analysis& a);
// The report's measurement lists; enters the steps as "Non-Reflect" events.
void collectEventMeasures(Analysis& a);
// The losses of the reflective and non-reflective events into `measures`.
void fitEventLosses(Analysis& a);

// ---- Report ----
// The one report line, newline included.
[[nodiscard]] std::string printEventReport(const Analysis& a);

// Detection, then measurement, in order.
void runDetectionAndMeasurement(Analysis& a);

}  // namespace sift
