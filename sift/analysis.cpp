/*
 * Loads one SOR trace, from a path or from bytes already read, into an Analysis, then runs a fixed
 * sequence of detection and measurement phases on it and prints the event report. Any failure is
 * turned into a RunOutcome with a status and message: a failed load, a trace below minimumSamples,
 * or an exception thrown by a phase. The analyseLoaded overload that takes `steps` lets callers
 * run the same guards with their own phase sequence.
 */
#include "sift/analysis.h"

#include "formats/file_io.h"
#include "formats/program_info.h"
#include "sift/options.h"
#include "sift/phases.h"
#include "sift/sor_reader.h"

namespace sift {

namespace {

constexpr int failureStatus = 1;
constexpr int tooManyPointsStatus = 6;

}  // namespace

// A refused load prints its reason on standard output with refusedStatus. Any other load status
// that is not ok ends with status 6 instead.
formats::RunOutcome loadFailureOutcome(const LoadResult& loaded) {
  formats::RunOutcome outcome;
  if (loaded.status == LoadStatus::refused) {
    outcome.status = formats::refusedStatus;
    outcome.output = loaded.message + '\n';
  } else {
    // Standard output stays empty for this ending; the reason goes to standard error.
    outcome.status = tooManyPointsStatus;
    outcome.errorOutput = loaded.message + '\n';
  }
  return outcome;
}

// The phases run in this fixed order on the one shared Analysis, each reading and writing its
// fields. analyseFile reuses this exact sequence.
void runDetectionAndMeasurement(Analysis& a) {
  findFibreEnd(a);
  findReflectiveEvents(a);
  findLaunchReflection(a);
  correctEventTail(a);
  measureReflectiveEvents(a);
  findNonReflectiveEvents(a);
  collectEventMeasures(a);
  fitEventLosses(a);
}

std::string analyseTrace(Analysis& a) {
  prepareAnalysis(a);
  runDetectionAndMeasurement(a);
  return printEventReport(a);
}

// Catches every exception thrown by `steps`. Diagnostics collected before the throw are kept ahead
// of the abort line, and the status becomes 1.
formats::RunOutcome runGuarded(Analysis& a, const std::function<std::string(Analysis&)>& steps) {
  formats::RunOutcome outcome;
  try {
    std::string report = steps(a);
    outcome.output = a.diagnostics + report;
  } catch (...) {
    // Whatever the analysis printed before the failure stays printed.
    outcome.output = a.diagnostics + "File problem  . Aborting...\n";
    outcome.status = failureStatus;
  }
  return outcome;
}

formats::RunOutcome run(std::span<const std::string> args) {
  // Standard options such as help are answered before the argument count is checked.
  if (auto answer = formats::answerStandardOption(args, "tracesift", helpText)) return *answer;
  if (args.size() < 2) {
    formats::RunOutcome outcome;
    outcome.status = formats::refusedStatus;
    outcome.output = "usage: tracesift <file.sor>\n";
    return outcome;
  }
  const std::string& path = args[1];
  Analysis a;
  const LoadResult loaded = loadTrace(path, a.info, a.samples);
  // Nothing is analysed when loading fails.
  if (loaded.status != LoadStatus::ok) return loadFailureOutcome(loaded);
  return analyseLoaded(path, a);
}

formats::RunOutcome runOnBytes(const std::string& path, std::span<const std::uint8_t> file) {
  Analysis a;
  const LoadResult loaded = loadTrace(path, file, a.info, a.samples);
  if (loaded.status != LoadStatus::ok) return loadFailureOutcome(loaded);
  return analyseLoaded(path, a);
}

formats::RunOutcome analyseLoaded(const std::string& path, Analysis& a) {
  return analyseLoaded(path, a, analyseTrace);
}

formats::RunOutcome analyseLoaded(const std::string& path, Analysis& a,
                                  const std::function<std::string(Analysis&)>& steps) {
  // The length check comes before any phase runs. For example, a trace of 3 samples ends with
  // status 1 and the message "<path> : trace too short for analysis (3 samples)".
  if (a.samples.size() < static_cast<std::size_t>(minimumSamples)) {
    formats::RunOutcome outcome;
    outcome.status = failureStatus;
    outcome.output = formats::printablePath(path) + " : trace too short for analysis (" +
                     std::to_string(a.samples.size()) + " samples)\n";
    return outcome;
  }
  return runGuarded(a, steps);
}

}  // namespace sift
