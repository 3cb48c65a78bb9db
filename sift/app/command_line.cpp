#include "sift/app/command_line.h"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "runtime/file_io.h"
#include "runtime/program_info.h"
#include "runtime/run_outcome.h"
#include "runtime/terminal.h"
#include "sift/adaptive/adaptive.h"
#include "sift/classic/analysis.h"
#include "sift/classic/sor_reader.h"
#include "sift/pipeline/analysis_result.h"
#include "sift/app/batch.h"
#include "sift/output/json_output.h"
#include "sift/app/options.h"
#include "sift/output/plot_svg.h"
#include "sift/kernels/filter_kernels.h"
#include "sift/output/twoway_output.h"
#include "sift/twoway/twoway.h"

namespace sift {

namespace {

// A batch shows progress once it has run this long.
constexpr auto progressAfter = std::chrono::seconds(1);
constexpr auto progressEvery = std::chrono::milliseconds(250);

void write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// The last component of a path, for the picture's title.
std::string baseName(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() {
    if (shown_) write(stderr, "\n");
  }

  void update(const BatchProgress& p) {
    if (!enabled_ || p.elapsed < progressAfter) return;
    if (shown_ && p.elapsed - lastShown_ < progressEvery && p.done != p.total) return;
    lastShown_ = p.elapsed;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(p.elapsed).count();
    const auto rate = static_cast<long long>(static_cast<double>(p.done) / seconds);
    std::string line = "\r";
    line.append(std::to_string(p.done)).append(" / ").append(std::to_string(p.total));
    line.append(" files, ").append(std::to_string(rate)).append(" files/s");
    write(stderr, line);
    std::fflush(stderr);
  }

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::duration lastShown_{};
};

int runJson(const Options& o) {
  const AnalyseRequest request{o.detector, false};
  ProgressLine progress(runtime::standardErrorIsTerminal());
  BatchCallbacks callbacks;
  callbacks.work = [&](std::size_t index, Analysis& scratch) {
    const AnalysisResult result = analyseFile(o.files[index], request, scratch);
    return BatchItem{result.status, jsonLine(result)};
  };
  callbacks.deliver = [](std::size_t, const BatchItem& item) {
    write(stdout, item.text);
    std::fflush(stdout);
  };
  callbacks.progress = [&progress](const BatchProgress& p) { progress.update(p); };
  return runBatch(o.files.size(), o.jobs == 0 ? defaultJobs() : o.jobs, callbacks);
}

int runPlot(const Options& o) {
  Analysis work;
  const std::string& input = o.files.front();
  const AnalysisResult result = analyseFile(input, AnalyseRequest{o.detector, true}, work);
  if (result.status != 0) {
    write(stderr, result.error + '\n');
    return result.status;
  }
  const std::string svg = plotSvg(result, baseName(input));
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size());
  if (!runtime::writeFileAtomically(o.plotPath, bytes)) {
    write(stderr, o.plotPath + " : cannot write file\n");
    return runtime::refusedStatus;
  }
  return 0;
}

// Both ends of one fibre: one report line (or JSON row) for the link.
runtime::RunOutcome runBidirectional(const Options& o, Analysis& work) {
  const AnalyseRequest request{o.detector, true};
  const AnalysisResult a = analyseFile(o.files[0], request, work);
  const AnalysisResult b = analyseFile(o.files[1], request, work);
  runtime::RunOutcome outcome;
  for (const AnalysisResult* r : {&a, &b}) {
    if (r->status == 0) continue;
    outcome.status = r->status;
    outcome.errorOutput = r->error + '\n';
    return outcome;
  }
  const twoway::LinkResult link = twoway::analyseLink(twoway::viewOf(a), twoway::viewOf(b));
  outcome.output = o.mode == CommandMode::json ? linkJsonLine(a, b, link)
                                               : linkCsvLine(o.files[0], o.files[1], link);
  return outcome;
}

}  // namespace

runtime::RunOutcome run(std::span<const std::string> args) {
  if (auto answer = runtime::answerStandardOption(args, "tracesift", helpText)) return *answer;
  if (args.size() < 2) {
    runtime::RunOutcome outcome;
    outcome.status = runtime::refusedStatus;
    outcome.output = "usage: tracesift <file.sor>\n";
    return outcome;
  }
  const std::string& path = args[1];
  Analysis a;
  const LoadResult loaded = loadTrace(path, a.info, a.samples);
  if (loaded.status != LoadStatus::ok) return loadFailureOutcome(loaded);
  return analyseLoaded(path, a);
}

int runCommandLine(std::span<const std::string> args) {
  const ParsedOptions parsed = parseOptions(args);
  if (!parsed.error.empty()) {
    write(stderr, "tracesift: " + parsed.error + " (see tracesift --help)\n");
    return runtime::refusedStatus;
  }
  // A filter kernel forced through the environment that cannot run refuses
  // every analysis rather than quietly running another one.
  if (const std::string refusal = kernelRequestRefusal(filterKernelChoice()); !refusal.empty()) {
    write(stderr, "tracesift: " + refusal + "\n");
    return runtime::refusedStatus;
  }
  if (parsed.options.bidirectional) {
    Analysis work;
    return runtime::finishRun(runBidirectional(parsed.options, work));
  }
  switch (parsed.options.mode) {
    case CommandMode::json:
      return runJson(parsed.options);
    case CommandMode::plot:
      return runPlot(parsed.options);
    case CommandMode::plain:
      break;
  }
  const Options& o = parsed.options;
  if (o.files.empty()) return runtime::finishRun(run(args));
  // --detector NAME FILE: the report line of that detector.
  if (o.detector == Detector::adaptive) return runtime::finishRun(runAdaptiveFile(o.files.front()));
  const std::vector<std::string> plain = {args.front(), o.files.front()};
  return runtime::finishRun(run(plain));
}

}  // namespace sift
