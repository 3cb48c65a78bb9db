// Whole-run benchmarks of the three cores on the bundled example and on the
// largest real sample (when the sample folder is present).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/file_io.h"
#include "formats/run_outcome.h"
#include "pack/pack.h"
#include "sift/analysis.h"
#include "unpack/unpack.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::vector<std::uint8_t>> traceFile(const std::string& which) {
  const fs::path path = which == "demo"
                            ? fs::path(TRACE_EXAMPLES_DIR) / "demo.sor"
                            : fs::path(TRACE_SAMPLES_DIR) / "extra" / "groupfusion_6-17.sor";
  return formats::readWholeFile(path.string());
}

void analyse(benchmark::State& state, const std::string& which) {
  const auto file = traceFile(which);
  if (!file) {
    state.SkipWithError("trace file not present");
    return;
  }
  for (auto _ : state) {
    auto outcome = sift::runOnBytes("trace.sor", *file);
    benchmark::DoNotOptimize(outcome);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->size()));
}

void pack(benchmark::State& state, const std::string& which) {
  const auto file = traceFile(which);
  if (!file) {
    state.SkipWithError("trace file not present");
    return;
  }
  for (auto _ : state) {
    auto outcome = pack::runOnInput(formats::RunOutcome{}, "trace.sor", *file);
    benchmark::DoNotOptimize(outcome);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->size()));
}

void unpack(benchmark::State& state, const std::string& which) {
  const auto file = traceFile(which);
  if (!file) {
    state.SkipWithError("trace file not present");
    return;
  }
  const auto packed = pack::runOnInput(formats::RunOutcome{}, "trace.sor", *file);
  if (!packed.file) {
    state.SkipWithError("trace could not be converted to OC3");
    return;
  }
  const std::optional<std::vector<std::uint8_t>> oc3 = packed.file->bytes;
  for (auto _ : state) {
    auto outcome = unpack::runOnPsin("", "out.sor", "PSin", oc3);
    benchmark::DoNotOptimize(outcome);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * oc3->size()));
}

BENCHMARK_CAPTURE(analyse, demo, std::string("demo"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analyse, largest_sample, std::string("largest"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pack, demo, std::string("demo"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pack, largest_sample, std::string("largest"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unpack, demo, std::string("demo"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unpack, largest_sample, std::string("largest"))->Unit(benchmark::kMillisecond);

}  // namespace
