/*
 * Turns each cable's traces into warnings about acquisition settings that do not match. Each
 * trace's pulse width, averaging time, index of refraction, range and instrument is rendered as
 * text, and settings are compared by that text. The four shared settings are checked against the
 * majority of all traces of a cable. The instrument is checked against the majority of traces from
 * the same cable and end. Finally the two ends of each pair are compared with each other, and
 * every mismatch adds one line to the returned warnings.
 */
#include "sift/output/acquisition_audit.h"

#include <cstdio>
#include <map>
#include <optional>
#include <utility>

namespace sift {

namespace {

// snprintf cuts anything longer than 95 characters and always ends the text with a terminator.
constexpr std::size_t fieldCapacity = 96;

// Comparison works on the printed text, so two values that print alike count as equal: an index of
// 1.468201 and one of 1.468204 both give "1.46820".
std::string formatted(const char* format, double v) {
  char text[fieldCapacity];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// Only spaces are stripped, so "  OTDR " gives "OTDR", while a field of spaces alone gives the
// empty string.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

using Setting = std::optional<std::string> (*)(const AcquisitionFacts&);

// Each setting is absent when its fact was not read, and an absent setting is skipped by every
// comparison.
std::optional<std::string> pulseWidth(const AcquisitionFacts& f) {
  if (!f.trace) return std::nullopt;
  return std::to_string(f.trace->pulsewidth) + " ns";
}
std::optional<std::string> averaging(const AcquisitionFacts& f) {
  if (!f.averagingTime) return std::nullopt;
  return std::to_string(*f.averagingTime) + " s";
}
std::optional<std::string> refraction(const AcquisitionFacts& f) {
  if (!f.trace) return std::nullopt;
  return formatted("%.5f", static_cast<double>(f.trace->ior));
}
std::optional<std::string> range(const AcquisitionFacts& f) {
  if (!f.rangeM) return std::nullopt;
  // A range is chosen in steps of kilometres; its length in metres differs
  // a little with the index of refraction.
  constexpr double metresPerKm = 1000.0;
  // With one decimal, 24998.3 m and 25003.1 m both print "25.0 km", so the small differences the
  // index causes do not raise warnings.
  return formatted("%.1f km", *f.rangeM / metresPerKm);
}
// Supplier, mainframe and serial are joined with single spaces after trimming, and empty parts are
// left out; if all three are empty the instrument is absent.
std::optional<std::string> instrument(const AcquisitionFacts& f) {
  if (!f.header || !f.header->supplier) return std::nullopt;
  const formats::SupplierParams& s = *f.header->supplier;
  std::string text;
  for (const std::string* part : {&s.supplier, &s.mainframe, &s.mainframeSerial}) {
    const std::string word = trimmed(*part);
    if (!word.empty()) text += (text.empty() ? "" : " ") + word;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

struct NamedSetting {
  const char* name;
  Setting of;
};

// Compared over all traces of a cable, and between a pair's ends.
constexpr NamedSetting sharedSettings[] = {{"pulse width", pulseWidth},
                                           {"averaging time", averaging},
                                           {"index of refraction", refraction},
                                           {"range", range}};

// Holds pointers into the fibres passed to acquisitionAudit, so those fibres must outlive every
// TraceRef.
struct TraceRef {
  const std::string* file;
  const std::string* cable;
  const AcquisitionFacts* facts;
  bool fromA;
};

// A file counts only when it has a name and at least its header or its trace was read; unpaired
// fibres still contribute their one file.
std::vector<TraceRef> tracesOf(std::span<const ReportFibre> fibres) {
  std::vector<TraceRef> traces;
  for (const ReportFibre& f : fibres) {
    if (!f.fileA.empty() && (f.a.trace || f.a.header)) traces.push_back({&f.fileA, &f.cable, &f.a, true});
    if (!f.fileB.empty() && (f.b.trace || f.b.header)) traces.push_back({&f.fileB, &f.cable, &f.b, false});
  }
  return traces;
}

// The value most of `values` share (on a tie, the one met first), and
// whether more than half share it.
std::pair<std::string, bool> majority(const std::vector<std::string>& values) {
  std::map<std::string, std::size_t> counts;
  for (const std::string& v : values) ++counts[v];
  std::string best;
  std::size_t bestCount = 0;
  for (const std::string& v : values) {
    if (counts[v] > bestCount) {
      best = v;
      bestCount = counts[v];
    }
  }
  // Because the test is strictly greater, a tie keeps the value met first. For {x, x, y} the
  // result is x with 4 > 3, so true; for {x, y} it is x with 2 > 2, so false.
  return {best, 2 * bestCount > values.size()};
}

// The traces of `group` whose setting differs from the group's majority.
void auditGroup(const std::vector<TraceRef>& group, const NamedSetting& setting,
                std::vector<std::string>& warnings) {
  std::vector<std::string> values;
  for (const TraceRef& t : group)
    if (const auto v = setting.of(*t.facts)) values.push_back(*v);
  const auto [usual, most] = majority(values);
  for (const TraceRef& t : group) {
    const auto v = setting.of(*t.facts);
    // On a tie, every trace holding a value other than the first-met one is warned, worded "as
    // many" rather than "most".
    if (!v || *v == usual) continue;
    warnings.push_back(*t.file + ": " + setting.name + " " + *v +
                       (most ? " where most traces have " : " where as many traces have ") +
                       usual);
  }
}

}  // namespace

std::vector<std::string> acquisitionAudit(std::span<const ReportFibre> fibres) {
  std::vector<std::string> warnings;
  const std::vector<TraceRef> traces = tracesOf(fibres);
  // Groups are keyed by the cable id. std::map orders the warnings by cable name, and all traces
  // with an empty cable id form one group of their own.
  std::map<std::string, std::vector<TraceRef>> byCable;
  // The end flag is part of the key, so traces from A and traces from B are measured against
  // separate majorities.
  std::map<std::pair<std::string, bool>, std::vector<TraceRef>> byCableEnd;
  for (const TraceRef& t : traces) {
    byCable[*t.cable].push_back(t);
    byCableEnd[{*t.cable, t.fromA}].push_back(t);
  }
  for (const auto& [cable, group] : byCable)
    for (const NamedSetting& setting : sharedSettings) auditGroup(group, setting, warnings);
  for (const auto& [key, group] : byCableEnd)
    auditGroup(group, NamedSetting{"instrument", instrument}, warnings);
  for (const ReportFibre& f : fibres) {
    // Only fibres with both files can differ between ends; a setting missing on either side is
    // skipped.
    if (f.fileA.empty() || f.fileB.empty()) continue;
    for (const NamedSetting& setting : sharedSettings) {
      const auto a = setting.of(f.a);
      const auto b = setting.of(f.b);
      if (!a || !b || *a == *b) continue;
      warnings.push_back("fibre " + f.fibre + ": its ends measured with different " +
                         setting.name + " (" + *a + " from A, " + *b + " from B)");
    }
  }
  return warnings;
}

}  // namespace sift
