#include "sift/output/json_output.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "formats/units.h"

namespace sift {

namespace {

using json = nlohmann::ordered_json;

// Room for the shortest text of any float.
constexpr std::size_t floatTextCapacity = 32;

// A float written as its shortest text: the double nearest to that text,
// which the JSON writer prints back as the same short text. Falls back to the
// exact value in the rare case where that double does not round to the float.
json shortestFloat(float f) {
  std::array<char, floatTextCapacity> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), f);
  if (ec != std::errc()) return static_cast<double>(f);
  double d = 0.0;
  std::from_chars(text.data(), end, d);
  return static_cast<float>(d) == f ? json(d) : json(static_cast<double>(f));
}

json number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  const auto f = static_cast<float>(v);
  if (static_cast<double>(f) == v) return shortestFloat(f);
  return v;
}

json optionalNumber(const std::optional<double>& v) {
  return v ? number(*v) : json(nullptr);
}

json traceObject(const TraceInfo& t) {
  return json{{"points", t.numPts},
              {"spacing_m", number(t.resolution)},
              {"distance_unit", formats::unitText(t.distanceUnit)},
              {"wavelength_nm", wavelengthNm(t)},
              {"pulse_width_ns", t.pulsewidth},
              {"ior", number(t.ior)},
              {"backscatter_db", number(t.backscatter)},
              {"range_km", t.rangeKm}};
}

json eventObject(const EventRecord& e) {
  return json{{"number", e.number},
              {"type", eventTypeName(e.type)},
              {"index", e.sampleIndex},
              {"distance_m", number(e.distanceM)},
              {"loss_db", optionalNumber(e.lossDb)},
              {"reflectance_db", optionalNumber(e.reflectanceDb)},
              {"peak_m", optionalNumber(e.peakM)},
              {"zone_end_m", optionalNumber(e.zoneEndM)},
              {"level_db", optionalNumber(e.levelDb)},
              {"level_before_db", optionalNumber(e.levelBeforeDb)}};
}

json instrumentEventObject(const formats::InstrumentEvent& e) {
  return json{{"type", eventTypeName(e.type)},
              {"distance_m", number(e.distanceM)},
              {"loss_db", number(e.lossDb)},
              {"reflectance_db", optionalNumber(e.reflectanceDb)},
              {"code", e.code}};
}

}  // namespace

std::string jsonLine(const AnalysisResult& result) {
  json row;
  row["file"] = result.file;
  row["status"] = result.status;
  if (result.status != 0) row["error"] = result.error;
  row["detector"] = detectorName(result.detector);
  if (result.trace) row["trace"] = traceObject(*result.trace);
  if (result.status == 0) {
    auto events = json::array();
    for (const EventRecord& e : result.events) events.push_back(eventObject(e));
    row["events"] = std::move(events);
    auto instrument = json::array();
    for (const formats::InstrumentEvent& e : result.instrumentEvents)
      instrument.push_back(instrumentEventObject(e));
    row["instrument_events"] = std::move(instrument);
  }
  // Invalid UTF-8 in a file name is replaced rather than failing the row.
  return row.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

}  // namespace sift
