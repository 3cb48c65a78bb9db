#include "sift/analysis.h"

#include <sstream>

#include "sift/phases.h"
#include "sift/sor_reader.h"

namespace sift {

namespace {

constexpr int failureStatus = 1;
constexpr int tooManyPointsStatus = 6;

// ---- PLACEHOLDER, replaced at merge by the detection, measurement and report
// phases: `runDetectionAndMeasurement(a); return printEventReport(a);` ----
std::string reportPlaceholder(Analysis& a) {
  std::ostringstream line;
  line << "Start " << a.startIndex << " launchEnd " << a.launchEnd << '\n';
  return line.str();
}

}  // namespace

std::string analyseTrace(Analysis& a) {
  prepareAnalysis(a);
  return reportPlaceholder(a);
}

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
  formats::RunOutcome outcome;
  if (args.size() < 2) {
    outcome.status = formats::refusedStatus;
    outcome.output = "usage: tracesift <file.sor>\n";
    return outcome;
  }
  const std::string& path = args[1];

  Analysis a;
  const LoadResult loaded = loadTrace(path, a.info, a.samples);
  switch (loaded.status) {
    case LoadStatus::ok:
      break;
    case LoadStatus::refused:
      outcome.status = formats::refusedStatus;
      outcome.output = loaded.message + '\n';
      return outcome;
    case LoadStatus::tooManyPoints:
      outcome.status = tooManyPointsStatus;
      return outcome;
  }

  if (a.samples.size() < static_cast<std::size_t>(minimumSamples)) {
    outcome.status = failureStatus;
    outcome.output = path + " : trace too short for analysis (" + std::to_string(a.samples.size()) +
                     " samples)\n";
    return outcome;
  }

  return runGuarded(a, analyseTrace);
}

}  // namespace sift
