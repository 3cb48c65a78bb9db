/*
 * Turns parsed options into a run and an exit status. An option error prints a usage hint and
 * returns the refused status. JSON mode analyses every file in a batch, writing one JSON line per
 * file to standard output and a throttled progress line to standard error when that is a terminal.
 * Plot mode analyses only the first file with plot data requested and writes the SVG atomically.
 * Plain mode passes the arguments to run, or sends the first file to the adaptive detector.
 */
#include "sift/command_line.h"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "formats/file_io.h"
#include "formats/run_outcome.h"
#include "formats/terminal.h"
#include "sift/adaptive.h"
#include "sift/analysis.h"
#include "sift/analysis_result.h"
#include "sift/batch.h"
#include "sift/json_output.h"
#include "sift/options.h"
#include "sift/plot_svg.h"

namespace sift {

namespace {

// A batch shows progress once it has run this long.
constexpr auto progressAfter = std::chrono::seconds(1);
// Once shown, the progress line is redrawn at most this often, except that the final count is
// always drawn.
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
  // The progress line is drawn with carriage returns, so it is ended with a newline only if it was
  // ever shown.
  ~ProgressLine() {
    if (shown_) write(stderr, "\n");
  }

  void update(const BatchProgress& p) {
    if (!enabled_ || p.elapsed < progressAfter) return;
    if (shown_ && p.elapsed - lastShown_ < progressEvery && p.done != p.total) return;
    lastShown_ = p.elapsed;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(p.elapsed).count();
    // Average files per second over the whole batch; elapsed is at least progressAfter here, so
    // the division never sees zero seconds.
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
  ProgressLine progress(formats::standardErrorIsTerminal());
  BatchCallbacks callbacks;
  // Each worker analyses into the scratch Analysis that runBatch hands it, and the JSON line is
  // built in the worker.
  callbacks.work = [&](std::size_t index, Analysis& scratch) {
    const AnalysisResult result = analyseFile(o.files[index], request, scratch);
    return BatchItem{result.status, jsonLine(result)};
  };
  callbacks.deliver = [](std::size_t, const BatchItem& item) {
    // Flushed after every item so each JSON line appears as soon as it is delivered.
    write(stdout, item.text);
    std::fflush(stdout);
  };
  callbacks.progress = [&progress](const BatchProgress& p) { progress.update(p); };
  // A jobs count of 0 asks for defaultJobs().
  return runBatch(o.files.size(), o.jobs == 0 ? defaultJobs() : o.jobs, callbacks);
}

int runPlot(const Options& o) {
  Analysis work;
  const std::string& input = o.files.front();
  const AnalysisResult result = analyseFile(input, AnalyseRequest{o.detector, true}, work);
  if (result.status != 0) {
    // The analysis error is printed and its status returned; no plot file is written.
    write(stderr, result.error + '\n');
    return result.status;
  }
  const std::string svg = plotSvg(result, baseName(input));
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size());
  if (!formats::writeFileAtomically(o.plotPath, bytes)) {
    write(stderr, o.plotPath + " : cannot write file\n");
    return formats::refusedStatus;
  }
  return 0;
}

}  // namespace

int runCommandLine(std::span<const std::string> args) {
  const ParsedOptions parsed = parseOptions(args);
  if (!parsed.error.empty()) {
    write(stderr, "tracesift: " + parsed.error + " (see tracesift --help)\n");
    return formats::refusedStatus;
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
  // With no files, run receives the original arguments unchanged.
  if (o.files.empty()) return formats::finishRun(run(args));
  // --detector NAME FILE: the report line of that detector.
  if (o.detector == Detector::adaptive) return formats::finishRun(runAdaptiveFile(o.files.front()));
  // Only the program name and the first file are passed on, so options such as --detector never
  // reach run.
  const std::vector<std::string> plain = {args.front(), o.files.front()};
  return formats::finishRun(run(plain));
}

}  // namespace sift
