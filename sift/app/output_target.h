// Files that options write: checked before anything is read or written, so
// that no option ever destroys an input or a file it did not make.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sift {

// What an option writes: its name, the suffix its files must carry (ASCII
// letters in any case) and how to recognise a file it wrote before (which it
// may replace).
struct OutputKind {
  std::string_view option;  // "--plot"
  std::string_view suffix;  // ".svg"
  bool (*writtenByUs)(std::span<const std::uint8_t> bytes);
};

// The refusal line for writing `path`, empty when it may be written: a name
// without the kind's suffix, one of the `inputs` (by name or as the same
// file), or an existing file that is no file of this kind written by us.
[[nodiscard]] std::string refuseOutputTarget(const OutputKind& kind, const std::string& path,
                                             std::span<const std::string> inputs);

// Whether `bytes` are a picture drawn by tracesift's --plot.
[[nodiscard]] bool isOurPicture(std::span<const std::uint8_t> bytes);

inline constexpr OutputKind plotOutput{"--plot", ".svg", isOurPicture};

// Whether `bytes` are a trace table written by tracesift's --trace.
[[nodiscard]] bool isOurTraceTable(std::span<const std::uint8_t> bytes);

inline constexpr OutputKind traceCsvOutput{"--trace", ".csv", isOurTraceTable};
inline constexpr OutputKind traceTsvOutput{"--trace", ".tsv", isOurTraceTable};

// Whether `bytes` are a splice report written by tracesift's --report.
[[nodiscard]] bool isOurSpliceReport(std::span<const std::uint8_t> bytes);

inline constexpr OutputKind spliceReportOutput{"--report", ".csv", isOurSpliceReport};

// Whether `bytes` are an acceptance report written by tracesift's --report.
[[nodiscard]] bool isOurAcceptanceReport(std::span<const std::uint8_t> bytes);

inline constexpr OutputKind acceptanceHtmlOutput{"--report", ".html", isOurAcceptanceReport};

// What --report writes to `path`: the acceptance report for a name ending in
// .html, else the splice report.
[[nodiscard]] const OutputKind& reportOutputFor(const std::string& path);

// The refusal line for --report's target, as refuseOutputTarget's for its
// kind; a name ending in neither .csv nor .html is refused naming both.
[[nodiscard]] std::string refuseReportTarget(const std::string& path,
                                             std::span<const std::string> inputs);

// Where --plot draws each input: one file, or with a folder (an existing one,
// or a name ending in "/") DIR/NAME.svg for each input NAME.sor.
struct PlotPlan {
  std::vector<std::string> targets;  // one per input, in input order
  std::string folderToCreate;        // not empty: made before the first picture
  std::string error;                 // not empty: the refusal line
};

[[nodiscard]] PlotPlan planPlots(const std::string& plotPath,
                                 std::span<const std::string> inputs);

}  // namespace sift
