// The cable report's fibres as both report outputs (the CSV table and the
// HTML acceptance report) take them: each fibre's pair, its link when both
// files were analysed, what each file tells of its acquisition, grouped by
// wavelength with the splice report of each wavelength.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/sor/sor_header.h"
#include "sift/picture/twoway_plot.h"
#include "sift/trace/trace.h"
#include "sift/twoway/splice_report.h"

namespace sift {

// What one file of a pair tells of its acquisition (none where unread).
struct AcquisitionFacts {
  std::optional<formats::SorHeader> header;
  std::optional<TraceInfo> trace;
  std::optional<std::uint16_t> averagingTime;  // FxdParams, as stored (seconds)
  std::optional<double> rangeM;           // acquisition range as fibre length
};

// One direction's own figures of the whole fibre, from its trace alone.
struct DirectionFigures {
  std::optional<double> endToEndLossDb;  // positive for a loss
  std::optional<double> returnLossDb;    // optical return loss seen from that end
};

struct ReportFibre {
  std::string fibre;  // the name the report gives it
  std::string fileA;
  std::string fileB;
  const twoway::LinkResult* link = nullptr;  // null: its pair failed or it has none
  std::string reason;     // why the link is null; else its warnings
  bool unpaired = false;  // a file without a file of the other end (one of the names empty)
  AcquisitionFacts a;
  AcquisitionFacts b;
  std::string cable;              // A's header cable id (trimmed), else B's; may be empty
  std::uint16_t wavelengthNm = 0;  // nominal; 0 when no header says it
  DirectionFigures fromA;
  DirectionFigures fromB;
  // Both traces as the link's picture draws them (null: no picture).
  const picture::TwowayTraces* traces = nullptr;
};

// The fibres of one wavelength and their splice report (the same order).
struct WavelengthReport {
  std::uint16_t wavelengthNm = 0;
  twoway::SpliceReport report;
  std::vector<ReportFibre> fibres;
};

}  // namespace sift
