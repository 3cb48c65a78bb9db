// Worst cases of the analysis at the largest trace length (512000 points):
// the adversarial traces of tests/support. Each should cost about as much as
// the ordinary long trace of the same length (wholeAnalysis/512000 in
// trace_bench.cpp); the scan benchmarks report how the step tests were decided.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sift/pipeline/analysis_result.h"
#include "sift/classic/phases/measurements.h"
#include "sift/classic/phases/step_scan.h"
#include "tests/support/adversarial_traces.h"

namespace {

constexpr int longestTrace = 512000;

testsupport::AdversarialShape shapeNamed(const std::string& name) {
  for (const auto& shape : testsupport::adversarialShapes(longestTrace)) {
    if (shape.name == name) return shape;
  }
  return {};
}

void analyse(benchmark::State& state, const std::vector<std::uint8_t>& sor) {
  for (auto _ : state) {
    auto outcome = sift::runOnBytes("trace.sor", sor);
    benchmark::DoNotOptimize(outcome);
  }
}

void analyseAdversarial(benchmark::State& state, const std::string& name) {
  const std::vector<std::uint8_t> sor = testsupport::buildAdversarialSor(shapeNamed(name));
  analyse(state, sor);
}

// The section scan alone over the section after the wide event, with the
// share of positions that needed the plain window computation.
void scanAdversarial(benchmark::State& state, const std::string& name) {
  const testsupport::AdversarialShape shape = shapeNamed(name);
  std::vector<float> samples;
  for (const double level : testsupport::adversarialLevels(shape)) {
    samples.push_back(static_cast<float>(level));
  }
  const sift::SectionScale scale = sift::sectionScale(shape.width);
  const std::int64_t first = shape.reflectionAt + shape.width;
  const std::int64_t stop = static_cast<std::int64_t>(samples.size()) - 2 * std::int64_t{scale.window};
  sift::StepScanCounts counts;
  for (auto _ : state) {
    counts = {};
    auto found = sift::stepCandidates(samples, scale, first, stop, &counts);
    benchmark::DoNotOptimize(found);
  }
  state.counters["positions_tested"] = static_cast<double>(counts.positionsTested);
  state.counters["plain_windows"] = static_cast<double>(counts.plainWindows);
  state.counters["decided_by_bounds"] = static_cast<double>(counts.decidedByBounds);
}

BENCHMARK_CAPTURE(analyseAdversarial, wide_event, std::string("wide_event"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyseAdversarial, threshold_slope, std::string("threshold_slope"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyseAdversarial, staircase, std::string("staircase"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanAdversarial, wide_event, std::string("wide_event"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanAdversarial, threshold_slope, std::string("threshold_slope"))
    ->Unit(benchmark::kMillisecond);

}  // namespace
