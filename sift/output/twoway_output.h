// The two-way analysis of one link as text: one CSV report line, or one JSON
// row holding the link's events and both files' one-way rows.
#pragma once

#include <span>
#include <string>

#include "sift/pipeline/analysis_result.h"
#include "sift/twoway/twoway.h"

namespace sift {

// One line, newline included: four fields for the link, then nine per event,
// every field followed by a comma:
//   file A, file B, length (m), end-to-end loss (dB),
//   then per event: number, type, distance from A (m), two-way loss (dB),
//   loss from A (dB), loss from B (dB), reflectance from A (dB),
//   reflectance from B (dB), attenuation of the section after the event
//   (dB/km, two-way; empty after the End).
// Losses are positive for a loss; a value that could not be measured is empty.
// Distances are written with 2 decimals, losses, reflectances and
// attenuations with 3.
[[nodiscard]] std::string linkCsvLine(const std::string& fileA, const std::string& fileB,
                                      const twoway::LinkResult& link);

// The version of the link row's layout (docs/tracesift-link.schema.json).
inline constexpr int linkSchemaVersion = 2;

// One JSON object on one line, newline included:
//   {"schema", "status" (0), "error" (null), "warnings" (strings: what the
//    row's figures should be read with), "file_a", "file_b", "length_m", "end_to_end_loss_db", "anchors",
//    "events": [{number, type, distance_m, loss_db (two-way), loss_a_db,
//                loss_b_db, measured_from ("A", "B", "both" or null: the traces
//                whose losses loss_db is made of), reflectance_a_db,
//                reflectance_b_db, seen_a, seen_b}],
//    "sections": [{from_m, to_m, attenuation_db_per_km, attenuation_a_db_per_km,
//                  attenuation_b_db_per_km}],
//    "a": <A's one-way row>, "b": <B's one-way row>}
// Every loss is positive for a loss; null where it could not be measured.
[[nodiscard]] std::string linkJsonLine(const AnalysisResult& a, const AnalysisResult& b,
                                       const twoway::LinkResult& link,
                                       std::span<const std::string> warnings);

// A pair that gave no link: refused (the files cannot be one fibre), failed
// (a file could not be analysed) or a file without a partner.
struct LinkFailure {
  std::string fileA;    // empty for a file of B's end without a partner
  std::string fileB;    // empty for a file of A's end without a partner
  std::string outcome;  // "refused", "error" or "unpaired"
  int status = 0;       // the exit status it gives
  std::string reason;   // one line
};

// Its plain line, newline included, every field followed by a comma:
//   file A, file B, outcome, status, reason.
[[nodiscard]] std::string linkFailureLine(const LinkFailure& failure);

// Its JSON row: the link row's keys, "error" holding the outcome and the
// reason, the link's figures null or empty.
[[nodiscard]] std::string linkFailureJson(const LinkFailure& failure,
                                          std::span<const std::string> warnings);

}  // namespace sift
