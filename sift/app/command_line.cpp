#include "sift/app/command_line.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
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
#include "sift/twoway/pairing.h"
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

// Two files' fibre ends disagreeing by more than this share of the longer
// (or three pulse lengths) are reported: files of different fibres, or a break.
constexpr double lengthShare = 0.02;
constexpr double lengthPulses = 3.0;

std::optional<double> fibreEndM(const AnalysisResult& r) {
  if (r.events.empty() || r.events.back().type != EventType::end) return std::nullopt;
  return r.events.back().distanceM;
}

// A line for standard error when the two files' fibre ends disagree.
std::string lengthWarning(const AnalysisResult& a, const AnalysisResult& b,
                          const twoway::DirectionView& va, const twoway::DirectionView& vb) {
  const auto endA = fibreEndM(a);
  const auto endB = fibreEndM(b);
  if (!endA || !endB) return {};
  const double tolerance = std::max(lengthShare * std::max(*endA, *endB),
                                    lengthPulses * std::max(va.pulseM, vb.pulseM));
  if (std::abs(*endA - *endB) <= tolerance) return {};
  return "tracesift: " + a.file + " and " + b.file + " : fibre lengths disagree (" +
         std::to_string(std::lround(*endA)) + " m and " + std::to_string(std::lround(*endB)) +
         " m)\n";
}

struct LinkReport {
  BatchItem item;
  std::string warning;  // for standard error
};

// Both ends of one fibre: one report line (or JSON row) for the link.
LinkReport reportLink(const std::string& pathA, const std::string& pathB, const Options& o,
                      Analysis& work) {
  const AnalyseRequest request{o.detector, true};
  const AnalysisResult a = analyseFile(pathA, request, work);
  const AnalysisResult b = analyseFile(pathB, request, work);
  LinkReport report;
  for (const AnalysisResult* r : {&a, &b}) {
    if (r->status == 0) continue;
    report.item.status = r->status;
    report.warning = r->error + '\n';
    return report;
  }
  const twoway::DirectionView va = twoway::viewOf(a);
  const twoway::DirectionView vb = twoway::viewOf(b);
  const twoway::LinkResult link = twoway::analyseLink(va, vb);
  report.item.text = o.mode == CommandMode::json ? linkJsonLine(a, b, link)
                                                 : linkCsvLine(pathA, pathB, link);
  report.warning = lengthWarning(a, b, va, vb);
  return report;
}

runtime::RunOutcome runBidirectional(const Options& o, Analysis& work) {
  const LinkReport report = reportLink(o.files[0], o.files[1], o, work);
  runtime::RunOutcome outcome;
  outcome.status = report.item.status;
  outcome.output = report.item.text;
  outcome.errorOutput = report.warning;
  return outcome;
}

bool isSorName(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext == ".sor";
}

// The SOR files directly in a folder, sorted by name; none when it cannot be read.
std::optional<std::vector<std::string>> sorFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && isSorName(it->path())) files.push_back(it->path().string());
  }
  if (ec) return std::nullopt;
  std::sort(files.begin(), files.end());
  return files;
}

// A cable measured from both ends: the files of one folder paired with the
// other's by fibre, each pair's link reported in A's order on all cores.
int runBidirectionalFolders(const Options& o) {
  const auto filesA = sorFilesIn(o.files[0]);
  const auto filesB = sorFilesIn(o.files[1]);
  for (const auto* files : {&filesA, &filesB}) {
    if (*files) continue;
    write(stderr, (files == &filesA ? o.files[0] : o.files[1]) + " : cannot read folder\n");
    return runtime::refusedStatus;
  }
  const twoway::FilePairs pairs = twoway::pairByFibre(*filesA, *filesB);
  for (const std::size_t i : pairs.unpairedA)
    write(stderr, "tracesift: " + (*filesA)[i] + " : no file of the same fibre in " + o.files[1] + "\n");
  for (const std::size_t j : pairs.unpairedB)
    write(stderr, "tracesift: " + (*filesB)[j] + " : no file of the same fibre in " + o.files[0] + "\n");
  std::vector<std::string> warnings(pairs.pairs.size());
  BatchCallbacks callbacks;
  callbacks.work = [&](std::size_t index, Analysis& scratch) {
    const auto& [i, j] = pairs.pairs[index];
    LinkReport report = reportLink((*filesA)[i], (*filesB)[j], o, scratch);
    warnings[index] = std::move(report.warning);
    return report.item;
  };
  callbacks.deliver = [&warnings](std::size_t index, const BatchItem& item) {
    write(stderr, warnings[index]);
    write(stdout, item.text);
    std::fflush(stdout);
  };
  return runBatch(pairs.pairs.size(), o.jobs == 0 ? defaultJobs() : o.jobs, callbacks);
}

bool bothFolders(const Options& o) {
  std::error_code ec;
  return std::filesystem::is_directory(o.files[0], ec) &&
         std::filesystem::is_directory(o.files[1], ec);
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
  Analysis work;
  return plainRunOutcome(analyseFile(args[1], AnalyseRequest{}, work));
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
  if (parsed.options.bidirectional && bothFolders(parsed.options))
    return runBidirectionalFolders(parsed.options);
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
