#include "sift/classic/analysis.h"

#include "runtime/file_io.h"
#include "sift/classic/phases.h"
#include "sift/classic/sor_reader.h"

namespace sift {

namespace {

constexpr int failureStatus = 1;
constexpr int tooManyPointsStatus = 6;

}  // namespace

runtime::RunOutcome loadFailureOutcome(const LoadResult& loaded) {
  runtime::RunOutcome outcome;
  if (loaded.status == LoadStatus::refused) {
    outcome.status = runtime::refusedStatus;
    outcome.output = loaded.message + '\n';
  } else {
    // Standard output stays empty for this ending; the reason goes to standard error.
    outcome.status = tooManyPointsStatus;
    outcome.errorOutput = loaded.message + '\n';
  }
  return outcome;
}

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

runtime::RunOutcome runGuarded(Analysis& a, const std::function<std::string(Analysis&)>& steps) {
  runtime::RunOutcome outcome;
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

runtime::RunOutcome runOnBytes(const std::string& path, std::span<const std::uint8_t> file) {
  Analysis a;
  const LoadResult loaded = loadTrace(path, file, a.info, a.samples);
  if (loaded.status != LoadStatus::ok) return loadFailureOutcome(loaded);
  return analyseLoaded(path, a);
}

runtime::RunOutcome analyseLoaded(const std::string& path, Analysis& a) {
  return analyseLoaded(path, a, analyseTrace);
}

runtime::RunOutcome analyseLoaded(const std::string& path, Analysis& a,
                                  const std::function<std::string(Analysis&)>& steps) {
  if (a.samples.size() < static_cast<std::size_t>(minimumSamples)) {
    runtime::RunOutcome outcome;
    outcome.status = failureStatus;
    outcome.output = runtime::printablePath(path) + " : trace too short for analysis (" +
                     std::to_string(a.samples.size()) + " samples)\n";
    return outcome;
  }
  return runGuarded(a, steps);
}

}  // namespace sift
