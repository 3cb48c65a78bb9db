// The splice report as a CSV table: one row per fibre, then a row of means
// and a row of the worst values, with one group of five columns per closure.
//
// Columns: fibre, file_a, file_b, length_m, loss_db (end to end, two-way),
// result (pass, fail, unmeasured; error when the fibre's pair was refused or
// could not be analysed, unpaired for a file no file of the other end
// matched), reason (why an error or unpaired row has no figures; the
// warnings of an analysed fibre, separated by "; "), then for closure K
// (1, 2, ... in order from A):
//   cK_distance_m      the fibre's event there, metres from A
//   cK_type            splice, connector (a reflective event), or none: no
//                      event there, the loss measured at the closure's place
//                      (the mean of its events') and judged as a splice
//   cK_loss_db         two-way loss, positive for a loss
//   cK_reflectance_db  the higher of both directions' (connectors)
//   cK_result          pass, fail or unmeasured
// The "mean" row holds each column's mean over the fibres (the closure's type
// is what most of its events are) and in cK_result the number of fibres
// failing there; the "worst" row the highest end-to-end loss, loss and
// reflectance of each closure, and in cK_result the fibre with the highest
// loss. Distances are written with 2 decimals, dB values with 3; fields
// holding a comma, a quote or a line end are quoted.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sift/twoway/splice_report.h"

namespace sift {

// How every splice report begins.
inline constexpr std::string_view spliceReportStart =
    "fibre,file_a,file_b,length_m,loss_db,result";

struct ReportFibre {
  std::string fibre;  // the name the report gives it
  std::string fileA;
  std::string fileB;
  const twoway::LinkResult* link = nullptr;  // null: its pair failed or it has none
  bool unpaired = false;  // a file without a file of the other end (one of the names empty)
  std::string reason;     // why the link is null; else its warnings
};

// The whole table, each line ending in a newline; `fibres` in the report's order.
[[nodiscard]] std::string spliceReportCsv(const twoway::SpliceReport& report,
                                          std::span<const ReportFibre> fibres);

}  // namespace sift
