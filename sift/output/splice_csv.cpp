#include "sift/output/splice_csv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "sift/output/csv_fields.h"

namespace sift {

namespace {

using twoway::Verdict;

// The columns of one closure: distance, type, loss, reflectance, result.
constexpr std::size_t closureColumns = 5;

using csv::decibels;
using csv::metres;
using csv::quoted;

std::string verdictText(Verdict v) { return std::string(twoway::verdictName(v)); }

std::string kindName(bool connector) { return connector ? "connector" : "splice"; }

void appendRow(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += fields[i];
  }
  out += '\n';
}

std::vector<std::string> headerRow(std::size_t closures) {
  std::vector<std::string> row = {std::string(spliceReportStart), "reason"};
  for (std::size_t k = 1; k <= closures; ++k) {
    for (const char* name : {"distance_m", "type", "loss_db", "reflectance_db", "result"}) {
      std::string column = "c";
      column.append(std::to_string(k)).append("_").append(name);
      row.push_back(std::move(column));
    }
  }
  return row;
}

std::vector<std::string> fibreRow(const ReportFibre& fibre, const twoway::FibreRow& row) {
  std::vector<std::string> out = {quoted(fibre.fibre), quoted(fibre.fileA), quoted(fibre.fileB)};
  if (fibre.link == nullptr || !row.analysed) {
    out.insert(out.end(), {"", "", fibre.unpaired ? "unpaired" : "error", quoted(fibre.reason)});
  } else {
    out.insert(out.end(), {metres(fibre.link->lengthM), decibels(fibre.link->endToEndLossDb),
                           verdictText(row.verdict), quoted(fibre.reason)});
  }
  for (const twoway::ClosureCell& cell : row.cells) {
    if (cell.verdict == Verdict::absent) {
      out.insert(out.end(), closureColumns, "");
      continue;
    }
    const std::string kind = cell.found ? kindName(cell.connector) : "none";
    out.insert(out.end(), {metres(cell.distanceM), kind, decibels(cell.lossDb),
                           decibels(cell.reflectanceDb), verdictText(cell.verdict)});
  }
  return out;
}

// The fibres' mean length and end-to-end loss, and the highest such loss.
struct CableFigures {
  std::optional<double> meanLengthM;
  std::optional<double> meanLossDb;
  std::optional<double> worstLossDb;
};

CableFigures cableFigures(std::span<const ReportFibre> fibres) {
  CableFigures figures;
  double lengthSum = 0.0;
  double lossSum = 0.0;
  std::size_t links = 0;
  std::size_t losses = 0;
  for (const ReportFibre& f : fibres) {
    if (f.link == nullptr) continue;
    lengthSum += f.link->lengthM;
    ++links;
    if (!f.link->endToEndLossDb) continue;
    lossSum += *f.link->endToEndLossDb;
    ++losses;
    figures.worstLossDb = std::max(figures.worstLossDb.value_or(-INFINITY), *f.link->endToEndLossDb);
  }
  if (links > 0) figures.meanLengthM = lengthSum / static_cast<double>(links);
  if (losses > 0) figures.meanLossDb = lossSum / static_cast<double>(losses);
  return figures;
}

std::vector<std::string> meanRow(const twoway::SpliceReport& report, const CableFigures& cable) {
  std::vector<std::string> out = {"mean", "", "", metres(cable.meanLengthM),
                                  decibels(cable.meanLossDb), "", ""};
  for (const twoway::Closure& c : report.closures) {
    out.insert(out.end(), {metres(c.distanceM), kindName(c.connector), decibels(c.meanLossDb),
                           decibels(c.meanReflectanceDb), std::to_string(c.failed)});
  }
  return out;
}

std::vector<std::string> worstRow(const twoway::SpliceReport& report, const CableFigures& cable,
                                  std::span<const ReportFibre> fibres) {
  std::vector<std::string> out = {"worst", "", "", "", decibels(cable.worstLossDb), "", ""};
  for (const twoway::Closure& c : report.closures) {
    const std::string worst = c.worstFibre ? quoted(fibres[*c.worstFibre].fibre) : std::string();
    out.insert(out.end(), {"", kindName(c.connector), decibels(c.worstLossDb),
                           decibels(c.worstReflectanceDb), worst});
  }
  return out;
}

}  // namespace

std::string spliceReportCsv(const twoway::SpliceReport& report,
                            std::span<const ReportFibre> fibres) {
  std::string out;
  appendRow(out, headerRow(report.closures.size()));
  for (std::size_t f = 0; f < fibres.size() && f < report.fibres.size(); ++f)
    appendRow(out, fibreRow(fibres[f], report.fibres[f]));
  const CableFigures cable = cableFigures(fibres);
  appendRow(out, meanRow(report, cable));
  appendRow(out, worstRow(report, cable, fibres));
  return out;
}

}  // namespace sift
