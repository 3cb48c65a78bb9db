#include "sift/pipeline/analysis_result.h"

#include <cmath>
#include <new>
#include <utility>

#include "formats/sor/sor_header.h"
#include "runtime/file_io.h"
#include "sift/adaptive/adaptive.h"
#include "sift/classic/analysis.h"
#include "sift/classic/report_text.h"
#include "sift/trace/sor_reader.h"

namespace sift {

namespace {

constexpr int failureStatus = 1;
constexpr int tooManyPointsStatus = 6;
constexpr std::string_view analysisFailedLine = "File problem  . Aborting...";
constexpr std::string_view outOfMemoryLine = "out of memory";

[[nodiscard]] constexpr int statusOf(Failure failure) {
  switch (failure) {
    case Failure::none:
      return 0;
    case Failure::tooShort:
    case Failure::analysisFailed:
      return failureStatus;
    case Failure::tooManyPoints:
      return tooManyPointsStatus;
    case Failure::unreadable:
    case Failure::refused:
    case Failure::outOfMemory:
      break;
  }
  return runtime::refusedStatus;
}

// Marks `result` failed with `line` as its message; no rows stay.
void fail(AnalysisResult& result, Failure failure, std::string line) {
  result.failure = failure;
  result.status = statusOf(failure);
  result.error = std::move(line);
  result.events.clear();
}

void failLoad(AnalysisResult& result, const LoadResult& loaded) {
  fail(result,
       loaded.status == LoadStatus::tooManyPoints ? Failure::tooManyPoints : Failure::refused,
       loaded.message);
}

std::string tooShortLine(std::string_view name, std::size_t samples) {
  return loadFailureLine(name, {LoadFailureKind::tooShort, static_cast<std::int64_t>(samples)});
}

TraceScale traceScale(const TraceInfo& t) {
  return {t.resolution, t.ior, static_cast<double>(t.pulsewidth), t.backscatter};
}

// What the adaptive detector measured itself of the link.
DetectorFigures adaptiveFigures(const AdaptiveResult& r) {
  DetectorFigures own;
  own.sectionsMeasured = true;
  for (std::size_t k = 1; k < r.events.size(); ++k) {
    const double dbPerKm = r.events[k].sectionDbPerKm;
    own.sectionDbPerKm.push_back(std::isfinite(dbPerKm) ? std::optional(dbPerKm) : std::nullopt);
  }
  own.noiseFloorDb = r.noiseFloorDb;
  own.noiseSigmaDb = r.noiseSigmaDb;
  return own;
}

void takeKeyEvents(const formats::SorFile& file, AnalysisResult& result) {
  formats::KeyEventsTable keyEvents = formats::readKeyEvents(file);
  result.instrumentEvents = std::move(keyEvents.events);
  result.instrumentSummary = keyEvents.summary;
}

// The levels the opt-in outputs measure and show: the trace as stored (dB
// below its highest sample), not clipped at the classic reader's floor.
std::vector<float> storedLevels(const AdaptiveTrace& trace) {
  std::vector<float> levels;
  levels.reserve(trace.levels.size());
  for (const double level : trace.levels) levels.push_back(static_cast<float>(level));
  return levels;
}

// The adaptive detector's rows. It takes its trace from the shared reader's
// load; a file that reader refused may still be read by its Map, and then the
// header values come from that read. `levels` are the levels as stored, kept
// only where the link figures or the caller want them.
void analyseAdaptive(std::string_view name, const formats::SorFile& file, const LoadResult& loaded,
                     const AnalyseRequest& request, Analysis& work, std::vector<float>& levels,
                     AnalysisResult& result) {
  const AdaptiveLoadResult trace = adaptiveTraceOf(name, file, loaded, work.info);
  if (trace.status == AdaptiveLoad::refused || trace.status == AdaptiveLoad::tooManyPoints) {
    failLoad(result, loaded);
    return;
  }
  if (request.keepLevels || !request.plainReport) levels = storedLevels(trace.trace);
  if (loaded.status != LoadStatus::ok && trace.status == AdaptiveLoad::ok) {
    result.trace = trace.info;
    takeKeyEvents(file, result);
  }
  switch (trace.status) {
    case AdaptiveLoad::ok:
      break;
    case AdaptiveLoad::badSpacing:
      fail(result, Failure::refused, trace.message);
      return;
    default:
      fail(result, Failure::tooShort, trace.message);
      return;
  }
  const AdaptiveResult detected = detectAdaptive(trace.trace);
  result.events = adaptiveEventRecords(detected);
  if (!request.plainReport) {
    result.link = measureLink(levels, traceScale(trace.info), result.events,
                              adaptiveFigures(detected));
  }
}

// The classic analysis of a trace the shared reader loaded into `work`. The
// opt-in outputs measure and show the levels as stored, read again past the
// classic reader's floor.
void analyseClassicTrace(std::string_view name, const formats::SorFile& file,
                         const LoadResult& loaded, const AnalyseRequest& request, Analysis& work,
                         std::vector<float>& levels, AnalysisResult& result) {
  if (request.keepLevels || !request.plainReport) {
    levels = storedLevels(adaptiveTraceOf(name, file, loaded, work.info).trace);
  }
  if (!request.plainReport && !usableSpacing(work.info)) {
    fail(result, Failure::refused, loadFailureLine(name, {LoadFailureKind::badSpacing}));
    return;
  }
  analyseClassic(name, work, analyseTrace, result);
  result.levelShiftDb = work.levelShiftDb;
  if (result.failure == Failure::none && !request.plainReport) {
    result.link = measureLink(levels, traceScale(work.info), result.events);
  }
}

// Everything after the parse. Throws only where the classic analysis' own
// handler does not reach (memory, the adaptive detector).
void analyseParsed(std::string_view name, const formats::SorFile& file,
                   const AnalyseRequest& request, Analysis& work, AnalysisResult& result) {
  recycle(work);
  if (!request.plainReport) result.header = formats::readSorHeader(file);
  const LoadResult loaded = loadTrace(name, file, work.info, work.samples);
  if (loaded.status == LoadStatus::ok) {
    result.trace = work.info;
    takeKeyEvents(file, result);
  }
  std::vector<float> levels;
  if (request.detector == Detector::adaptive) {
    analyseAdaptive(name, file, loaded, request, work, levels, result);
  } else if (loaded.status != LoadStatus::ok) {
    failLoad(result, loaded);
  } else {
    analyseClassicTrace(name, file, loaded, request, work, levels, result);
  }
  // A trace whose samples cannot be placed is refused with no levels.
  if (request.keepLevels && result.failure != Failure::refused) result.levels = std::move(levels);
}

AnalysisResult startResult(std::string_view name, const AnalyseRequest& request) {
  AnalysisResult result;
  result.file = std::string(name);
  result.detector = request.detector;
  return result;
}

// Runs `steps` into a fresh record. A failure outside the classic analysis'
// own handler fails the record too: memory running out as the plain run
// reports it, anything else as a failed analysis.
template <class Steps>
AnalysisResult resultOf(std::string_view name, const AnalyseRequest& request, const Steps& steps) {
  AnalysisResult result = startResult(name, request);
  try {
    steps(result);
  } catch (const std::bad_alloc&) {
    result.levels = {};
    result.instrumentEvents = {};
    fail(result, Failure::outOfMemory, std::string(outOfMemoryLine));
  } catch (...) {
    fail(result, Failure::analysisFailed, std::string(analysisFailedLine));
  }
  return result;
}

}  // namespace

// The bulk arrays of one analysis per byte of its file: the file itself and
// the samples, a 4-byte float for each 2-byte point; with the adaptive
// detector its arrays too, announced with the file (announced only once the
// levels are read, the stretch the file starts would already hold small
// pages: a trace of 30000 points took 470 page faults instead of one).
constexpr std::size_t fileBytesPerPoint = 2;
constexpr std::size_t classicBulkBytesPerFileByte = 1 + sizeof(float) / fileBytesPerPoint;

std::size_t bulkBytesPerFileByte(const AnalyseRequest& request) {
  // The opt-in outputs read the levels as stored through the adaptive reader
  // whichever detector runs.
  const bool adaptiveRead = request.detector == Detector::adaptive || !request.plainReport;
  return classicBulkBytesPerFileByte +
         (adaptiveRead ? adaptiveBulkBytesPerSample / fileBytesPerPoint : 0);
}

void recycle(Analysis& a) { a = Analysis{}; }

void analyseClassic(std::string_view name, Analysis& a, const ClassicSteps& steps,
                    AnalysisResult& result) {
  if (a.samples.size() < static_cast<std::size_t>(minimumSamples)) {
    fail(result, Failure::tooShort, tooShortLine(name, a.samples.size()));
    return;
  }
  try {
    result.events = steps(a);
    result.diagnostics = a.diagnostics;
  } catch (...) {
    // Whatever the analysis printed before the failure stays printed.
    result.diagnostics = a.diagnostics;
    fail(result, Failure::analysisFailed, std::string(analysisFailedLine));
  }
}

AnalysisResult analyse(std::string_view name, const formats::SorFile& file,
                       const AnalyseRequest& request, Analysis& work) {
  return resultOf(name, request, [&](AnalysisResult& result) {
    analyseParsed(name, file, request, work, result);
  });
}

AnalysisResult analyse(std::string_view name, std::span<const std::uint8_t> bytes,
                       const AnalyseRequest& request, Analysis& work) {
  return resultOf(name, request, [&](AnalysisResult& result) {
    analyseParsed(name, formats::parseSor(bytes), request, work, result);
  });
}

AnalysisResult analyse(std::string_view name, std::span<const std::uint8_t> bytes,
                       const AnalyseRequest& request) {
  Analysis work;
  return analyse(name, bytes, request, work);
}

AnalysisResult analyseFile(const std::string& path, const AnalyseRequest& request, Analysis& work) {
  // The previous trace's samples go first, so that the file and the new
  // samples take the same bulk memory again.
  recycle(work);
  runtime::BulkInputFile input;
  AnalysisResult unread = resultOf(path, request, [&](AnalysisResult& result) {
    input = runtime::readBulkInputFile(path, bulkBytesPerFileByte(request));
    if (input.failure != runtime::ReadFailure::none) {
      fail(result, Failure::unreadable,
           loadFailureLine(path, readLoadFailure(input.failure, input.sizeFound)));
    }
  });
  if (unread.failure != Failure::none) return unread;
  return analyse(path, input.bytes, request, work);
}

runtime::RunOutcome plainRunOutcome(const AnalysisResult& result) {
  runtime::RunOutcome outcome;
  outcome.status = result.status;
  switch (result.failure) {
    case Failure::none:
      outcome.output = result.diagnostics + reportText(result.events);
      break;
    case Failure::tooManyPoints:
      outcome.errorOutput = result.error + '\n';
      break;
    case Failure::analysisFailed:
      // Whatever the analysis printed before the failure stays printed.
      outcome.output = result.diagnostics + result.error + '\n';
      break;
    case Failure::unreadable:
    case Failure::refused:
    case Failure::tooShort:
    case Failure::outOfMemory:
      outcome.output = result.error + '\n';
      break;
  }
  return outcome;
}

runtime::RunOutcome runOnBytes(std::string_view name, std::span<const std::uint8_t> file,
                               Detector detector) {
  AnalyseRequest request;
  request.detector = detector;
  request.plainReport = true;
  return plainRunOutcome(analyse(name, file, request));
}

runtime::RunOutcome runAdaptiveFile(const std::string& path) {
  Analysis work;
  AnalyseRequest request;
  request.detector = Detector::adaptive;
  request.plainReport = true;
  return plainRunOutcome(analyseFile(path, request, work));
}

}  // namespace sift
