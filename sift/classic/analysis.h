// The classic analysis of one loaded trace as a single call; the file's
// reading and every failure's outcome are the pipeline's (sift/pipeline/).
#pragma once

#include <cstdint>
#include <vector>

#include "sift/classic/phases/analysis_state.h"
#include "sift/trace/event_record.h"

namespace sift {

// Traces shorter than this cannot be analysed.
inline constexpr std::int32_t minimumSamples = 600;

// Conditioning, detection and measurement of a loaded trace of at least
// minimumSamples samples: the report rows. The start search's diagnostic
// lines are left in `a.diagnostics`. A failure part way throws; the caller's
// handler turns it into the failure line.
[[nodiscard]] std::vector<EventRecord> analyseTrace(Analysis& a);

// The report rows of a finished classic analysis as records.
[[nodiscard]] std::vector<EventRecord> eventRecords(const Analysis& a);

}  // namespace sift
