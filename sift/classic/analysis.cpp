#include "sift/classic/analysis.h"

#include "sift/classic/phases.h"

namespace sift {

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

std::vector<EventRecord> analyseTrace(Analysis& a) {
  prepareAnalysis(a);
  runDetectionAndMeasurement(a);
  return eventRecords(a);
}

}  // namespace sift
