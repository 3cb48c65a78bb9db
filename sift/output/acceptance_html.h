// The cable's acceptance report as one self-contained HTML document, for the
// customer's engineer to read and sign: a summary (the acquisition facts the
// files' headers carry, the limits applied, the fibres' counts, the closures
// and the splices to redo), then one section per fibre (printed on a page of
// its own) with the link's picture (both traces in A's frame, the events
// numbered, the failing ones marked; inline SVG) above its event table in
// both directions' terms.
//
// The document holds its CSS inline, no script and nothing it fetches, so any
// browser shows and prints it alone. Every text taken from a file (header
// fields, file names, fibre names) is escaped and shows as text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/sor/sor_header.h"
#include "sift/picture/twoway_plot.h"
#include "sift/trace/trace.h"
#include "sift/twoway/splice_report.h"

namespace sift {

// How every acceptance report begins and ends; a file both begin and end
// with was written by us.
inline constexpr std::string_view acceptanceHtmlStart =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"generator\" content=\"tracesift acceptance report\">\n";
inline constexpr std::string_view acceptanceHtmlEnd = "</html>\n";

[[nodiscard]] bool isOurAcceptanceHtml(std::span<const std::uint8_t> bytes);

// What one file of a pair tells of its acquisition (none where unread).
struct AcquisitionFacts {
  std::optional<formats::SorHeader> header;
  std::optional<TraceInfo> trace;
};

struct AcceptanceFibre {
  std::string fibre;  // the name the report gives it
  std::string fileA;
  std::string fileB;
  const twoway::LinkResult* link = nullptr;  // null: its pair failed
  std::string reason;                        // why it failed (null link)
  bool unpaired = false;                     // no file of the other end was found
  AcquisitionFacts a;
  AcquisitionFacts b;
  // Both traces as the link's picture draws them (null: no picture).
  const picture::TwowayTraces* traces = nullptr;
};

// The document; `report` built from `fibres`' links in the same order, with `limits`.
[[nodiscard]] std::string acceptanceHtml(const twoway::SpliceReport& report,
                                         std::span<const AcceptanceFibre> fibres,
                                         const twoway::SpliceLimits& limits);

// `text` with &, <, >, " and ' written as character references.
[[nodiscard]] std::string escapeHtml(std::string_view text);

}  // namespace sift
