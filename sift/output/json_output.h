// One JSON Lines row per analysed file.
#pragma once

#include <string>
#include <string_view>

#include "sift/pipeline/analysis_result.h"

namespace sift {

// The version of the row layout, written as "schema" in every row. The
// layout is described field by field in docs/tracesift-row.schema.json.
inline constexpr int jsonSchemaVersion = 2;

// The record as one JSON object on one line, newline included. Every row
// has the same keys, whatever the file's outcome:
//   schema, file, file_escaped, status, error, detector, trace, header, link,
//   events, instrument_events, instrument_summary
// A value the file or the analysis cannot give is null; "events" and
// "instrument_events" are empty for a file that gave no report.
// Conventions:
// - every loss is positive for a loss (light lost), in the events, the link
//   figures and the instrument's table alike; reflectances stay negative;
// - distances are metres from sample 0 (the trace's distance unit is named in
//   trace.distance_unit for the other outputs);
// - a value held as a float is the shortest text of that float; a value
//   computed in double precision is rounded to its resolution (0.001 dB,
//   0.001 m, 0.0001 dB/km: readable_number.h); a value the file stores in
//   thousandths prints as its decimal;
//   values that are not finite are the strings "inf", "-inf", "nan";
// - a file name that is not valid UTF-8 is written with U+FFFD in "file" and
//   byte for byte in "file_escaped" (each byte outside valid UTF-8, and '%',
//   as %XX); "file_escaped" is null for a valid name;
// - texts of the file's header that are not valid UTF-8 have U+FFFD in place
//   of each invalid byte.
[[nodiscard]] std::string jsonLine(const AnalysisResult& result);

// `name` with each byte that is not part of valid UTF-8, and each '%', written
// as %XX (upper-case hexadecimal); empty when `name` is valid UTF-8.
[[nodiscard]] std::string escapedName(std::string_view name);

}  // namespace sift
