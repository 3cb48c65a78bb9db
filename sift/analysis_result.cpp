/*
 * Analyses one file into an AnalysisResult: its trace facts, optionally its levels, the
 * instrument's key events, and the event rows from either the adaptive or the classic detector.
 * Every failure, whether reading, loading or analysing, keeps only its status and the last line of
 * its message. A caller passes the same `work` Analysis for each file, and recycle resets it while
 * keeping its buffers.
 */
#include "sift/analysis_result.h"

#include <utility>

#include "formats/file_io.h"
#include "sift/adaptive.h"
#include "sift/analysis.h"
#include "sift/phases.h"
#include "sift/sor_reader.h"

namespace sift {

namespace {

// The last line of a message text, without its newline.
std::string lastLine(const std::string& text) {
  // Example: "a\nb\n" becomes "a\nb", is cut after the last remaining newline, and gives "b".
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  const auto cut = line.rfind('\n');
  return cut == std::string::npos ? line : line.substr(cut + 1);
}

void takeOutcome(AnalysisResult& result, const formats::RunOutcome& outcome) {
  result.status = outcome.status;
  // Standard error is preferred because loadFailureOutcome puts some reasons there and leaves
  // standard output empty.
  if (outcome.status != 0) {
    result.error = lastLine(outcome.errorOutput.empty() ? outcome.output : outcome.errorOutput);
  }
}

// The adaptive detector's rows and outcome for a file the shared reader read.
void analyseAdaptive(const std::string& path, std::span<const std::uint8_t> bytes,
                     AnalysisResult& result) {
  const AdaptiveLoadResult loaded = loadAdaptiveTrace(path, bytes);
  // Running the adaptive command on a failed load serves only to get its status and message; no
  // rows are kept.
  if (loaded.status != AdaptiveLoad::ok) {
    takeOutcome(result, runAdaptiveOnBytes(path, bytes));
    return;
  }
  result.events = adaptiveEventRecords(detectAdaptive(loaded.trace));
}

}  // namespace

// Resets every field to a default Analysis but keeps the capacity of the three float buffers. They
// are cleared and swapped into `fresh` before it replaces `a`.
void recycle(Analysis& a) {
  Analysis fresh;
  const auto keep = [](std::vector<float>& from, std::vector<float>& to) {
    from.clear();
    to.swap(from);
  };
  keep(a.samples, fresh.samples);
  keep(a.slopeTrace, fresh.slopeTrace);
  keep(a.slopeMagnitude, fresh.slopeMagnitude);
  a = std::move(fresh);
}

AnalysisResult analyseFile(const std::string& path, const AnalyseRequest& request, Analysis& work) {
  AnalysisResult result;
  result.file = path;
  result.detector = request.detector;
  // Recycling before reading means a failed read leaves no state from the previous file in `work`.
  recycle(work);
  const formats::InputFile input = formats::readInputFile(path);
  if (input.failure != formats::ReadFailure::none) {
    formats::RunOutcome refused;
    refused.status = formats::refusedStatus;
    refused.output = formats::readFailureLine(path, input) + '\n';
    takeOutcome(result, refused);
    return result;
  }
  const LoadResult loaded = loadTrace(path, input.bytes, work.info, work.samples);
  if (loaded.status != LoadStatus::ok) {
    takeOutcome(result, loadFailureOutcome(loaded));
    return result;
  }
  // Trace facts and key events are filled in before the detector is chosen, so both detectors
  // report them.
  result.trace = work.info;
  if (request.keepLevels) result.levels = work.samples;
  result.instrumentEvents = readKeyEvents(input.bytes).events;
  if (request.detector == Detector::adaptive) {
    analyseAdaptive(path, input.bytes, result);
    return result;
  }
  // The rows go straight into `result`. The empty report string leaves only the diagnostics in the
  // outcome's output.
  const auto classic = [&result](Analysis& a) {
    prepareAnalysis(a);
    runDetectionAndMeasurement(a);
    result.events = eventRecords(a);
    return std::string();
  };
  takeOutcome(result, analyseLoaded(path, work, classic));
  // A failed classic run keeps no event rows.
  if (result.status != 0) result.events.clear();
  return result;
}

}  // namespace sift
