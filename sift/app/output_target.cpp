/*
 * Decides whether each option may write its target file. A target must end in its kind's suffix
 * (ASCII case ignored) and have a stem before it. It must not be one of the inputs. If it already
 * exists and reads without failure, the kind's writtenByUs check must recognise its contents.
 * planPlots turns --plot's argument into one target per input and refuses two inputs whose picture
 * names differ only in case. It then checks every target with refuseOutputTarget and stops at the
 * first refusal.
 */
#include "sift/app/output_target.h"

#include <algorithm>
#include <map>

#include "runtime/file_io.h"
#include "runtime/file_list.h"
#include "sift/app/inputs.h"
#include "sift/output/acceptance_html.h"
#include "sift/output/splice_csv.h"

namespace sift {

namespace {

// How every picture of --plot begins and ends (sift/output/plot_svg.cpp).
constexpr std::string_view pictureStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" ";
constexpr std::string_view pictureEnd = "</svg>\n";
// How every trace table of --trace begins (sift/output/trace_export.cpp):
// "distance_<unit>", the separator, "level_db".
constexpr std::string_view tableStart = "distance_";
// The newline is part of the column name because the header sliced by isOurTraceTable keeps its
// line end.
constexpr std::string_view tableLevelColumn = "level_db\n";

// Only A–Z change, so suffixes and plot names compare other bytes, non-ASCII included, exactly.
char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

bool endsWithSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// The last path component.
std::string_view baseName(std::string_view path) {
  // Both separators count; a path ending in one yields an empty name.
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// DIR/NAME.svg for the input NAME.sor (NAME.xyz.svg for any other name).
std::string pictureIn(const std::string& folder, std::string_view input) {
  std::string_view name = baseName(input);
  // For example, "runs\A.SOR" in folder "out" becomes "out/A.svg", while "notes.txt" becomes
  // "out/notes.txt.svg".
  if (endsWithIgnoringCase(name, sorSuffix)) name.remove_suffix(sorSuffix.size());
  std::string target = folder;
  // An existing folder given without a trailing separator still gets one before the name.
  if (!endsWithSeparator(target)) target += '/';
  return target.append(name).append(plotOutput.suffix);
}

std::string refusal(const OutputKind& kind, const std::string& path, std::string_view reason) {
  return std::string(kind.option) + " " + runtime::printablePath(path) + ": " +
         std::string(reason) + "; nothing written";
}

}  // namespace

bool isOurPicture(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return text.starts_with(pictureStart) && text.ends_with(pictureEnd);
}

bool isOurTraceTable(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Without a newline, find gives npos and npos + 1 wraps to 0, so the header is empty and the
  // test fails.
  const std::string_view header = text.substr(0, text.find('\n') + 1);
  return header.starts_with(tableStart) && header.ends_with(tableLevelColumn);
}

bool isOurSpliceReport(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The newline is excluded here; a text without one is wholly the header.
  const std::string_view header = text.substr(0, text.find('\n'));
  if (header.starts_with(cableReportStart)) return true;
  // After starts_with and inequality the header is longer than the prefix, so the indexed
  // character exists; a comma must follow, so a longer first column name is rejected.
  return header == spliceReportStart ||
         (header.starts_with(spliceReportStart) && header[spliceReportStart.size()] == ',');
}

bool isOurAcceptanceReport(std::span<const std::uint8_t> bytes) {
  return isOurAcceptanceHtml(bytes);
}

const OutputKind& reportOutputFor(const std::string& path) {
  // Only a .html name selects the acceptance report; every other name, .csv or not, maps to the
  // splice report.
  return endsWithIgnoringCase(baseName(path), acceptanceHtmlOutput.suffix) ? acceptanceHtmlOutput
                                                                           : spliceReportOutput;
}

std::string refuseOutputTarget(const OutputKind& kind, const std::string& path,
                               std::span<const std::string> inputs) {
  // A bare suffix such as ".svg" is refused because it has no stem.
  if (!endsWithIgnoringCase(baseName(path), kind.suffix) || baseName(path) == kind.suffix) {
    return refusal(kind, path, "give a name ending in " + std::string(kind.suffix));
  }
  for (const std::string& input : inputs) {
    // An identical spelling is refused outright; otherwise runtime::sameFile decides for differing
    // spellings.
    if (input == path || runtime::sameFile(input, path)) {
      return refusal(kind, path, "that is an input file");
    }
  }
  const runtime::InputFile existing = runtime::readInputFile(path);
  // Any read failure lets the path through; only a readable file its kind does not recognise is
  // refused.
  if (existing.failure == runtime::ReadFailure::none && !kind.writtenByUs(existing.bytes)) {
    return refusal(kind, path, "an existing file that tracesift did not write");
  }
  return {};
}

std::string refuseReportTarget(const std::string& path, std::span<const std::string> inputs) {
  const std::string_view name = baseName(path);
  for (const OutputKind* kind : {&acceptanceHtmlOutput, &spliceReportOutput}) {
    // A bare ".csv" or ".html" matches no kind here and falls through to the combined refusal.
    if (endsWithIgnoringCase(name, kind->suffix) && name != kind->suffix)
      return refuseOutputTarget(*kind, path, inputs);
  }
  return refusal(spliceReportOutput, path, "give a name ending in .csv or .html");
}

PlotPlan planPlots(const std::string& plotPath, std::span<const std::string> inputs) {
  PlotPlan plan;
  const bool folderExists = runtime::isFolder(plotPath);
  // Folder mode applies to an existing folder or a trailing separator; otherwise the path is one
  // file, allowed for at most one input.
  if (!folderExists && !endsWithSeparator(plotPath)) {
    if (inputs.size() > 1) {
      plan.error = "--plot with several files needs a folder (--plot DIR/)";
      return plan;
    }
    plan.targets.push_back(plotPath);
  } else {
    // The folder is only recorded here; the checks below run before anything is created.
    if (!folderExists) plan.folderToCreate = plotPath;
    std::map<std::string, std::string_view> drawnFrom;
    for (const std::string& input : inputs) {
      std::string target = pictureIn(plotPath, input);
      // Names differing in case only are the same file on some systems.
      std::string key = target;
      std::transform(key.begin(), key.end(), key.begin(), lowerAscii);
      // The map keeps the first input for each lowered name, so the error names both inputs.
      const auto [at, added] = drawnFrom.emplace(std::move(key), input);
      if (!added) {
        plan.error = refusal(plotOutput, target,
                             runtime::printablePath(at->second) + " and " +
                                 runtime::printablePath(input) + " would both be drawn there");
        return plan;
      }
      plan.targets.push_back(std::move(target));
    }
  }
  // Targets are checked only after the collision test; on refusal the filled targets stay in the
  // plan alongside the error.
  for (const std::string& target : plan.targets) {
    plan.error = refuseOutputTarget(plotOutput, target, inputs);
    if (!plan.error.empty()) return plan;
  }
  return plan;
}

}  // namespace sift
