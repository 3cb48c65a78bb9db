#include "sift/app/command_line.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/sor/sor_header.h"
#include "runtime/file_io.h"
#include "runtime/program_info.h"
#include "runtime/run_outcome.h"
#include "runtime/standard_output.h"
#include "runtime/terminal.h"
#include "sift/adaptive/adaptive.h"
#include "sift/app/batch.h"
#include "sift/app/inputs.h"
#include "sift/app/options.h"
#include "sift/app/output_target.h"
#include "sift/app/progress.h"
#include "sift/classic/analysis.h"
#include "sift/trace/sor_reader.h"
#include "sift/output/acceptance_html.h"
#include "sift/output/json_output.h"
#include "sift/output/plot_svg.h"
#include "sift/output/trace_export.h"
#include "sift/output/splice_csv.h"
#include "sift/output/twoway_output.h"
#include "sift/twoway/pairing.h"
#include "sift/kernels/filter_kernels.h"
#include "sift/pipeline/analysis_result.h"
#include "sift/twoway/splice_report.h"
#include "sift/twoway/twoway.h"

namespace sift {

namespace {

void writeError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int refuseCommandLine(const std::string& reason) {
  writeError("tracesift: " + reason + "\n");
  return runtime::refusedStatus;
}

// The last component of a path, for the picture's title.
std::string baseName(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A batch of `count` items with its progress line and summary on standard
// error. `printsToTerminal`: delivering an item may print to the terminal
// that shows the progress (which is wiped first).
int runWithProgress(std::size_t count, const Options& o, BatchCallbacks callbacks,
                    bool printsToTerminal) {
  const auto started = std::chrono::steady_clock::now();
  ProgressLine progress(runtime::standardErrorIsTerminal(), writeError);
  BatchProgress last{0, 0, count, {}};
  auto deliver = std::move(callbacks.deliver);
  callbacks.deliver = [&](std::size_t index, const BatchItem& item) {
    if (printsToTerminal) progress.clear();
    return deliver(index, item);
  };
  callbacks.progress = [&](const BatchProgress& p) {
    last = p;
    progress.update(p);
  };
  const int status = runBatch(count, o.jobs == 0 ? defaultJobs() : o.jobs, callbacks);
  last.elapsed = std::chrono::steady_clock::now() - started;
  progress.finish(last);
  return status;
}

int runJson(const Options& o, const std::vector<std::string>& files) {
  const AnalyseRequest request{o.detector, false};
  BatchCallbacks callbacks;
  callbacks.work = [&](std::size_t index, Analysis& scratch) {
    const AnalysisResult result = analyseFile(files[index], request, scratch);
    return BatchItem{result.status, jsonLine(result)};
  };
  callbacks.deliver = [](std::size_t, const BatchItem& item) {
    return runtime::writeStandardOutput(item.text);
  };
  return runWithProgress(files.size(), o, std::move(callbacks),
                         runtime::standardOutputIsTerminal());
}

int runPlot(const Options& o, const std::vector<std::string>& files) {
  const PlotPlan plan = planPlots(o.plotPath, files);
  if (!plan.error.empty()) return refuseCommandLine(plan.error);
  if (!plan.folderToCreate.empty() && !runtime::createFolder(plan.folderToCreate)) {
    return refuseCommandLine(runtime::printablePath(plan.folderToCreate) +
                             " : cannot create folder");
  }
  const AnalyseRequest request{o.detector, true};
  int status = 0;
  BatchCallbacks callbacks;
  callbacks.work = [&](std::size_t index, Analysis& scratch) {
    const AnalysisResult result = analyseFile(files[index], request, scratch);
    if (result.status != 0) return BatchItem{result.status, result.error + '\n'};
    return BatchItem{0, plotSvg(result, baseName(files[index]), PlotOptions{o.plotRange})};
  };
  callbacks.deliver = [&](std::size_t index, const BatchItem& item) {
    int itemStatus = item.status;
    if (itemStatus != 0) {
      writeError(item.text);
    } else {
      const std::string& target = plan.targets[index];
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(item.text.data());
      if (!runtime::writeFileAtomically(target, std::span(bytes, item.text.size()))) {
        writeError(runtime::printablePath(target) + " : cannot write file\n");
        itemStatus = runtime::refusedStatus;
      }
    }
    if (status == 0) status = itemStatus;
    return true;
  };
  // Failures are reported on standard error, where the progress is.
  runWithProgress(files.size(), o, std::move(callbacks), true);
  return status;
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
  // For the splice report: the link when both files were analysed, the
  // fibre's name and the closure tolerance its traces allow.
  std::optional<twoway::LinkResult> link;
  std::string fibre;
  double toleranceM = 0.0;
  // For the acceptance report: what each file tells of its acquisition, and
  // why the pair failed.
  AcquisitionFacts factsA;
  AcquisitionFacts factsB;
  std::string reason;
};

std::string withoutSorSuffix(std::string name) {
  if (name.size() > sorSuffix.size()) {
    std::string tail = name.substr(name.size() - sorSuffix.size());
    for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (tail == sorSuffix) name.resize(name.size() - sorSuffix.size());
  }
  return name;
}

// The fibre's name in the splice report: A's fibre id, else A's file name.
std::string fibreName(const AnalysisResult& a) {
  if (a.header && a.header->general) {
    const std::string& id = a.header->general->fibreId;
    const auto first = id.find_first_not_of(' ');
    if (first != std::string::npos) return id.substr(first, id.find_last_not_of(' ') - first + 1);
  }
  return withoutSorSuffix(baseName(a.file));
}

// Both ends of one fibre: one report line (or JSON row) for the link.
LinkReport reportLink(const std::string& pathA, const std::string& pathB, const Options& o,
                      Analysis& work) {
  const AnalyseRequest request{o.detector, true};
  const AnalysisResult a = analyseFile(pathA, request, work);
  const AnalysisResult b = analyseFile(pathB, request, work);
  LinkReport report;
  report.fibre = withoutSorSuffix(baseName(pathA));
  if (!o.reportPath.empty()) {
    report.factsA = {a.header, a.trace};
    report.factsB = {b.header, b.trace};
  }
  for (const AnalysisResult* r : {&a, &b}) {
    if (r->status == 0) continue;
    report.item.status = r->status;
    report.warning = r->error + '\n';
    report.reason = r->error;
    return report;
  }
  const twoway::DirectionView va = twoway::viewOf(a);
  const twoway::DirectionView vb = twoway::viewOf(b);
  const twoway::LinkResult link = twoway::analyseLink(va, vb);
  report.item.text = o.mode == CommandMode::json ? linkJsonLine(a, b, link)
                                                 : linkCsvLine(pathA, pathB, link);
  report.warning = lengthWarning(a, b, va, vb);
  if (!o.reportPath.empty()) {
    report.link = link;
    report.fibre = fibreName(a);
    report.toleranceM = std::max(twoway::closureToleranceM(va.spacingM, va.pulseM),
                                 twoway::closureToleranceM(vb.spacingM, vb.pulseM));
  }
  return report;
}

// The fibres of the acceptance report: the splice report's, with what their
// files tell of the acquisition and why a pair failed.
std::vector<AcceptanceFibre> acceptanceFibres(std::span<const ReportFibre> fibres,
                                              std::span<const LinkReport> links) {
  std::vector<AcceptanceFibre> out;
  for (std::size_t k = 0; k < fibres.size() && k < links.size(); ++k) {
    out.push_back({fibres[k].fibre, fibres[k].fileA, fibres[k].fileB, fibres[k].link,
                   links[k].reason, links[k].factsA, links[k].factsB});
  }
  return out;
}

// The splice report of the links, written whole; the failure line, or empty.
std::string writeSpliceReport(const Options& o, std::span<const std::pair<std::string, std::string>> files,
                              std::span<const LinkReport> links) {
  std::vector<const twoway::LinkResult*> results;
  std::vector<ReportFibre> fibres;
  double toleranceM = 0.0;
  std::map<std::string, int> nameCounts;
  for (const LinkReport& link : links) ++nameCounts[link.fibre];
  for (std::size_t k = 0; k < links.size(); ++k) {
    const twoway::LinkResult* link = links[k].link ? &*links[k].link : nullptr;
    results.push_back(link);
    // A fibre id the files leave empty or share names no fibre: A's file name does.
    const std::string& name = links[k].fibre;
    fibres.push_back({name.empty() || nameCounts[name] > 1 ? withoutSorSuffix(baseName(files[k].first))
                                                            : name,
                      files[k].first, files[k].second, link});
    toleranceM = std::max(toleranceM, links[k].toleranceM);
  }
  // A fibre without an event at a closure is measured there on its traces,
  // read again (keeping every fibre's trace would cost a cable's memory).
  Analysis work;
  const twoway::MeasureAt measureAt = [&](std::size_t f, std::span<const double> atM) {
    const AnalyseRequest request{o.detector, true};
    const AnalysisResult a = analyseFile(files[f].first, request, work);
    const AnalysisResult b = analyseFile(files[f].second, request, work);
    if (a.status != 0 || b.status != 0) return std::vector<std::optional<double>>(atM.size());
    return twoway::lossesAt(twoway::viewOf(a), twoway::viewOf(b), atM);
  };
  const twoway::SpliceReport report =
      twoway::buildSpliceReport(results, toleranceM, o.limits, measureAt);
  const std::string table = &reportOutputFor(o.reportPath) == &acceptanceHtmlOutput
                                ? acceptanceHtml(report, acceptanceFibres(fibres, links), o.limits)
                                : spliceReportCsv(report, fibres);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(table.data()), table.size());
  if (runtime::writeFileAtomically(o.reportPath, bytes)) return {};
  return "tracesift: " + runtime::printablePath(o.reportPath) + " : cannot write file\n";
}

// The refusal line for the report's target, empty when it may be written
// (or none was asked for).
std::string refuseReport(const Options& o, std::span<const std::string> inputs) {
  if (o.reportPath.empty()) return {};
  return refuseReportTarget(o.reportPath, inputs);
}

int runBidirectional(const Options& o) {
  if (const std::string refusal = refuseReport(o, o.files); !refusal.empty())
    return refuseCommandLine(refusal);
  Analysis work;
  const LinkReport report = reportLink(o.files[0], o.files[1], o, work);
  if (o.reportPath.empty()) {
    runtime::RunOutcome outcome;
    outcome.status = report.item.status;
    outcome.output = report.item.text;
    outcome.errorOutput = report.warning;
    return runtime::finishRun(outcome);
  }
  // The report follows the link's line, as after a batch: none once
  // standard output failed.
  writeError(report.warning);
  if (!runtime::writeStandardOutput(report.item.text)) return runtime::refusedStatus;
  const std::pair<std::string, std::string> files[] = {{o.files[0], o.files[1]}};
  const std::string failure = writeSpliceReport(o, files, std::span(&report, 1));
  if (failure.empty()) return report.item.status;
  writeError(failure);
  return runtime::refusedStatus;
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

// What each file's header says of its fibre (nothing for a file that cannot
// be read: its pair is still found by its name, and its analysis reports it).
std::vector<twoway::FibreFile> fibreFilesOf(const std::vector<std::string>& paths) {
  std::vector<twoway::FibreFile> files;
  files.reserve(paths.size());
  for (const std::string& path : paths) {
    twoway::FibreFile f{path, {}, 0};
    const runtime::InputFile read = runtime::readInputFile(path);
    if (read.failure == runtime::ReadFailure::none) {
      const formats::SorHeader header = formats::readSorHeader(read.bytes);
      if (header.general) {
        f.fibreId = header.general->fibreId;
        f.wavelengthNm = header.general->nominalWavelengthNm;
      }
    }
    files.push_back(std::move(f));
  }
  return files;
}

// A cable measured from both ends: the files of one folder paired with the
// other's by fibre, each pair's link reported in A's order on all cores.
int runBidirectionalFolders(const Options& o) {
  const auto filesA = sorFilesIn(o.files[0]);
  const auto filesB = sorFilesIn(o.files[1]);
  for (const auto* files : {&filesA, &filesB}) {
    if (*files) continue;
    writeError((files == &filesA ? o.files[0] : o.files[1]) + " : cannot read folder\n");
    return runtime::refusedStatus;
  }
  const twoway::FilePairs pairs = twoway::pairByFibre(fibreFilesOf(*filesA), fibreFilesOf(*filesB));
  for (const std::size_t i : pairs.unpairedA)
    writeError("tracesift: " + (*filesA)[i] + " : no file of the same fibre in " + o.files[1] + "\n");
  for (const std::size_t j : pairs.unpairedB)
    writeError("tracesift: " + (*filesB)[j] + " : no file of the same fibre in " + o.files[0] + "\n");
  std::vector<std::string> inputs = o.files;
  inputs.insert(inputs.end(), filesA->begin(), filesA->end());
  inputs.insert(inputs.end(), filesB->begin(), filesB->end());
  if (const std::string refusal = refuseReport(o, inputs); !refusal.empty())
    return refuseCommandLine(refusal);
  std::vector<LinkReport> reports(pairs.pairs.size());
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [i, j] : pairs.pairs) files.emplace_back((*filesA)[i], (*filesB)[j]);
  std::size_t delivered = 0;
  BatchCallbacks callbacks;
  callbacks.work = [&](std::size_t index, Analysis& scratch) {
    reports[index] = reportLink(files[index].first, files[index].second, o, scratch);
    return std::exchange(reports[index].item, {});
  };
  callbacks.deliver = [&](std::size_t index, const BatchItem& item) {
    writeError(reports[index].warning);
    ++delivered;
    return runtime::writeStandardOutput(item.text);
  };
  const int status = runBatch(files.size(), o.jobs == 0 ? defaultJobs() : o.jobs, callbacks);
  // A batch stopped by a failed standard output leaves no report either.
  if (o.reportPath.empty() || delivered < files.size()) return status;
  const std::string failure = writeSpliceReport(o, files, reports);
  if (failure.empty()) return status;
  writeError(failure);
  return runtime::refusedStatus;
}

bool bothFolders(const Options& o) {
  std::error_code ec;
  return std::filesystem::is_directory(o.files[0], ec) &&
         std::filesystem::is_directory(o.files[1], ec);
}

// The trace table of one file. The target must be named .csv or .tsv and must
// be neither the input itself nor an existing file that is no such table.
int runTrace(const Options& o) {
  const std::string& input = o.files.front();
  const std::optional<char> separator = traceSeparator(o.tracePath);
  if (runtime::sameFile(o.tracePath, input) || o.tracePath == input) {
    return refuseCommandLine(runtime::printablePath(o.tracePath) +
                             " : refused: the trace is written to a new .csv or .tsv file, "
                             "never over the input");
  }
  if (!separator) {
    return refuseCommandLine("--trace " + runtime::printablePath(o.tracePath) +
                             ": give a name ending in .csv or .tsv; nothing written");
  }
  const OutputKind kind = *separator == ',' ? traceCsvOutput : traceTsvOutput;
  if (std::string refusal = refuseOutputTarget(kind, o.tracePath, o.files); !refusal.empty()) {
    return refuseCommandLine(refusal);
  }
  Analysis work;
  const AnalysisResult result = analyseFile(input, AnalyseRequest{o.detector, true}, work);
  if (result.status != 0) {
    writeError(result.error + '\n');
    return result.status;
  }
  const std::string table = traceTable(result, *separator);
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(table.data()), table.size());
  if (!runtime::writeFileAtomically(o.tracePath, bytes)) {
    writeError(runtime::printablePath(o.tracePath) + " : cannot write file\n");
    return runtime::refusedStatus;
  }
  return 0;
}

// The batch modes work on the files their arguments name.
int runBatchMode(const Options& o) {
  const runtime::PathList files = expandInputs(o.files);
  if (!files.error.empty()) return refuseCommandLine(files.error);
  return o.mode == CommandMode::json ? runJson(o, files.paths) : runPlot(o, files.paths);
}

}  // namespace

runtime::RunOutcome run(std::span<const std::string> args) {
  if (args.size() < 2) {
    runtime::RunOutcome outcome;
    outcome.status = runtime::refusedStatus;
    outcome.output = "usage: tracesift <file.sor>\n";
    return outcome;
  }
  AnalyseRequest plain;
  plain.plainReport = true;
  Analysis work;
  return plainRunOutcome(analyseFile(args[1], plain, work));
}

int runCommandLine(std::span<const std::string> args) {
  const ParsedOptions parsed = parseOptions(args);
  if (!parsed.error.empty()) {
    return refuseCommandLine(parsed.error + " (see tracesift --help)");
  }
  const Options& o = parsed.options;
  runtime::RunOutcome answer;
  switch (o.mode) {
    case CommandMode::help:
      answer.output = helpText;
      return runtime::finishRun(answer);
    case CommandMode::version:
      answer.output = runtime::versionText("tracesift");
      return runtime::finishRun(answer);
    default:
      break;
  }
  // A filter kernel forced through the environment that cannot run refuses
  // every analysis rather than quietly running another one.
  if (const std::string refusal = kernelRequestRefusal(filterKernelChoice()); !refusal.empty()) {
    return refuseCommandLine(refusal);
  }
  if (o.bidirectional && bothFolders(o))
    return runBidirectionalFolders(o);
  if (o.bidirectional) {
    return runBidirectional(o);
  }
  if (o.mode == CommandMode::trace) return runTrace(o);
  if (o.mode == CommandMode::json || o.mode == CommandMode::plot) return runBatchMode(o);
  if (o.files.empty()) return runtime::finishRun(run(args));
  // --detector adaptive FILE: the report line of that detector.
  if (o.detector == Detector::adaptive) return runtime::finishRun(runAdaptiveFile(o.files.front()));
  const std::vector<std::string> plain = {args.front(), o.files.front()};
  return runtime::finishRun(run(plain));
}

}  // namespace sift
