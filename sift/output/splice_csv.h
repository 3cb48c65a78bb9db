// The cable report as a long CSV table for spreadsheets and scripts: per
// wavelength and fibre, one "link" row for the fibre's link, then one
// "event" row for each closure the fibre has a figure at (in order from A).
// A fibre whose pair was refused or failed, and a file without a partner,
// is its "link" row with the verdict error or unpaired and the reason.
//
// Columns (docs/cable-report.md describes each):
//   cable, fibre, wavelength_nm, row (link, event), closure (1, 2, ... from
//   A), type (splice, connector, none), distance_a_m, distance_b_m,
//   loss_a_db, loss_b_db, loss_db, reflectance_db, length_m, orl_a_db,
//   orl_b_db, attenuation_db_km, loss_limit_db, reflectance_limit_db,
//   attenuation_limit_db_km, verdict (pass, fail, unmeasured; error,
//   unpaired), bend, shorter_nm, shorter_loss_db, reason, file_a, file_b.
// Distances in metres to 0.001 m, losses and reflectances in dB to 0.001 dB
// (losses positive for a loss), attenuations in dB/km to 0.0001; a value
// that does not exist or could not be measured is an empty field. Fields
// holding a comma, a quote or a line end are quoted.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sift/output/cable_report.h"

namespace sift {

// How every cable report CSV begins (its first columns).
inline constexpr std::string_view cableReportStart = "cable,fibre,wavelength_nm,row,closure,";
// How the splice report of earlier versions began: a file beginning so was
// written by tracesift too, and may be replaced.
inline constexpr std::string_view spliceReportStart =
    "fibre,file_a,file_b,length_m,loss_db,result";

// The whole table, each line ending in a newline; the wavelengths in order.
[[nodiscard]] std::string cableReportCsv(std::span<const WavelengthReport> wavelengths);

}  // namespace sift
