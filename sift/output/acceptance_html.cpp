/*
 * Builds one HTML acceptance report for a cable from one or more wavelength reports of two-way
 * splice analyses. acceptanceHtml writes the start marker and title, then a summary section
 * holding the acquisition facts pooled over every fibre of every wavelength, the acquisition
 * audit, each wavelength's limits, counts, fibre list, closures and splices to redo, and the
 * signature table, then one page-breaking section per fibre, then the end marker. Fibres and
 * report rows are paired by index, and each paired loop stops at the shorter list. Text from the
 * files is escaped through escapeHtml, and an absent or non-finite number prints as an en dash.
 */
#include "sift/output/acceptance_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "sift/output/acquisition_audit.h"
#include "sift/picture/svg_text.h"
#include "sift/pipeline/analysis_result.h"

namespace sift {

namespace {

using twoway::Verdict;

// Size of the buffer each number is formatted into.
constexpr std::size_t fieldCapacity = 64;
// A value that could not be measured.
constexpr std::string_view noValue = "&ndash;";

// Printed on A4 and Letter alike: margins that fit both, a page per fibre,
// table headers repeated on every page a long table runs over.
constexpr std::string_view styleSheet = R"(<style>
@page { margin: 15mm 12mm; @bottom-right { content: counter(page) " / " counter(pages); } }
body { font-family: sans-serif; font-size: 10pt; color: #000; }
h1 { font-size: 16pt; margin: 0 0 4mm; }
h2 { font-size: 13pt; margin: 6mm 0 2mm; }
table { border-collapse: collapse; margin: 0 0 4mm; }
th, td { border: 1px solid #888; padding: 1px 5px; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
section.fibre { break-before: page; page-break-before: always; }
.fail { color: #b00000; font-weight: bold; }
.error { color: #b00000; }
table.sign td { width: 60mm; height: 12mm; }
figure.link { margin: 0 0 4mm; break-inside: avoid; page-break-inside: avoid; }
figure.link svg { width: 100%; height: auto; }
</style>
)";

std::string fixed(const std::optional<double>& v, const char* format) {
  // nullopt, NaN and infinities all print as the dash. Adding 0.0 turns -0.0 into +0.0, so a zero
  // never prints as "-0.0".
  if (!v || !std::isfinite(*v)) return std::string(noValue);
  char text[fieldCapacity];
  std::snprintf(text, sizeof text, format, *v + 0.0);
  return text;
}

std::string metres(const std::optional<double>& v) {
  return fixed(v, "%.1f");
}
std::string decibels(const std::optional<double>& v) {
  return fixed(v, "%.3f");
}

std::string verdictText(Verdict v) {
  // absent prints as the dash; every other verdict by its name.
  return v == Verdict::absent ? std::string(noValue) : std::string(twoway::verdictName(v));
}

std::string verdictCell(Verdict v) {
  // A failing verdict gets the fail class, printed red and bold.
  return v == Verdict::fail ? "<td class=\"fail\">fail</td>" : "<td>" + verdictText(v) + "</td>";
}

std::string cell(const std::string& html) {
  return "<td>" + html + "</td>";
}
std::string numberCell(const std::string& html) {
  return "<td class=\"n\">" + html + "</td>";
}

std::string headRow(std::initializer_list<std::string_view> names) {
  // Wrapped in thead, which the style sheet repeats on every page a long table runs over.
  std::string row = "<thead><tr>";
  for (const std::string_view name : names) row.append("<th>").append(name).append("</th>");
  return row + "</tr></thead>\n";
}

std::string factRow(std::string_view name, const std::string& html) {
  // name goes in unescaped and html as given, so both must already be HTML, as "Locations (A -&gt;
  // B)" is.
  return "<tr><th>" + std::string(name) + "</th><td>" + html + "</td></tr>\n";
}

// The distinct non-empty values, in order, escaped and joined.
std::string joined(const std::set<std::string>& values) {
  // std::set gives sorted order without duplicates. Escaping happens here, so callers pass raw
  // text; an empty set or only empty strings gives the dash.
  std::string out;
  for (const std::string& v : values) {
    if (v.empty()) continue;
    if (!out.empty()) out += ", ";
    out += escapeHtml(v);
  }
  return out.empty() ? std::string(noValue) : out;
}

std::string trimmed(std::string_view text) {
  // Only spaces are trimmed: "  A1 " gives "A1"; an empty or all-space text gives "".
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string numberText(double v, const char* format) {
  // Unlike fixed, no check for a finite value.
  char text[fieldCapacity];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The acquisition facts of every file of the cable, each kind's distinct values.
struct CableFacts {
  // Each set collects one kind of fact over both ends of every fibre, deduplicated; first and last
  // are the earliest and latest acquisition times.
  std::set<std::string> cables, routes, nominal, wavelengths, operators, instruments, modules,
      pulses, iors;
  std::optional<std::uint32_t> first, last;
};

void addGeneral(CableFacts& c, const formats::GeneralParams& g, bool fromA) {
  // Empty trimmed values go in too; joined skips them.
  c.cables.insert(trimmed(g.cableId));
  c.operators.insert(trimmed(g.operatorName));
  if (g.nominalWavelengthNm != 0) c.nominal.insert(std::to_string(g.nominalWavelengthNm) + " nm");
  const std::string from = trimmed(g.originatingLocation);
  const std::string to = trimmed(g.terminatingLocation);
  // B's header names the route from its own end: turned round into A's.
  if (!from.empty() || !to.empty())
    c.routes.insert(fromA ? from + " -> " + to : to + " -> " + from);
}

void addFacts(CableFacts& c, const AcquisitionFacts& f, bool fromA) {
  if (f.header && f.header->general) addGeneral(c, *f.header->general, fromA);
  if (f.header && f.header->supplier) {
    const formats::SupplierParams& s = *f.header->supplier;
    // Trimmed again after joining, so an empty maker or serial leaves no space at either end.
    c.instruments.insert(trimmed(trimmed(s.supplier) + " " + trimmed(s.mainframe) + " " +
                                 trimmed(s.mainframeSerial)));
    c.modules.insert(trimmed(trimmed(s.module) + " " + trimmed(s.moduleSerial)));
  }
  if (f.header && f.header->acquiredUnixTime) {
    const std::uint32_t t = *f.header->acquiredUnixTime;
    // value_or seeds both bounds with the first time seen.
    c.first = std::min(c.first.value_or(t), t);
    c.last = std::max(c.last.value_or(t), t);
  }
  if (f.trace) {
    constexpr const char* iorFormat = "%.5f";
    c.wavelengths.insert(numberText(wavelengthNm(*f.trace), "%.0f nm"));
    c.pulses.insert(std::to_string(f.trace->pulsewidth) + " ns");
    c.iors.insert(numberText(f.trace->ior, iorFormat));
  }
}

std::string dates(const CableFacts& c) {
  // The dash when no file had an acquisition time.
  if (!c.first || !c.last) return std::string(noValue);
  return escapeHtml(formats::isoUtc(*c.first)) + " to " + escapeHtml(formats::isoUtc(*c.last));
}

std::string acquisitionTable(std::span<const AcceptanceFibre> fibres) {
  // A and B of every fibre feed the same sets, so one table describes the whole cable.
  CableFacts c;
  for (const AcceptanceFibre& f : fibres) {
    addFacts(c, f.a, true);
    addFacts(c, f.b, false);
  }
  return "<table class=\"facts\">\n" + factRow("Cable", joined(c.cables)) +
         factRow("Locations (A -&gt; B)", joined(c.routes)) +
         factRow("Wavelength (nominal)", joined(c.nominal)) +
         factRow("Wavelength (the instruments' laser)", joined(c.wavelengths)) +
         factRow("Acquired (UTC)", dates(c)) + factRow("Operator", joined(c.operators)) +
         factRow("Instrument (maker, model, serial)", joined(c.instruments)) +
         factRow("Module", joined(c.modules)) + factRow("Pulse width", joined(c.pulses)) +
         factRow("Index of refraction", joined(c.iors)) + "</table>\n";
}

std::string limitsTable(const twoway::SpliceLimits& limits) {
  const auto db = [](double v) { return numberText(v, "%.3f dB"); };
  const auto optional = [](const std::optional<double>& v, const char* format) {
    // An unset optional limit reads "not judged".
    return v ? numberText(*v, format) : std::string("not judged");
  };
  return "<h2>Limits applied (two-way, as written to 0.001 dB)</h2>\n<table class=\"limits\">\n" +
         factRow("Splice loss at most", db(limits.maxSpliceLossDb)) +
         factRow("Connector loss at most", db(limits.maxConnectorLossDb)) +
         factRow("Connector reflectance at most", db(limits.maxReflectanceDb)) +
         factRow("Link end-to-end loss at most", optional(limits.maxLinkLossDb, "%.3f dB")) +
         factRow("Fibre attenuation at most",
                 optional(limits.maxAttenuationDbPerKm, "%.4f dB/km")) +
         "</table>\n";
}

std::string countsTable(const twoway::SpliceReport& report,
                        std::span<const AcceptanceFibre> fibres) {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t unmeasured = 0;
  std::size_t unpaired = 0;
  std::size_t errors = 0;
  // Each row lands in exactly one column, checked in order: unpaired, not analysed, fail,
  // unmeasured, else passed, so the columns add up to tested. A row beyond the fibres span cannot
  // count as unpaired.
  for (std::size_t f = 0; f < report.fibres.size(); ++f) {
    const twoway::FibreRow& row = report.fibres[f];
    if (f < fibres.size() && fibres[f].unpaired)
      ++unpaired;
    else if (!row.analysed)
      ++errors;
    else if (row.verdict == Verdict::fail)
      ++failed;
    else if (row.verdict == Verdict::unmeasured)
      ++unmeasured;
    else
      ++passed;
  }
  return "<h2>Fibres</h2>\n<table class=\"counts\">\n" +
         headRow({"tested", "passed", "failed", "unmeasured", "unpaired", "in error"}) + "<tr>" +
         numberCell(std::to_string(report.fibres.size())) + numberCell(std::to_string(passed)) +
         numberCell(std::to_string(failed)) + numberCell(std::to_string(unmeasured)) +
         numberCell(std::to_string(unpaired)) + numberCell(std::to_string(errors)) +
         "</tr>\n</table>\n";
}

// A closure's distance from B: the mean over the fibres placed there of
// their own length less their place (the fibres' lengths differ a little).
std::optional<double> closureFromB(const twoway::SpliceReport& report,
                                   std::span<const AcceptanceFibre> fibres, std::size_t closure) {
  // Only fibres with a link, a cell at this closure and a verdict other than absent count: lengths
  // 1000.0 and 1002.0 with places 400.0 and 401.0 give (600 + 601) / 2 = 600.5; none gives
  // nullopt, printed as the dash.
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t f = 0; f < report.fibres.size() && f < fibres.size(); ++f) {
    const std::vector<twoway::ClosureCell>& cells = report.fibres[f].cells;
    if (fibres[f].link == nullptr || closure >= cells.size()) continue;
    if (cells[closure].verdict == Verdict::absent) continue;
    sum += fibres[f].link->lengthM - cells[closure].distanceM;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

std::size_t measuredAt(const twoway::SpliceReport& report, std::size_t closure) {
  return static_cast<std::size_t>(
      std::count_if(report.fibres.begin(), report.fibres.end(), [&](const twoway::FibreRow& row) {
        // Counts analysed rows with a loss at this closure, which can differ from the count of
        // judged cells.
        return row.analysed && closure < row.cells.size() && row.cells[closure].lossDb;
      }));
}

std::string closureTable(const twoway::SpliceReport& report,
                         std::span<const AcceptanceFibre> fibres) {
  if (report.closures.empty()) return "<h2>Closures</h2>\n<p>None: no event along the link.</p>\n";
  std::string out = "<h2>Closures</h2>\n<table class=\"closures\">\n" +
                    headRow({"closure", "from A (m)", "from B (m)", "type", "measured",
                             "mean loss (dB)", "worst loss (dB)", "worst fibre", "failing"});
  for (std::size_t k = 0; k < report.closures.size(); ++k) {
    const twoway::Closure& c = report.closures[k];
    // worstFibre indexes the fibres span; a missing or out-of-range index prints the dash.
    const std::string worst = c.worstFibre && *c.worstFibre < fibres.size()
                                  ? escapeHtml(fibres[*c.worstFibre].fibre)
                                  : std::string(noValue);
    // Closures are numbered from 1; the failing count is red when above zero.
    out += "<tr>" + numberCell(std::to_string(k + 1)) + numberCell(metres(c.distanceM)) +
           numberCell(metres(closureFromB(report, fibres, k))) +
           cell(c.connector ? "connector" : "splice") +
           numberCell(std::to_string(measuredAt(report, k))) + numberCell(decibels(c.meanLossDb)) +
           numberCell(decibels(c.worstLossDb)) + cell(worst) +
           (c.failed > 0 ? "<td class=\"n fail\">" : "<td class=\"n\">") +
           std::to_string(c.failed) + "</td></tr>\n";
  }
  return out + "</table>\n";
}

// By how much a failing cell is over its limits: loss, else reflectance.
std::string overBy(const twoway::ClosureCell& c, const twoway::SpliceLimits& limits) {
  // Loss is checked first, against the connector or splice limit: 0.150 dB on a 0.100 dB splice
  // limit gives "0.050 dB loss". Reflectance -35 on a -40 limit gives "5.000 dB reflectance". A
  // cell over neither limit gets the dash.
  const double maxLoss = c.connector ? limits.maxConnectorLossDb : limits.maxSpliceLossDb;
  if (c.lossDb && *c.lossDb > maxLoss) return decibels(*c.lossDb - maxLoss) + " dB loss";
  if (c.reflectanceDb && *c.reflectanceDb > limits.maxReflectanceDb)
    return decibels(*c.reflectanceDb - limits.maxReflectanceDb) + " dB reflectance";
  return std::string(noValue);
}

// A bend's two losses, for the tables that show a place measured at two
// wavelengths; empty for any other place.
std::string bendNote(const twoway::ClosureCell& c) {
  // Starts with a space, so it is appended directly to other text.
  if (!c.bend) return {};
  return " <span class=\"fail\">bend</span> (" + decibels(c.shorterLossDb) + " dB at " +
         std::to_string(c.shorterNm) + " nm)";
}

std::string redoTable(const twoway::SpliceReport& report, std::span<const AcceptanceFibre> fibres,
                      const twoway::SpliceLimits& limits) {
  std::string rows;
  // One row per failing cell, in fibre order then closure order; "from B" needs the link's length
  // and is the dash without a link.
  for (std::size_t f = 0; f < report.fibres.size() && f < fibres.size(); ++f) {
    const std::vector<twoway::ClosureCell>& cells = report.fibres[f].cells;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const twoway::ClosureCell& c = cells[k];
      if (c.verdict != Verdict::fail) continue;
      rows += "<tr>" + cell(escapeHtml(fibres[f].fibre)) + numberCell(std::to_string(k + 1)) +
              numberCell(metres(c.distanceM)) +
              numberCell(metres(fibres[f].link == nullptr
                                    ? std::nullopt
                                    : std::optional(fibres[f].link->lengthM - c.distanceM))) +
              cell(c.connector ? "connector" : "splice") + numberCell(decibels(c.lossDb)) +
              numberCell(decibels(c.reflectanceDb)) + cell(overBy(c, limits) + bendNote(c)) +
              "</tr>\n";
    }
  }
  if (rows.empty()) return "<h2>Splices to redo</h2>\n<p>None.</p>\n";
  return "<h2>Splices to redo</h2>\n<table class=\"redo\">\n" +
         headRow({"fibre", "closure", "from A (m)", "from B (m)", "type", "two-way loss (dB)",
                  "reflectance (dB)", "over the limit by"}) +
         rows + "</table>\n";
}

std::string fibreVerdict(const AcceptanceFibre& f, const twoway::FibreRow& row) {
  // Same order of precedence as countsTable's columns, so the two agree.
  if (f.unpaired) return "<span class=\"error\">unpaired</span>";
  if (!row.analysed) return "<span class=\"error\">error</span>";
  if (row.verdict == Verdict::fail) return "<span class=\"fail\">fail</span>";
  return verdictText(row.verdict);
}

std::string eventTypeText(const twoway::LinkEvent& e) {
  // Every type besides start, end and reflective is shown as a splice.
  switch (e.type) {
    case EventType::start:
      return "start";
    case EventType::end:
      return "end";
    case EventType::reflective:
      return "connector";
    default:
      return "splice";
  }
}

// The verdict of the closure an event stands for (the cell holding its
// place); an event giving way to another of its fibre in one closure, and
// the link's start and end, are not judged.
const twoway::ClosureCell* eventCell(const twoway::FibreRow& row, const twoway::LinkEvent& e) {
  // Matches by exact equality of the two distance doubles, taking the first found cell with a
  // verdict; nullptr means the event is not judged.
  for (const twoway::ClosureCell& c : row.cells)
    if (c.found && c.verdict != Verdict::absent && c.distanceM == e.distanceM) return &c;
  return nullptr;
}

std::optional<double> higherOf(const std::optional<double>& x, const std::optional<double>& y) {
  // The larger of two values, else whichever is present, else nullopt: -40 and -45 give -40.
  if (x && y) return std::max(*x, *y);
  return x ? x : y;
}

std::string eventVerdictCell(const twoway::ClosureCell* c) {
  if (c == nullptr) return verdictCell(Verdict::absent);
  // A bend's note belongs inside the same cell as its verdict, so verdictCell cannot be used for
  // it.
  if (!c->bend) return verdictCell(c->verdict);
  const std::string verdict = c->verdict == Verdict::fail ? "<span class=\"fail\">fail</span>"
                                                           : verdictText(c->verdict);
  return "<td>" + verdict + bendNote(*c) + "</td>";
}

std::string eventTable(const twoway::LinkResult& link, const twoway::FibreRow& row) {
  std::string out =
      "<table class=\"events\">\n" +
      headRow({"#", "from A (m)", "from B (m)", "type", "loss from A (dB)", "loss from B (dB)",
               "two-way loss (dB)", "reflectance (dB)", "verdict"});
  for (std::size_t n = 0; n < link.events.size(); ++n) {
    const twoway::LinkEvent& e = link.events[n];
    // "from B" is the link's length less the event's distance.
    out += "<tr>" + numberCell(std::to_string(n + 1)) + numberCell(metres(e.distanceM)) +
           numberCell(metres(link.lengthM - e.distanceM)) + cell(eventTypeText(e)) +
           numberCell(decibels(e.lossADb)) + numberCell(decibels(e.lossBDb)) +
           numberCell(decibels(e.lossDb)) +
           numberCell(decibels(higherOf(e.reflectanceA.db(), e.reflectanceB.db()))) +
           eventVerdictCell(eventCell(row, e)) + "</tr>\n";
  }
  return out + "</table>\n";
}

// The name of a file without its folders.
std::string fileName(const std::string& path) {
  // Both separators count: "C:\traces\a.sor" gives "a.sor"; a path ending in a separator gives "".
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The link's picture inline (without its own event table: the page has it),
// each event's verdict the one the page's table gives.
std::string linkPicture(const AcceptanceFibre& f, const twoway::FibreRow& row) {
  if (f.traces == nullptr || f.link == nullptr) return {};
  // One verdict per link event, in the events' order, the same ones eventTable shows.
  std::vector<Verdict> verdicts;
  for (const twoway::LinkEvent& e : f.link->events) {
    const twoway::ClosureCell* cell = eventCell(row, e);
    verdicts.push_back(cell == nullptr ? Verdict::absent : cell->verdict);
  }
  std::string svg = picture::twowayPlotSvg(*f.traces, *f.link, verdicts, fileName(f.fileA), fileName(f.fileB),
                                           picture::TwowayPlotOptions{false});
  // An HTML document holds the <svg> element alone, without the XML declaration.
  if (svg.starts_with("<?xml")) svg.erase(0, svg.find('\n') + 1);
  return "<figure class=\"link\">\n" + svg + "</figure>\n";
}

std::string atWavelength(const AcceptanceFibre& f) {
  // A wavelength of 0 adds nothing to the heading.
  return f.wavelengthNm == 0 ? std::string() : ", " + std::to_string(f.wavelengthNm) + " nm";
}

// The link's figures beside its length and loss: the optical return loss
// seen from each end, the fibre's attenuation over the link, and why the
// link's own figures fail their limits.
std::string linkFigureRows(const AcceptanceFibre& f, const twoway::FibreRow& row,
                           const twoway::SpliceLimits& limits) {
  std::string out = factRow("Optical return loss from A (dB)", decibels(f.fromA.returnLossDb)) +
                    factRow("Optical return loss from B (dB)", decibels(f.fromB.returnLossDb)) +
                    factRow("Attenuation over the link (dB/km)",
                            fixed(row.attenuationDbPerKm, "%.4f"));
  // The reason is shown only when there is a link and its own figures fail.
  if (f.link != nullptr && row.linkVerdict == Verdict::fail) {
    out += factRow("Link figures", "<span class=\"fail\">" +
                                       escapeHtml(twoway::linkFailReason(row, *f.link, limits)) +
                                       "</span>");
  }
  return out;
}

// The attenuation of each section between two of the link's events.
std::string sectionTable(const twoway::LinkResult& link) {
  // No sections, no table.
  if (link.sections.empty()) return {};
  std::string out = "<table class=\"sections\">\n" +
                    headRow({"section", "from A (m)", "to (m)", "length (m)", "from A (dB/km)",
                             "from B (dB/km)", "two-way (dB/km)"});
  for (std::size_t n = 0; n < link.sections.size(); ++n) {
    const twoway::LinkSection& s = link.sections[n];
    out += "<tr>" + numberCell(std::to_string(n + 1)) + numberCell(metres(s.fromM)) +
           numberCell(metres(s.toM)) + numberCell(metres(s.toM - s.fromM)) +
           numberCell(fixed(s.attenuationADbPerKm, "%.4f")) +
           numberCell(fixed(s.attenuationBDbPerKm, "%.4f")) +
           numberCell(fixed(s.attenuationDbPerKm, "%.4f")) + "</tr>\n";
  }
  return out + "</table>\n";
}

std::string fibreSection(const AcceptanceFibre& f, const twoway::FibreRow& row,
                         const twoway::SpliceLimits& limits) {
  std::string out = "<section class=\"fibre\">\n<h2>Fibre " + escapeHtml(f.fibre) + atWavelength(f) +
                    "</h2>\n" +
                    "<table class=\"facts\">\n" + factRow("File from A", escapeHtml(f.fileA)) +
                    factRow("File from B", escapeHtml(f.fileB)) +
                    factRow("Verdict", fibreVerdict(f, row));
  if (f.link == nullptr) {
    // Without a link the section stops after the reason, with a stock reason when none was given.
    const std::string reason = f.reason.empty() ? "the pair could not be analysed" : f.reason;
    return out + factRow("Reason", "<span class=\"error\">" + escapeHtml(reason) + "</span>") +
           "</table>\n</section>\n";
  }
  out += factRow("Length (m)", metres(f.link->lengthM)) +
         factRow("End-to-end loss, two-way (dB)", decibels(f.link->endToEndLossDb)) +
         linkFigureRows(f, row, limits) + "</table>\n";
  return out + linkPicture(f, row) + eventTable(*f.link, row) + sectionTable(*f.link) +
         "</section>\n";
}

// Every fibre in one line of the summary: its verdict, length and loss, the
// closures it fails at, or why its pair failed.
std::string fibreLine(const AcceptanceFibre& f, const twoway::FibreRow& row,
                      const twoway::SpliceLimits& limits) {
  std::string remark;
  if (f.link == nullptr) {
    remark = "<span class=\"error\">" + escapeHtml(f.reason) + "</span>";
  } else {
    // Failing closures are listed from 1, as "fails at closure 2, 5"; the link's own failure
    // follows after "; ".
    for (std::size_t k = 0; k < row.cells.size(); ++k) {
      if (row.cells[k].verdict != Verdict::fail) continue;
      remark += (remark.empty() ? "fails at closure " : ", ") + std::to_string(k + 1);
    }
    // The link's own figures over their limits (not a closure to redo).
    if (row.linkVerdict == Verdict::fail)
      remark += (remark.empty() ? "" : "; ") + escapeHtml(twoway::linkFailReason(row, *f.link, limits));
  }
  // Length and loss print as the dash without a link.
  const auto lengthM = f.link ? std::optional(f.link->lengthM) : std::nullopt;
  const auto lossDb = f.link ? f.link->endToEndLossDb : std::nullopt;
  return "<tr>" + cell(escapeHtml(f.fibre)) + cell(fibreVerdict(f, row)) +
         numberCell(metres(lengthM)) + numberCell(decibels(lossDb)) + cell(remark) + "</tr>\n";
}

std::string fibreList(const twoway::SpliceReport& report, std::span<const AcceptanceFibre> fibres) {
  std::string out = "<table class=\"fibres\">\n" +
                    headRow({"fibre", "verdict", "length (m)", "end-to-end loss (dB)", "remark"});
  for (std::size_t f = 0; f < fibres.size() && f < report.fibres.size(); ++f)
    out += fibreLine(fibres[f], report.fibres[f], report.limits);
  return out + "</table>\n";
}

// Where the crew and the customer's engineer sign the summary.
std::string signatureTable() {
  // Empty cells, sized by the style sheet to 60 mm by 12 mm.
  return "<h2>Acceptance</h2>\n<table class=\"sign\">\n" +
         headRow({"", "name", "date", "signature"}) +
         "<tr><th>Tested by</th><td></td><td></td><td></td></tr>\n"
         "<tr><th>Accepted by</th><td></td><td></td><td></td></tr>\n</table>\n";
}

// The audit's warnings of each wavelength, or that it found none.
std::string auditSection(std::span<const WavelengthReport> wavelengths) {
  std::string items;
  // Each wavelength is audited over its own fibres; the warnings are listed together.
  for (const WavelengthReport& w : wavelengths)
    for (const std::string& warning : acquisitionAudit(w.fibres))
      items += "<li>" + escapeHtml(warning) + "</li>\n";
  const std::string head = "<h2>Acquisition audit</h2>\n";
  if (items.empty())
    return head + "<p>Every trace of each cable and wavelength was measured with the same "
                  "settings; every pair with the same settings at both ends.</p>\n";
  return head + "<ul class=\"audit\">\n" + items + "</ul>\n";
}

std::string wavelengthTitle(std::uint16_t nm) {
  // A wavelength of 0 is shown as not stated.
  return nm == 0 ? std::string("Wavelength not stated") : "Wavelength " + std::to_string(nm) + " nm";
}

std::string title(std::span<const WavelengthReport> wavelengths) {
  std::set<std::string> cables;
  for (const WavelengthReport& w : wavelengths)
    for (const AcceptanceFibre& f : w.fibres) {
      // Names come from each fibre's cable and from A's header only; joined escapes them.
      cables.insert(f.cable);
      if (f.a.header && f.a.header->general) cables.insert(trimmed(f.a.header->general->cableId));
    }
  cables.erase("");
  return cables.empty() ? "Cable acceptance report" : "Cable acceptance report: " + joined(cables);
}

std::vector<AcceptanceFibre> allFibres(std::span<const WavelengthReport> wavelengths) {
  // Copies every wavelength's fibres into one list, which the acquisition table pools.
  std::vector<AcceptanceFibre> all;
  for (const WavelengthReport& w : wavelengths) all.insert(all.end(), w.fibres.begin(), w.fibres.end());
  return all;
}

// One wavelength's part of the summary: its limits, counts, fibres,
// closures and splices to redo.
std::string wavelengthSummary(const WavelengthReport& w, bool headed) {
  // A heading per wavelength only when there is more than one.
  std::string out = headed ? "<h2 class=\"wavelength\">" + wavelengthTitle(w.wavelengthNm) + "</h2>\n"
                           : std::string();
  return out + limitsTable(w.report.limits) + countsTable(w.report, w.fibres) +
         fibreList(w.report, w.fibres) + closureTable(w.report, w.fibres) +
         redoTable(w.report, w.fibres, w.report.limits);
}

}  // namespace

std::string escapeHtml(std::string_view text) { return picture::xmlText(text); }

bool isOurAcceptanceHtml(std::span<const std::uint8_t> bytes) {
  // True only when the bytes begin with acceptanceHtmlStart and end with acceptanceHtmlEnd, the
  // same strings acceptanceHtml writes first and last; even one byte after the end marker makes it
  // false.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return text.starts_with(acceptanceHtmlStart) && text.ends_with(acceptanceHtmlEnd);
}

std::string acceptanceHtml(std::span<const WavelengthReport> wavelengths) {
  // The same heading serves as the page title and the summary's h1.
  const std::string heading = title(wavelengths);
  const std::vector<AcceptanceFibre> all = allFibres(wavelengths);
  std::string out(acceptanceHtmlStart);
  out += "<title>" + heading + "</title>\n" + std::string(styleSheet) + "</head>\n<body>\n";
  out += "<section class=\"summary\">\n<h1>" + heading + "</h1>\n" + acquisitionTable(all) +
         auditSection(wavelengths);
  for (const WavelengthReport& w : wavelengths) out += wavelengthSummary(w, wavelengths.size() > 1);
  out += signatureTable() + "</section>\n";
  // Each fibre section starts a new printed page through the section.fibre rule of the style
  // sheet.
  for (const WavelengthReport& w : wavelengths)
    for (std::size_t f = 0; f < w.fibres.size() && f < w.report.fibres.size(); ++f)
      out += fibreSection(w.fibres[f], w.report.fibres[f], w.report.limits);
  out += "</body>\n";
  out += acceptanceHtmlEnd;
  return out;
}

}  // namespace sift
