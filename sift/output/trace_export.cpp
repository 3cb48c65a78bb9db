/*
 * Turns a finished analysis into a two-column text table of distance and level per sample, and
 * picks the field separator from the output name's extension. The distance unit comes from the
 * header's unit text when it has one, otherwise from the trace info. The sample spacing is
 * converted into that unit and rounded to a number of decimals that depends on the unit.
 */
#include "sift/output/trace_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>

#include "formats/sor/sor_header.h"
#include "formats/sor/units.h"
#include "sift/output/readable_number.h"

namespace sift {

namespace {

// Room for the shortest std::to_chars text of a double or float; if a conversion still fails,
// nothing is appended and the field is left empty.
constexpr std::size_t numberTextCapacity = 32;

void appendNumber(std::string& out, double v) {
  std::array<char, numberTextCapacity> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc()) out.append(text.data(), end);
}

void appendNumber(std::string& out, float v) {
  std::array<char, numberTextCapacity> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc()) out.append(text.data(), end);
}

// Only the text's characters are lowered, so `suffix` must be given in lower case; then "DATA.CSV"
// matches ".csv".
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char wanted, char c) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

}  // namespace

std::optional<char> traceSeparator(std::string_view outputPath) {
  if (endsWithNoCase(outputPath, ".csv")) return ',';
  if (endsWithNoCase(outputPath, ".tsv")) return '\t';
  return std::nullopt;
}

std::string traceTable(const AnalysisResult& result, char separator) {
  const TraceInfo info = result.trace.value_or(TraceInfo{});
  const std::string_view unit =
      result.header && !result.header->distanceUnit.empty()
          ? formats::unitSymbol(result.header->distanceUnit)
          : formats::unitSymbol(formats::unitText(info.distanceUnit));
  const double metresPerUnit = formats::metresPerUnit(unit);
  // resolution is in metres per sample; e.g. 0.5 m spacing in km gives 0.0005 km per sample.
  const double unitsPerSample = static_cast<double>(info.resolution) / metresPerUnit;
  const int decimals = distanceDecimals(metresPerUnit);
  std::string out = "distance_";
  out.append(unit).append(1, separator).append("level_db\n");
  for (std::size_t i = 0; i < result.levels.size(); ++i) {
    appendNumber(out, roundedNumber(static_cast<double>(i) * unitsPerSample, decimals));
    out += separator;
    appendNumber(out, result.levels[i]);
    out += '\n';
  }
  return out;
}

}  // namespace sift
