// One JSON Lines row per analysed file.
#pragma once

#include <string>

#include "sift/pipeline/analysis_result.h"

namespace sift {

// The record as one JSON object on one line, newline included:
//   {"file", "status", "error" (refused or failed only), "detector",
//    "trace": {points, spacing_m, distance_unit, wavelength_nm,
//              pulse_width_ns, ior, backscatter_db, range_km} (once read),
//    "events": [{number, type, index, distance_m, loss_db, reflectance_db,
//                peak_m, zone_end_m, level_db, level_before_db}, ...],
//    "instrument_events": [{type, distance_m, loss_db, reflectance_db,
//                           code}, ...]}  (events and instrument_events: status 0)
// The instrument events are the table the instrument stored in the file's
// KeyEvents block, on the same distance scale as "events" ([] without one).
// A field the report leaves empty is null. Each number is the shortest text
// that reads back as the value the report prints: a 32-bit float value as the
// shortest text of that float, a double as the shortest text of the double.
// Values that are not finite are written as the strings "inf", "-inf", "nan".
[[nodiscard]] std::string jsonLine(const AnalysisResult& result);

}  // namespace sift
