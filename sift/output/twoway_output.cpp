/*
 * Formats a two-way link result, or a pair that gave no link, as one CSV line or one JSON row. The
 * CSV field helpers each return their field with its trailing comma, so lines are built by plain
 * concatenation. The JSON rows use an ordered object, so keys come out in the order they are set.
 * Figures are rounded to metre, dB or dB/km decimals, and absent or non-finite values become null.
 * The link row embeds both files' one-way rows by parsing jsonLine's text.
 */
#include "sift/output/twoway_output.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "sift/output/csv_fields.h"
#include "sift/output/json_output.h"
#include "sift/output/readable_number.h"

namespace sift {

namespace {

using json = nlohmann::ordered_json;

// Short names for the shared CSV writers; each returns its field already followed by a comma,
// which the line builders below rely on.
std::string metres(const std::optional<double>& v) { return csv::metresField(v); }
std::string decibels(const std::optional<double>& v) { return csv::decibelsField(v); }
std::string field(const std::string& text) { return csv::textField(text); }

// Every link figure is computed in double precision: it prints at the
// resolution of its quantity.
json optionalNumber(const std::optional<double>& v, int decimals) {
  // NaN or infinity has no JSON number form, so it becomes null like an absent value.
  if (!v || !std::isfinite(*v)) return nullptr;
  return roundedNumber(*v, decimals);
}

// Which traces measured the loss: "A", "B", "both", or null.
json measuredFromValue(const twoway::LinkEvent& e) {
  // none leaves the switch and gives null, as would any value outside the enum.
  switch (twoway::measuredFrom(e)) {
    case twoway::MeasuredFrom::a:
      return "A";
    case twoway::MeasuredFrom::b:
      return "B";
    case twoway::MeasuredFrom::both:
      return "both";
    case twoway::MeasuredFrom::none:
      break;
  }
  return nullptr;
}

// `number` is the 1-based position passed in by the caller; the event itself holds no number.
json eventObject(std::size_t number, const twoway::LinkEvent& e) {
  return json{{"number", number},
              {"type", eventTypeName(e.type)},
              {"distance_m", roundedNumber(e.distanceM, metreDecimals)},
              {"loss_db", optionalNumber(e.lossDb, dbDecimals)},
              {"loss_a_db", optionalNumber(e.lossADb, dbDecimals)},
              {"loss_b_db", optionalNumber(e.lossBDb, dbDecimals)},
              {"measured_from", measuredFromValue(e)},
              {"reflectance_a_db", optionalNumber(e.reflectanceA.db(), dbDecimals)},
              {"reflectance_b_db", optionalNumber(e.reflectanceB.db(), dbDecimals)},
              {"seen_a", e.seenA},
              {"seen_b", e.seenB}};
}

json sectionObject(const twoway::LinkSection& s) {
  return json{{"from_m", roundedNumber(s.fromM, metreDecimals)},
              {"to_m", roundedNumber(s.toM, metreDecimals)},
              {"attenuation_db_per_km", optionalNumber(s.attenuationDbPerKm, dbPerKmDecimals)},
              {"attenuation_a_db_per_km", optionalNumber(s.attenuationADbPerKm, dbPerKmDecimals)},
              {"attenuation_b_db_per_km", optionalNumber(s.attenuationBDbPerKm, dbPerKmDecimals)}};
}

json warningList(std::span<const std::string> warnings) {
  auto list = json::array();
  for (const std::string& w : warnings) list.push_back(w);
  return list;
}

}  // namespace

std::string linkCsvLine(const std::string& fileA, const std::string& fileB,
                        const twoway::LinkResult& link) {
  std::string line = field(fileA) + field(fileB) + metres(link.lengthM) +
                     decibels(link.endToEndLossDb);
  for (std::size_t k = 0; k < link.events.size(); ++k) {
    const twoway::LinkEvent& e = link.events[k];
    // Events are numbered from 1, matching the JSON rows.
    line += std::to_string(k + 1) + ',';
    line += std::string(eventTypeName(e.type)) + ',';
    line += metres(e.distanceM) + decibels(e.lossDb) + decibels(e.lossADb) +
            decibels(e.lossBDb) + decibels(e.reflectanceA.db()) + decibels(e.reflectanceB.db());
    // Section k follows event k; when there are fewer sections than events, as after the End, the
    // field is empty but its comma is still written, so every event keeps nine fields.
    line += decibels(k < link.sections.size() ? link.sections[k].attenuationDbPerKm
                                              : std::nullopt);
  }
  return line + '\n';
}

std::string linkJsonLine(const AnalysisResult& a, const AnalysisResult& b,
                         const twoway::LinkResult& link, std::span<const std::string> warnings) {
  json row;
  row["schema"] = linkSchemaVersion;
  row["status"] = 0;
  row["error"] = nullptr;
  row["warnings"] = warningList(warnings);
  row["file_a"] = a.file;
  row["file_b"] = b.file;
  row["length_m"] = roundedNumber(link.lengthM, metreDecimals);
  row["end_to_end_loss_db"] = optionalNumber(link.endToEndLossDb, dbDecimals);
  row["anchors"] = link.anchors;
  auto events = json::array();
  for (std::size_t k = 0; k < link.events.size(); ++k)
    events.push_back(eventObject(k + 1, link.events[k]));
  row["events"] = std::move(events);
  auto sections = json::array();
  for (const twoway::LinkSection& s : link.sections) sections.push_back(sectionObject(s));
  row["sections"] = std::move(sections);
  // The one-way rows exactly as --json writes them for each file.
  row["a"] = json::parse(jsonLine(a), nullptr, false);
  row["b"] = json::parse(jsonLine(b), nullptr, false);
  // With exceptions off in the parses above, text that fails to parse does not throw. Indent -1
  // keeps the row on one line, and the replace handler substitutes invalid UTF-8 in names or
  // warnings instead of throwing.
  return row.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

std::string linkFailureLine(const LinkFailure& failure) {
  // status is the one field not passed through textField; its number and comma are written
  // directly.
  return field(failure.fileA) + field(failure.fileB) + field(failure.outcome) +
         std::to_string(failure.status) + ',' + field(failure.reason) + '\n';
}

std::string linkFailureJson(const LinkFailure& failure, std::span<const std::string> warnings) {
  json row;
  row["schema"] = linkSchemaVersion;
  row["status"] = failure.status;
  // error joins outcome and reason, e.g. "unpaired: " followed by the reason.
  row["error"] = failure.outcome + ": " + failure.reason;
  row["warnings"] = warningList(warnings);
  // An empty name, as for a file without a partner, is written as null rather than as an empty
  // string.
  row["file_a"] = failure.fileA.empty() ? json(nullptr) : json(failure.fileA);
  row["file_b"] = failure.fileB.empty() ? json(nullptr) : json(failure.fileB);
  // The figures are kept as null or empty arrays so a failure row has the same keys as a link row.
  row["length_m"] = nullptr;
  row["end_to_end_loss_db"] = nullptr;
  row["anchors"] = nullptr;
  row["events"] = json::array();
  row["sections"] = json::array();
  row["a"] = nullptr;
  row["b"] = nullptr;
  return row.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

}  // namespace sift
