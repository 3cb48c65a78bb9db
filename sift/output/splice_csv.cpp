/*
 * Builds the CSV text of a two-way cable report: a header row of column names, then, for each
 * wavelength and each fibre, one "link" row followed by one "event" row per closure cell whose
 * verdict is not absent. Each row starts from fibreColumns, which fills the identifying fields
 * shared by all rows of a fibre; linkRow and eventRow fill the remaining fields and leave unused
 * columns empty. Numbers are rounded to the resolution of their quantity, and text fields pass
 * through csv::quoted.
 */
#include "sift/output/splice_csv.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "sift/output/csv_fields.h"
#include "sift/output/readable_number.h"

namespace sift {

namespace {

using twoway::Verdict;

constexpr std::size_t fieldCapacity = 64;

constexpr const char* columnNames[] = {
    "cable",          "fibre",           "wavelength_nm",  "row",
    "closure",        "type",            "distance_a_m",   "distance_b_m",
    "loss_a_db",      "loss_b_db",       "loss_db",        "reflectance_db",
    "length_m",       "orl_a_db",        "orl_b_db",       "attenuation_db_km",
    "loss_limit_db",  "reflectance_limit_db", "attenuation_limit_db_km", "verdict",
    "bend",           "shorter_nm",      "shorter_loss_db", "reason",
    "file_a",         "file_b"};
constexpr std::size_t columnCount = std::size(columnNames);

// The enumerators index a Row, so their order must match columnNames exactly; a new column needs
// an entry in both lists at the same position.
enum Column : std::size_t {
  cable, fibre, wavelength, rowKind, closure, type, distanceA, distanceB, lossA, lossB, loss,
  reflectance, length, orlA, orlB, attenuation, lossLimit, reflectanceLimit, attenuationLimit,
  verdict, bend, shorterNm, shorterLoss, reason, fileA, fileB
};

using Row = std::vector<std::string>;

// `v` at `decimals` places (the resolution of its quantity); empty when none.
std::string number(const std::optional<double>& v, int decimals) {
  // A missing or non-finite value, such as a NaN loss, yields an empty field rather than text.
  if (!v || !std::isfinite(*v)) return {};
  char text[fieldCapacity];
  // Rounding before formatting keeps the digits at the quantity's resolution: -45.43640000000001
  // at 3 places prints "-45.436", and 0.1 prints "0.100".
  std::snprintf(text, sizeof text, "%.*f", decimals, roundedNumber(*v, decimals));
  return text;
}

std::string metres(const std::optional<double>& v) { return number(v, metreDecimals); }
std::string decibels(const std::optional<double>& v) { return number(v, dbDecimals); }
std::string perKm(const std::optional<double>& v) { return number(v, dbPerKmDecimals); }

// A zero wavelength leaves the column empty.
std::string wavelengthText(std::uint16_t nm) { return nm == 0 ? std::string() : std::to_string(nm); }

void appendRow(std::string& out, const Row& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += fields[i];
  }
  out += '\n';
}

// Empty parts are dropped, so the result never begins or ends with a "; " separator.
std::string joined(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "; " + second;
}

// The columns every row of a fibre shares.
Row fibreColumns(const ReportFibre& f, std::string_view kind) {
  // Every row gets columnCount fields, so unset columns still appear as empty fields between
  // commas.
  Row row(columnCount);
  row[cable] = csv::quoted(f.cable);
  row[fibre] = csv::quoted(f.fibre);
  row[wavelength] = wavelengthText(f.wavelengthNm);
  row[rowKind] = kind;
  row[fileA] = csv::quoted(f.fileA);
  row[fileB] = csv::quoted(f.fileB);
  return row;
}

// The closures a fibre fails at, as the link row's reason names them.
std::string failingClosures(const twoway::FibreRow& row) {
  std::string text;
  for (std::size_t k = 0; k < row.cells.size(); ++k) {
    if (row.cells[k].verdict != Verdict::fail) continue;
    // Closure numbers are one-based: if cells 0 and 2 fail, the text is "fails at closure 1, 3".
    text += (text.empty() ? "fails at closure " : ", ") + std::to_string(k + 1);
  }
  return text;
}

Row linkRow(const ReportFibre& f, const twoway::FibreRow& r, const twoway::SpliceLimits& limits) {
  Row row = fibreColumns(f, "link");
  // Without a link or an analysis, only the verdict and the reason are filled. The verdict is
  // "unpaired" when the fibre is flagged as unpaired, otherwise "error".
  if (f.link == nullptr || !r.analysed) {
    row[verdict] = f.unpaired ? "unpaired" : "error";
    row[reason] = csv::quoted(f.reason);
    return row;
  }
  row[lossA] = decibels(f.fromA.endToEndLossDb);
  row[lossB] = decibels(f.fromB.endToEndLossDb);
  row[loss] = decibels(f.link->endToEndLossDb);
  row[length] = metres(f.link->lengthM);
  row[orlA] = decibels(f.fromA.returnLossDb);
  row[orlB] = decibels(f.fromB.returnLossDb);
  row[attenuation] = perKm(r.attenuationDbPerKm);
  row[lossLimit] = decibels(limits.maxLinkLossDb);
  row[attenuationLimit] = perKm(limits.maxAttenuationDbPerKm);
  row[verdict] = twoway::verdictName(r.verdict);
  // The reason joins the link's failure reason, the failing closures and the fibre's own reason,
  // skipping any part that is empty.
  row[reason] = csv::quoted(
      joined(joined(twoway::linkFailReason(r, *f.link, limits), failingClosures(r)), f.reason));
  return row;
}

std::string bendText(const twoway::ClosureCell& c, std::uint16_t nm) {
  // Bend text is given only when the bend flag and both losses are present.
  if (!c.bend || !c.lossDb || !c.shorterLossDb) return {};
  return "bend: " + decibels(c.lossDb) + " dB at " + std::to_string(nm) + " nm against " +
         decibels(c.shorterLossDb) + " dB at " + std::to_string(c.shorterNm) + " nm";
}

Row eventRow(const ReportFibre& f, const twoway::ClosureCell& c, std::size_t k,
             const twoway::SpliceLimits& limits) {
  Row row = fibreColumns(f, "event");
  row[closure] = std::to_string(k + 1);
  row[type] = !c.found ? "none" : c.connector ? "connector" : "splice";
  row[distanceA] = metres(c.distanceM);
  // The distance from the B end is the link length minus the distance from A; for example, 5000 m
  // minus 1200 m gives 3800.000.
  if (f.link != nullptr) row[distanceB] = metres(f.link->lengthM - c.distanceM);
  row[lossA] = decibels(c.lossADb);
  row[lossB] = decibels(c.lossBDb);
  row[loss] = decibels(c.lossDb);
  row[reflectance] = decibels(c.reflectanceDb);
  // Connectors and splices have separate loss limits, and only connectors get a reflectance limit.
  row[lossLimit] = decibels(c.connector ? limits.maxConnectorLossDb : limits.maxSpliceLossDb);
  if (c.connector) row[reflectanceLimit] = decibels(limits.maxReflectanceDb);
  row[verdict] = twoway::verdictName(c.verdict);
  // The bend comparison columns are filled only when a loss at a shorter wavelength exists.
  if (c.shorterLossDb) {
    row[bend] = c.bend ? "bend" : "";
    row[shorterNm] = std::to_string(c.shorterNm);
    row[shorterLoss] = decibels(c.shorterLossDb);
  }
  row[reason] = csv::quoted(joined(twoway::failReason(c, limits), bendText(c, f.wavelengthNm)));
  return row;
}

}  // namespace

std::string cableReportCsv(std::span<const WavelengthReport> wavelengths) {
  std::string out;
  appendRow(out, Row(std::begin(columnNames), std::end(columnNames)));
  for (const WavelengthReport& w : wavelengths) {
    const twoway::SpliceLimits& limits = w.report.limits;
    // Fibres are paired with report rows by index, and output stops at the shorter of the two
    // lists.
    for (std::size_t f = 0; f < w.fibres.size() && f < w.report.fibres.size(); ++f) {
      const twoway::FibreRow& r = w.report.fibres[f];
      appendRow(out, linkRow(w.fibres[f], r, limits));
      // Event rows are skipped under the same condition that gives linkRow its early return.
      if (w.fibres[f].link == nullptr || !r.analysed) continue;
      for (std::size_t k = 0; k < r.cells.size(); ++k)
        if (r.cells[k].verdict != Verdict::absent)
          appendRow(out, eventRow(w.fibres[f], r.cells[k], k, limits));
    }
  }
  return out;
}

}  // namespace sift
