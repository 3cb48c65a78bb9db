/*
 * Builds one JSON Lines row per analysed file with ordered_json, whose keys keep their insertion
 * order, so every row lists its keys in the same order. jsonLine fills the top-level keys and
 * hands each part of the result to its own builder; the builders share number, which turns
 * non-finite values into strings and rounds the rest through readableNumber, and its metre and dB
 * forms. The link, the detector's events and the instrument's table and summary are filled only
 * for status 0. escapedName separately checks file names against a table of UTF-8 lead bytes and
 * writes each invalid byte as %XX.
 */
#include "sift/output/json_output.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "formats/sor/units.h"
#include "sift/output/readable_number.h"

namespace sift {

namespace {

using json = nlohmann::ordered_json;

// The group index is held as a float; its places only matter for a double.
constexpr int iorDecimals = 6;

// A value for the row: the strings "nan", "inf", "-inf" for values that are
// not finite, else the value as a reader reads it at `decimals` places (a
// float's shortest text for values held as floats).
json number(double v, int decimals) {
  // Non-finite values cannot be JSON numbers, so they become strings before readableNumber sees
  // them.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return readableNumber(v, decimals);
}

json metres(double v) { return number(v, metreDecimals); }
json decibels(double v) { return number(v, dbDecimals); }

json optionalNumber(const std::optional<double>& v, int decimals) {
  // An absent value is JSON null, never an empty string or zero.
  return v ? number(*v, decimals) : json(nullptr);
}
json optionalMetres(const std::optional<double>& v) { return optionalNumber(v, metreDecimals); }
json optionalDecibels(const std::optional<double>& v) { return optionalNumber(v, dbDecimals); }

// A loss the report prints as a level change (negative for a loss), turned
// to positive for a loss.
json lossOf(const std::optional<double>& levelChange) {
  if (!levelChange) return nullptr;
  // The zero test keeps a zero change at 0; negating it would give -0.0.
  return decibels(*levelChange == 0.0 ? 0.0 : -*levelChange);
}

// A value the file stores in thousandths, as its decimal: the double nearest
// to stored / 1000, which prints as the short decimal.
json thousandths(double v) {
  // Non-finite values take the string form through decibels. Others are rounded to whole
  // thousandths and divided back: a float 0.123, widened to 0.12300000339746475, becomes 123 and
  // then the double 0.123, which prints short.
  if (!std::isfinite(v)) return decibels(v);
  return std::round(v * formats::milliDbScale) / formats::milliDbScale;
}

json optionalThousandths(const std::optional<double>& v) { return v ? thousandths(*v) : json(nullptr); }

json traceObject(const TraceInfo& t, const std::optional<formats::SorHeader>& header) {
  // The header's own unit text wins when present and non-empty; otherwise the trace's unit code is
  // turned into text and then into its symbol.
  const std::string_view unit = header && !header->distanceUnit.empty()
                                    ? formats::unitSymbol(header->distanceUnit)
                                    : formats::unitSymbol(formats::unitText(t.distanceUnit));
  return json{{"points", t.numPts},
              {"spacing_m", metres(t.resolution)},
              {"distance_unit", unit},
              {"wavelength_nm", wavelengthNm(t)},
              {"pulse_width_ns", t.pulsewidth},
              {"ior", number(t.ior, iorDecimals)},
              {"backscatter_db", decibels(t.backscatter)},
              {"range_km", t.rangeKm}};
}

json generalObject(const formats::GeneralParams& g) {
  return json{{"language", g.language},
              {"cable_id", g.cableId},
              {"fibre_id", g.fibreId},
              {"fibre_type", g.fibreType ? json(*g.fibreType) : json(nullptr)},
              {"nominal_wavelength_nm", g.nominalWavelengthNm},
              {"originating_location", g.originatingLocation},
              {"terminating_location", g.terminatingLocation},
              {"cable_code", g.cableCode},
              {"build_condition", g.buildCondition},
              {"operator", g.operatorName},
              {"comment", g.comment}};
}

json supplierObject(const formats::SupplierParams& s) {
  return json{{"maker", s.supplier},         {"model", s.mainframe},
              {"serial", s.mainframeSerial}, {"module", s.module},
              {"module_serial", s.moduleSerial}, {"software", s.software},
              {"other", s.other}};
}

json checksumObject(const formats::ChecksumCheck& c) {
  // Stored and computed checksums are each null when absent; the verdict is always written.
  const auto value = [](const std::optional<std::uint16_t>& v) { return v ? json(*v) : json(nullptr); };
  return json{{"verdict", formats::verdictName(c.verdict)},
              {"stored", value(c.stored)},
              {"computed", value(c.computed)},
              {"scheme", c.scheme ? json(formats::schemeName(*c.scheme)) : json(nullptr)}};
}

json headerObject(const formats::SorHeader& h) {
  // Each part of the header is null when the file lacks it; the checksum object is always written.
  return json{{"general", h.general ? generalObject(*h.general) : json(nullptr)},
              {"supplier", h.supplier ? supplierObject(*h.supplier) : json(nullptr)},
              {"acquired_utc",
               h.acquiredUnixTime ? json(formats::isoUtc(*h.acquiredUnixTime)) : json(nullptr)},
              {"checksum", checksumObject(h.checksum)}};
}

json linkObject(const LinkFigures& l) {
  // The sections array is always present, empty for a link without sections, while each link
  // figure is null when absent.
  auto sections = json::array();
  for (const SectionFigures& s : l.sections) {
    sections.push_back(json{{"from_m", metres(s.fromM)},
                            {"to_m", metres(s.toM)},
                            {"attenuation_db_per_km", optionalNumber(s.attenuationDbPerKm, dbPerKmDecimals)},
                            {"loss_db", optionalDecibels(s.lossDb)}});
  }
  return json{{"span_m", optionalMetres(l.spanM)},
              {"end_to_end_loss_db", optionalDecibels(l.endToEndLossDb)},
              {"return_loss_db", optionalDecibels(l.returnLossDb)},
              {"noise_floor_db", optionalDecibels(l.noiseFloorDb)},
              {"noise_sigma_db", optionalDecibels(l.noiseSigmaDb)},
              {"sections", std::move(sections)}};
}

json eventObject(const EventRecord& e) {
  // The loss goes through lossOf so it is positive for light lost, unlike the level change the
  // record holds; the other figures keep their sign.
  return json{{"number", e.number},
              {"type", eventTypeName(e.type)},
              {"index", e.sampleIndex},
              {"distance_m", metres(e.distanceM)},
              {"loss_db", lossOf(e.lossDb)},
              {"reflectance_db", optionalDecibels(e.reflectanceDb)},
              {"peak_m", optionalMetres(e.peakM)},
              {"zone_end_m", optionalMetres(e.zoneEndM)},
              {"level_db", optionalDecibels(e.levelDb)},
              {"level_before_db", optionalDecibels(e.levelBeforeDb)}};
}

json instrumentEventObject(const formats::InstrumentEvent& e) {
  return json{{"type", eventTypeName(e.type)},
              {"distance_m", metres(e.distanceM)},
              {"loss_db", thousandths(e.lossDb)},
              {"reflectance_db", optionalThousandths(e.reflectanceDb)},
              {"code", e.code}};
}

json summaryObject(const formats::KeyEventsSummary& s) {
  return json{{"end_to_end_loss_db", thousandths(s.endToEndLossDb)},
              {"end_to_end_markers_m", json::array({metres(s.endToEndStartM), metres(s.endToEndEndM)})},
              {"return_loss_db", thousandths(s.returnLossDb)},
              {"return_loss_markers_m",
               json::array({metres(s.returnLossStartM), metres(s.returnLossEndM)})}};
}

// UTF-8 sequences: lead byte ranges and the range of the byte after the lead
// (narrower than 0x80..0xBF after E0, ED, F0 and F4: no overlong forms, no
// surrogates, nothing above U+10FFFF).
constexpr unsigned char lastAscii = 0x7F;
constexpr unsigned char firstContinuation = 0x80;
constexpr unsigned char lastContinuation = 0xBF;

// One row of the table: a lead byte in [first, last] starts a sequence of `length` bytes whose
// second byte must lie in [secondLo, secondHi]; any later bytes are plain continuation bytes.
struct Utf8Lead {
  unsigned char first, last;      // lead byte range
  std::size_t length;             // bytes in the sequence
  unsigned char secondLo, secondHi;  // allowed second byte
};

constexpr std::array<Utf8Lead, 7> utf8Leads = {{
    {0xC2, 0xDF, 2, firstContinuation, lastContinuation},
    {0xE0, 0xE0, 3, 0xA0, lastContinuation},
    {0xE1, 0xEC, 3, firstContinuation, lastContinuation},
    {0xED, 0xED, 3, firstContinuation, 0x9F},
    {0xEE, 0xEF, 3, firstContinuation, lastContinuation},
    {0xF0, 0xF0, 4, 0x90, lastContinuation},
    {0xF1, 0xF4, 4, firstContinuation, lastContinuation},
}};

// The length of the valid UTF-8 sequence at `at`; 0 when none starts there.
std::size_t validSequence(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  // Any ASCII byte, control characters included, is a whole sequence.
  if (c <= lastAscii) return 1;
  // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF match no row and give 0. Example: E2 82 AC matches the
  // E1..EC row, 0x82 lies in 0x80..0xBF and 0xAC is a continuation byte, so the length is 3.
  for (const Utf8Lead& lead : utf8Leads) {
    if (c < lead.first || c > lead.last) continue;
    // A sequence cut off by the end of the string is invalid; this test also keeps the reads below
    // in bounds.
    if (at + lead.length > s.size()) return 0;
    const auto second = static_cast<unsigned char>(s[at + 1]);
    if (second < lead.secondLo || second > lead.secondHi) return 0;
    for (std::size_t k = 2; k < lead.length; ++k) {
      const auto b = static_cast<unsigned char>(s[at + k]);
      if (b < firstContinuation || b > lastContinuation) return 0;
    }
    return lead.length;
  }
  return 0;
}

void appendEscapedByte(std::string& out, unsigned char b) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  constexpr unsigned nibble = 4;
  constexpr unsigned lowNibble = 0xF;
  out += '%';
  // High nibble first: 0xE9 becomes %E9.
  out += hex[b >> nibble];
  out += hex[b & lowNibble];
}

}  // namespace

std::string escapedName(std::string_view name) {
  std::string out;
  bool valid = true;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = validSequence(name, i);
    // A '%' is escaped though it is valid, so each %XX in the output stands for exactly one byte
    // of the name; it does not make the name invalid. Example: "caf\xE9" gives "caf%E9", while
    // "a%b" gives an empty string.
    if (length == 0 || name[i] == '%') {
      valid = valid && length != 0;
      appendEscapedByte(out, static_cast<unsigned char>(name[i]));
      ++i;
      continue;
    }
    out.append(name.substr(i, length));
    i += length;
  }
  return valid ? std::string() : out;
}

std::string jsonLine(const AnalysisResult& result) {
  json row;
  row["schema"] = jsonSchemaVersion;
  row["file"] = result.file;
  const std::string escaped = escapedName(result.file);
  // file keeps the raw bytes, which the dump writes with U+FFFD where they are invalid;
  // file_escaped holds the byte-exact form only then.
  row["file_escaped"] = escaped.empty() ? json(nullptr) : json(escaped);
  row["status"] = result.status;
  // error is null on success and carries the text for any other status.
  row["error"] = result.status != 0 ? json(result.error) : json(nullptr);
  row["detector"] = detectorName(result.detector);
  // trace and header are written whenever the result holds them, so a row for a failed file can
  // still show what was read.
  row["trace"] = result.trace ? traceObject(*result.trace, result.header) : json(nullptr);
  row["header"] = result.header ? headerObject(*result.header) : json(nullptr);
  // The analysis figures belong only to a file with status 0: otherwise link and summary are null
  // and both event arrays stay empty.
  row["link"] = result.status == 0 ? linkObject(result.link) : json(nullptr);
  auto events = json::array();
  auto instrument = json::array();
  if (result.status == 0) {
    for (const EventRecord& e : result.events) events.push_back(eventObject(e));
    for (const formats::InstrumentEvent& e : result.instrumentEvents)
      instrument.push_back(instrumentEventObject(e));
  }
  row["events"] = std::move(events);
  row["instrument_events"] = std::move(instrument);
  row["instrument_summary"] = result.status == 0 && result.instrumentSummary
                                  ? summaryObject(*result.instrumentSummary)
                                  : json(nullptr);
  // Invalid UTF-8 in a text is replaced rather than failing the row.
  return row.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

}  // namespace sift
