// Benchmarks of the three cores: the whole analysis (with either detector)
// and each of its heavy phases at 16000, 64000, 235028 (the largest real sample, skipped when the
// sample folder is absent) and 512000 points, in nanoseconds per sample (the
// "sec_per_sample" counter, printed with its SI prefix: "25n" is 25 ns), and
// the converters at 512000 points. Everything runs in memory: no file is read
// or written inside the timed loops.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/long_trace.h"
#include "runtime/file_io.h"
#include "runtime/run_outcome.h"
#include "pack/pack.h"
#include "sift/pipeline/analysis_result.h"
#include "sift/kernels/filter_kernels.h"
#include "sift/classic/phases/phases.h"
#include "sift/trace/sor_reader.h"
#include "unpack/unpack.h"

namespace {

namespace fs = std::filesystem;

constexpr int realSample = 235028;  // points of the largest real sample
// The longest trace measured, and the trace the converters are timed on.
constexpr int longestTrace = 512000;

// The SOR file of `points` points: the real sample for 235028, else synthetic.
const std::optional<std::vector<std::uint8_t>>& traceFile(int points) {
  static std::vector<std::pair<int, std::optional<std::vector<std::uint8_t>>>> cache;
  for (const auto& [n, file] : cache) {
    if (n == points) return file;
  }
  std::optional<std::vector<std::uint8_t>> file;
  if (points == realSample) {
    file = runtime::readWholeFile(
        (fs::path(TRACE_SAMPLES_DIR) / "extra" / "groupfusion_6-17.sor").string());
  } else {
    file = bench::longTraceSor(points);
  }
  cache.emplace_back(points, std::move(file));
  return cache.back().second;
}

// The trace loaded into a fresh analysis record; nullopt when absent.
std::optional<sift::Analysis> loaded(benchmark::State& state) {
  const auto& file = traceFile(static_cast<int>(state.range(0)));
  if (!file) {
    state.SkipWithError("largest real sample not present");
    return std::nullopt;
  }
  sift::Analysis a;
  if (sift::loadTrace("trace.sor", *file, a.info, a.samples).status != sift::LoadStatus::ok) {
    state.SkipWithError("trace not readable");
    return std::nullopt;
  }
  return a;
}

void perSample(benchmark::State& state, std::size_t samples) {
  state.counters["sec_per_sample"] = benchmark::Counter(
      static_cast<double>(samples),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void wholeAnalysis(benchmark::State& state) {
  const auto& file = traceFile(static_cast<int>(state.range(0)));
  if (!file) {
    state.SkipWithError("largest real sample not present");
    return;
  }
  for (auto _ : state) {
    auto outcome = sift::runOnBytes("trace.sor", *file);
    benchmark::DoNotOptimize(outcome);
  }
  if (const auto a = loaded(state)) perSample(state, a->samples.size());
}

// The whole analysis with the adaptive detector, beside the classic one
// above (the adaptive run is meant to stay within a few times of it).
void adaptiveAnalysis(benchmark::State& state) {
  const auto& file = traceFile(static_cast<int>(state.range(0)));
  if (!file) {
    state.SkipWithError("largest real sample not present");
    return;
  }
  for (auto _ : state) {
    auto outcome = sift::runOnBytes("trace.sor", *file, sift::Detector::adaptive);
    benchmark::DoNotOptimize(outcome);
  }
  if (const auto a = loaded(state)) perSample(state, a->samples.size());
}

void readTrace(benchmark::State& state) {
  const auto a = loaded(state);
  if (!a) return;
  const auto& file = *traceFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    sift::TraceInfo info;
    sift::TraceSamples samples;
    benchmark::DoNotOptimize(sift::loadTrace("trace.sor", file, info, samples));
    benchmark::DoNotOptimize(samples.data());
  }
  perSample(state, a->samples.size());
}

// Smoothing, second smoothing, slope and magnitude (the filter passes) and
// their block summary.
void smoothedSlope(benchmark::State& state) {
  auto a = loaded(state);
  if (!a) return;
  sift::conditionTrace(*a);
  for (auto _ : state) {
    sift::deriveTraces(*a);
    benchmark::DoNotOptimize(a->slopes.steepBlocks.data());
  }
  perSample(state, a->samples.size());
}

void blockStatistics(benchmark::State& state) {
  auto a = loaded(state);
  if (!a) return;
  sift::conditionTrace(*a);
  for (auto _ : state) {
    sift::computeBlockStats(*a);
    benchmark::DoNotOptimize(a->blockMean.data());
  }
  perSample(state, a->samples.size());
}

// Detection and measurement (run after a full preparation, which is copied
// outside the timed part for each iteration).
void detectAndMeasure(benchmark::State& state) {
  auto a = loaded(state);
  if (!a) return;
  sift::prepareAnalysis(*a);
  for (auto _ : state) {
    state.PauseTiming();
    sift::Analysis copy = *a;
    state.ResumeTiming();
    sift::runDetectionAndMeasurement(copy);
    benchmark::DoNotOptimize(copy.events);
  }
  perSample(state, a->samples.size());
}

void packTrace(benchmark::State& state) {
  const auto& file = traceFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto outcome = pack::runOnInput(runtime::RunOutcome{}, "trace.sor", *file);
    benchmark::DoNotOptimize(outcome);
  }
  perSample(state, static_cast<std::size_t>(state.range(0)));
}

void unpackTrace(benchmark::State& state) {
  const auto packed = pack::runOnInput(runtime::RunOutcome{}, "trace.sor",
                                       *traceFile(static_cast<int>(state.range(0))));
  if (!packed.file) {
    state.SkipWithError("trace could not be converted to OC3");
    return;
  }
  const std::optional<std::vector<std::uint8_t>> oc3 = packed.file->bytes;
  for (auto _ : state) {
    auto outcome = unpack::runOnPsin("", "out.sor", "PSin", oc3);
    benchmark::DoNotOptimize(outcome);
  }
  perSample(state, static_cast<std::size_t>(state.range(0)));
}

// One 89-tap smoothing pass over 64000 outputs with each kernel variant this
// CPU supports, per output.
void smoothingKernel(benchmark::State& state, const sift::FilterVariant& variant) {
  constexpr std::size_t outputs = 64000;
  constexpr std::size_t taps = 89;
  // A saw tooth of float levels in 0.001 dB steps, its period prime so that
  // no vector width lines up with it.
  constexpr double levelStepDb = 0.001;
  constexpr std::size_t sawPeriod = 977;
  std::vector<double> in(outputs + taps);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<float>(-levelStepDb * static_cast<double>(i % sawPeriod));
  const std::vector<double> weights(taps, static_cast<double>(0.01F));
  std::vector<double> out(outputs);
  for (auto _ : state) {
    variant.kernel(in.data(), out.data(), outputs, weights.data(), taps);
    benchmark::DoNotOptimize(out.data());
  }
  perSample(state, outputs);
}

const bool kernelsRegistered = [] {
  for (const sift::FilterVariant& variant : sift::filterVariants()) {
    if (!variant.supported) continue;
    benchmark::RegisterBenchmark((std::string("smoothingKernel/") + variant.name).c_str(),
                                 smoothingKernel, variant)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

void analysisSizes(benchmark::internal::Benchmark* b) {
  for (const int n : {16000, 64000, realSample, longestTrace}) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(wholeAnalysis)->Apply(analysisSizes);
BENCHMARK(adaptiveAnalysis)->Apply(analysisSizes);
BENCHMARK(readTrace)->Apply(analysisSizes);
BENCHMARK(smoothedSlope)->Apply(analysisSizes);
BENCHMARK(blockStatistics)->Apply(analysisSizes);
BENCHMARK(detectAndMeasure)->Apply(analysisSizes);
BENCHMARK(packTrace)->Arg(longestTrace)->Unit(benchmark::kMillisecond);
BENCHMARK(unpackTrace)->Arg(longestTrace)->Unit(benchmark::kMillisecond);

}  // namespace
