/*
 * Writes one comparison row of a reference trace against a new trace as either a CSV line or a
 * JSON line. compareStatus reduces the row to 0 (no changes), 1 (changes found) or 2 (failed or
 * refused), and both writers use this status to decide what to print. In the JSON, each figure is
 * rounded to its quantity's decimals. Each null figure of a change comes with a reason under
 * "null_reasons", and keys keep insertion order.
 */
#include "sift/output/compare_output.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "sift/output/csv_fields.h"
#include "sift/output/readable_number.h"

namespace sift {

namespace {

using json = nlohmann::ordered_json;

// The common sample spacing in metres: 10^-7 m keeps a sample's place within
// 0.1 m over a million samples.
constexpr int spacingDecimals = 7;

// Written as "schema" in every JSON line.
constexpr int compareSchemaVersion = 1;

// The CSV line is built by concatenating these with no comma between them, so each field brings
// its own separator.
std::string metres(const std::optional<double>& v) { return csv::metresField(v); }
std::string decibels(const std::optional<double>& v) { return csv::decibelsField(v); }
std::string field(const std::string& text) { return csv::textField(text); }

// Every figure of a comparison is computed in double precision: it prints at
// the resolution of its quantity.
json number(const std::optional<double>& v, int decimals) {
  // Missing, NaN and infinite values all become JSON null, since JSON has no literal for
  // non-finite numbers.
  if (!v || !std::isfinite(*v)) return nullptr;
  return roundedNumber(*v, decimals);
}

// Why a value of a change is null, in the change's own terms.
std::string lossReason(const compare::Change& c, bool ref) {
  using compare::ChangeKind;
  // Any kind other than a moved fibre end or an attenuation change means the side simply has no
  // matching event.
  if (c.kind == ChangeKind::fibreEndMoved) return "the fibre end has no loss";
  if (c.kind == ChangeKind::attenuationChange) return "no end-to-end loss measured";
  return ref ? "REF shows no event here" : "NEW shows no event here";
}

json nullReasons(const compare::Change& c) {
  using compare::ChangeKind;
  // Holds only the keys whose value is null, so a change with every figure present gives {}.
  json reasons = json::object();
  if (!c.refLossDb) reasons["ref_loss_db"] = lossReason(c, true);
  if (!c.newLossDb) reasons["new_loss_db"] = lossReason(c, false);
  if (!c.lossChangeDb)
    reasons["loss_change_db"] = c.kind == ChangeKind::fibreEndMoved ? "the light ends here"
                                                                    : "the change is in reflectance";
  if (!c.refReflectanceDb) reasons["ref_reflectance_db"] = "no reflection in REF here";
  if (!c.newReflectanceDb) reasons["new_reflectance_db"] = "no reflection in NEW here";
  if (!c.refDistanceM) reasons["ref_distance_m"] = "REF shows no event here";
  if (!c.landmark) reasons["landmark"] = "no event of NEW before it";
  return reasons;
}

json changeObject(const compare::Change& c) {
  json landmark = nullptr;
  // A missing landmark stays null, and its reason is given under "null_reasons".
  if (c.landmark)
    landmark = json{{"event", c.landmark->eventNumber},
                    {"after_m", roundedNumber(c.landmark->afterM, metreDecimals)},
                    {"text", landmarkText(*c.landmark)}};
  return json{{"kind", compare::kindName(c.kind)},
              {"distance_m", roundedNumber(c.distanceM, metreDecimals)},
              {"ref_distance_m", number(c.refDistanceM, metreDecimals)},
              {"ref_loss_db", number(c.refLossDb, dbDecimals)},
              {"new_loss_db", number(c.newLossDb, dbDecimals)},
              {"loss_change_db", number(c.lossChangeDb, dbDecimals)},
              {"ref_reflectance_db", number(c.refReflectanceDb, dbDecimals)},
              {"new_reflectance_db", number(c.newReflectanceDb, dbDecimals)},
              {"landmark", landmark},
              {"null_reasons", nullReasons(c)}};
}

}  // namespace

// A nonzero row status, a missing comparison or a non-empty refusal all give 2; otherwise the
// count of changes decides between 1 and 0.
int compareStatus(const CompareRow& row) {
  if (row.status != 0 || !row.comparison || !row.comparison->refusal.empty()) return 2;
  return row.comparison->changes.empty() ? 0 : 1;
}

std::string landmarkText(const compare::Landmark& mark) {
  // Rounds to whole metres: afterM 12.6 after event 3 gives "13 m after event 3".
  return std::to_string(std::lround(mark.afterM)) + " m after event " + std::to_string(mark.eventNumber);
}

std::string compareCsvLine(const CompareRow& row) {
  std::string line = field(row.refFile) + field(row.newFile) + std::to_string(compareStatus(row)) + ',';
  // A failed row keeps the status column and leaves the change count empty.
  if (!row.comparison || compareStatus(row) == 2) return line + ",\n";
  // After the count, each change adds nine fields: kind, distance, the five loss and reflectance
  // figures, landmark event and landmark distance. A missing landmark gives the two empty fields
  // ",,".
  line += std::to_string(row.comparison->changes.size()) + ',';
  for (const compare::Change& c : row.comparison->changes) {
    line += std::string(compare::kindName(c.kind)) + ',' + metres(c.distanceM) + decibels(c.refLossDb) +
            decibels(c.newLossDb) + decibels(c.lossChangeDb) + decibels(c.refReflectanceDb) +
            decibels(c.newReflectanceDb);
    line += c.landmark ? std::to_string(c.landmark->eventNumber) + ',' + metres(c.landmark->afterM) : ",,";
  }
  return line + '\n';
}

std::string compareJsonLine(const CompareRow& row) {
  const int status = compareStatus(row);
  // "error" carries the row's error text only for status 2 and is null otherwise.
  json out{{"schema", compareSchemaVersion},
           {"ref_file", row.refFile},
           {"new_file", row.newFile},
           {"status", status},
           {"error", status == 2 ? json(row.error) : json(nullptr)},
           {"detector", row.detector},
           {"limits", {{"min_loss_change_db", row.limits.minLossChangeDb},
                       {"min_reflectance_change_db", row.limits.minReflectanceChangeDb}}}};
  json warnings = json::array();
  json changes = json::array();
  const compare::Comparison* c = row.comparison ? &*row.comparison : nullptr;
  if (c) {
    // Warnings are kept even when the row failed, but changes are listed only when the comparison
    // stands.
    for (const std::string& w : c->warnings) warnings.push_back(w);
    if (status != 2)
      for (const compare::Change& ch : c->changes) changes.push_back(changeObject(ch));
  }
  out["warnings"] = warnings;
  // The alignment figures (shift, spacing, level offset, matched events) are meaningful only for a
  // standing comparison, so they are null otherwise.
  const bool compared = c && status != 2;
  out["shift_m"] = compared ? json(roundedNumber(c->shiftM, metreDecimals)) : json(nullptr);
  out["spacing_m"] = compared ? json(roundedNumber(c->spacingM, spacingDecimals)) : json(nullptr);
  out["level_offset_db"] = compared ? json(roundedNumber(c->levelOffsetDb, dbDecimals)) : json(nullptr);
  out["matched_events"] = compared ? json(c->matchedEvents) : json(nullptr);
  out["changes"] = changes;
  // An indent of -1 prints the whole object on a single line. The replace handler writes invalid
  // UTF-8 from file names or warnings as U+FFFD instead of throwing.
  return out.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

}  // namespace sift
