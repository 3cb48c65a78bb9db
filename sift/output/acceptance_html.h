// The cable's acceptance report as one self-contained HTML document, for the
// customer's engineer to read and sign: a summary (the acquisition facts the
// files' headers carry, the limits applied, the fibres' counts, the closures
// and the splices to redo), then one section per fibre (printed on a page of
// its own) with the link's picture (both traces in A's frame, the events
// numbered, the failing ones marked; inline SVG) above its event table in
// both directions' terms. Several wavelengths of one cable: one part of the
// summary and one run of fibre sections per wavelength.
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

#include "sift/output/cable_report.h"

namespace sift {

// How every acceptance report begins and ends; a file both begin and end
// with was written by us.
inline constexpr std::string_view acceptanceHtmlStart =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"generator\" content=\"tracesift acceptance report\">\n";
inline constexpr std::string_view acceptanceHtmlEnd = "</html>\n";

[[nodiscard]] bool isOurAcceptanceHtml(std::span<const std::uint8_t> bytes);

// A fibre of the report as the acceptance report shows it.
using AcceptanceFibre = ReportFibre;

// The document: the fibres of each wavelength (in order) with the splice
// report built from their links (which holds the limits it judged with).
[[nodiscard]] std::string acceptanceHtml(std::span<const WavelengthReport> wavelengths);

// `text` as HTML text or a double-quoted attribute value: &, <, > and "
// written as character references, bytes that are not valid UTF-8 or not
// allowed in a document written as '?' (the pictures' rule, so the report and
// its inline pictures show a file's text alike).
[[nodiscard]] std::string escapeHtml(std::string_view text);

}  // namespace sift
