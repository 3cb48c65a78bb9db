#include "sift/pipeline/analysis_result.h"

#include <cmath>
#include <utility>

#include "formats/sor_file.h"
#include "runtime/file_io.h"
#include "sift/adaptive/adaptive.h"
#include "sift/classic/analysis.h"
#include "sift/classic/phases.h"
#include "sift/classic/sor_reader.h"

namespace sift {

namespace {

// The last line of a message text, without its newline.
std::string lastLine(const std::string& text) {
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  const auto cut = line.rfind('\n');
  return cut == std::string::npos ? line : line.substr(cut + 1);
}

void takeOutcome(AnalysisResult& result, const runtime::RunOutcome& outcome) {
  result.status = outcome.status;
  if (outcome.status != 0) {
    result.error = lastLine(outcome.errorOutput.empty() ? outcome.output : outcome.errorOutput);
  }
}

TraceScale traceScale(const TraceInfo& t) {
  return {t.resolution, t.ior, static_cast<double>(t.pulsewidth), t.backscatter};
}

// What the adaptive detector measured itself of the link.
DetectorFigures adaptiveFigures(const AdaptiveResult& r) {
  DetectorFigures own;
  for (std::size_t k = 1; k < r.events.size(); ++k) {
    const double dbPerKm = r.events[k].sectionDbPerKm;
    own.sectionDbPerKm.push_back(std::isfinite(dbPerKm) ? std::optional(dbPerKm) : std::nullopt);
  }
  own.noiseFloorDb = r.noiseFloorDb;
  own.noiseSigmaDb = r.noiseSigmaDb;
  return own;
}

// The adaptive detector's rows and outcome for a file the shared reader read.
void analyseAdaptive(const std::string& path, std::span<const std::uint8_t> bytes,
                     AnalysisResult& result, const std::vector<float>& levels) {
  const AdaptiveLoadResult loaded = loadAdaptiveTrace(path, bytes);
  if (loaded.status != AdaptiveLoad::ok) {
    takeOutcome(result, runAdaptiveOnBytes(path, bytes));
    return;
  }
  const AdaptiveResult detected = detectAdaptive(loaded.trace);
  result.events = adaptiveEventRecords(detected);
  result.link = measureLink(levels, traceScale(*result.trace), result.events,
                            adaptiveFigures(detected));
}

// A file only the adaptive loader reads: its header values and levels come
// from that loader too.
void analyseAdaptiveOnly(const std::string& path, std::span<const std::uint8_t> bytes,
                         const AnalyseRequest& request, AnalysisResult& result) {
  const AdaptiveLoadResult loaded = loadAdaptiveTrace(path, bytes);
  if (loaded.status != AdaptiveLoad::ok) {
    takeOutcome(result, runAdaptiveOnBytes(path, bytes));
    return;
  }
  result.trace = loaded.info;
  result.levels.reserve(loaded.trace.levels.size());
  for (const double level : loaded.trace.levels) result.levels.push_back(static_cast<float>(level));
  formats::KeyEventsTable keyEvents = formats::readKeyEvents(bytes);
  result.instrumentEvents = std::move(keyEvents.events);
  result.instrumentSummary = keyEvents.summary;
  const AdaptiveResult detected = detectAdaptive(loaded.trace);
  result.events = adaptiveEventRecords(detected);
  result.link = measureLink(result.levels, traceScale(loaded.info), result.events,
                            adaptiveFigures(detected));
  if (!request.keepLevels) result.levels = {};
}

}  // namespace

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
  recycle(work);
  const runtime::InputFile input = runtime::readInputFile(path);
  if (input.failure != runtime::ReadFailure::none) {
    runtime::RunOutcome refused;
    refused.status = runtime::refusedStatus;
    refused.output = runtime::readFailureLine(path, input) + '\n';
    takeOutcome(result, refused);
    return result;
  }
  const formats::SorFile sor = formats::parseSor(input.bytes);
  result.header = formats::readSorHeader(sor);
  const LoadResult loaded = loadTrace(path, input.bytes, work.info, work.samples);
  if (loaded.status != LoadStatus::ok && request.detector == Detector::adaptive) {
    // The adaptive detector reads some files the shared reader refuses.
    analyseAdaptiveOnly(path, input.bytes, request, result);
    return result;
  }
  if (loaded.status != LoadStatus::ok) {
    takeOutcome(result, loadFailureOutcome(loaded));
    return result;
  }
  result.trace = work.info;
  if (!usableSpacing(work.info)) {
    result.status = runtime::refusedStatus;
    result.error = spacingRefusal(path);
    return result;
  }
  // The levels as read: the classic analysis conditions its samples in place.
  result.levels = work.samples;
  formats::KeyEventsTable keyEvents = formats::readKeyEvents(sor);
  result.instrumentEvents = std::move(keyEvents.events);
  result.instrumentSummary = keyEvents.summary;
  if (request.detector == Detector::adaptive) {
    analyseAdaptive(path, input.bytes, result, result.levels);
    if (!request.keepLevels) result.levels = {};
    return result;
  }
  const auto classic = [&result](Analysis& a) {
    prepareAnalysis(a);
    runDetectionAndMeasurement(a);
    result.events = eventRecords(a);
    return std::string();
  };
  takeOutcome(result, analyseLoaded(path, work, classic));
  if (result.status != 0) result.events.clear();
  if (result.status == 0) result.link = measureLink(result.levels, traceScale(work.info), result.events);
  if (!request.keepLevels) result.levels = {};
  return result;
}

}  // namespace sift
