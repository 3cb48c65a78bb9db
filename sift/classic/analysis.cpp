/*
 * Runs the classic analysis phases in a fixed order over one shared Analysis. Fibre end and
 * reflections are entered before the launch reflection, tail correction and measurement, then
 * steps, measures and loss fits, each phase reading earlier results.
 */
#include "sift/classic/analysis.h"

#include "sift/classic/phases/phases.h"

namespace sift {

void runDetectionAndMeasurement(Analysis& a) {
  enterFibreEnd(a, findFibreEnd(a));
  for (const Reflection& reflection : findReflectiveEvents(a)) enterReflection(a, reflection);
  enterLaunchReflection(a, findLaunchReflection(a));
  correctEventTail(a.events);
  measureReflectiveEvents(a);
  a.steps = findNonReflectiveEvents(a);
  collectEventMeasures(a);
  fitEventLosses(a);
}

std::vector<EventRecord> analyseTrace(Analysis& a) {
  prepareAnalysis(a);
  runDetectionAndMeasurement(a);
  return eventRecords(a);
}

}  // namespace sift
