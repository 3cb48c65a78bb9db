// The trace as a table: one line per sample with its distance and level, for
// spreadsheets and plotting tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sift/pipeline/analysis_result.h"

namespace sift {

// The field separator of the table: ',' for a .csv name, '\t' for a .tsv
// name (either case); none for any other name.
[[nodiscard]] std::optional<char> traceSeparator(std::string_view outputPath);

// The levels of a finished analysis (levels kept, usable sample spacing) as
// text: a header line "distance_<unit><sep>level_db", then one line per
// sample: its distance from sample 0 in the file's distance unit (m, km, ft,
// kft or mi, as trace.distance_unit in the JSON row) and its level in dB
// below the trace's highest sample: the distance to 0.001 m (readable_number.h),
// the level as the shortest text of the float it is held in.
[[nodiscard]] std::string traceTable(const AnalysisResult& result, char separator);

}  // namespace sift
