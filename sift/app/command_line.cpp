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

#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_file.h"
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
#include "sift/compare/compare.h"
#include "sift/trace/sor_reader.h"
#include "sift/output/compare_output.h"
#include "sift/picture/compare_plot.h"
#include "sift/output/acceptance_html.h"
#include "sift/output/json_output.h"
#include "sift/picture/plot_svg.h"
#include "sift/picture/twoway_plot.h"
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
    return BatchItem{0, picture::plotSvg(result, baseName(files[index]), picture::PlotOptions{o.plotRange})};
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
// (or three pulse lengths) are a warning: files of different fibres, or a break.
constexpr double lengthShare = 0.02;
constexpr double lengthPulses = 3.0;
// A warning's number is printed into this many characters.
constexpr std::size_t fieldCapacity = 64;
// Indices of refraction that differ by more than this are a warning.
constexpr double iorTolerance = 1e-4;

std::optional<double> fibreEndM(const AnalysisResult& r) {
  if (r.events.empty() || r.events.back().type != EventType::end) return std::nullopt;
  return r.events.back().distanceM;
}

// What the link's figures should be read with: acquisitions that differ, and
// fibre ends that disagree.
std::vector<std::string> pairWarnings(const AnalysisResult& a, const AnalysisResult& b,
                                      const twoway::DirectionView& va,
                                      const twoway::DirectionView& vb) {
  std::vector<std::string> warnings;
  if (a.trace && b.trace) {
    if (a.trace->pulsewidth != b.trace->pulsewidth) {
      warnings.push_back("pulse widths differ (" + std::to_string(a.trace->pulsewidth) +
                         " ns and " + std::to_string(b.trace->pulsewidth) + " ns)");
    }
    const double iorA = static_cast<double>(a.trace->ior);
    const double iorB = static_cast<double>(b.trace->ior);
    if (std::abs(iorA - iorB) > iorTolerance) {
      char text[fieldCapacity];
      std::snprintf(text, sizeof text, "indices of refraction differ (%.4f and %.4f)", iorA, iorB);
      warnings.emplace_back(text);
    }
  }
  const auto endA = fibreEndM(a);
  const auto endB = fibreEndM(b);
  if (endA && endB) {
    const double tolerance = std::max(lengthShare * std::max(*endA, *endB),
                                      lengthPulses * std::max(va.pulseM, vb.pulseM));
    if (std::abs(*endA - *endB) > tolerance) {
      warnings.push_back("fibre lengths disagree (" + std::to_string(std::lround(*endA)) +
                         " m and " + std::to_string(std::lround(*endB)) + " m)");
    }
  }
  return warnings;
}

// One pair to run: both files (one empty for a file without a partner) and,
// when the pair is refused before any analysis, why.
struct LinkJob {
  std::string fileA;
  std::string fileB;
  std::string refusal;
  bool unpaired = false;
  std::uint16_t wavelengthNm = 0;  // the headers' nominal wavelength; 0 when unread
  std::string fibreId;  // of a file without a partner: its header's fibre id (empty: none)
};

struct LinkReport {
  BatchItem item;
  std::string warning;  // for standard error (the plain line's warnings)
  // For the splice report: the link when both files were analysed, the
  // fibre's name, the closure tolerance its traces allow, and why there is
  // no link (else the link's warnings).
  std::optional<twoway::LinkResult> link;
  std::string fibre;
  double toleranceM = 0.0;
  bool unpaired = false;
  // For the acceptance report: what each file tells of its acquisition, and
  // why the pair failed.
  AcquisitionFacts factsA;
  AcquisitionFacts factsB;
  std::string reason;
  DirectionFigures fromA;
  DirectionFigures fromB;
  std::string cable;
  std::uint16_t wavelengthNm = 0;
  std::string picture;  // with --plot, the link's picture (none for a failed pair)
  // For the acceptance report's picture: both traces reduced to what it draws.
  std::optional<picture::TwowayTraces> traces;
};

std::string withoutSorSuffix(std::string name) {
  if (name.size() > sorSuffix.size()) {
    std::string tail = name.substr(name.size() - sorSuffix.size());
    for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (tail == sorSuffix) name.resize(name.size() - sorSuffix.size());
  }
  return name;
}

// A header text without its padding blanks.
std::string trimmedText(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The fibre's name in the splice report: A's fibre id, else A's file name.
std::string fibreName(const AnalysisResult& a) {
  if (a.header && a.header->general) {
    if (std::string id = trimmedText(a.header->general->fibreId); !id.empty()) return id;
  }
  return withoutSorSuffix(baseName(a.file));
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
  return text;
}

// A pair that gave no link: its line or row, and its report row's reason.
LinkReport failedLink(const LinkJob& job, const std::string& outcome, int status,
                      const std::string& reason, const Options& o) {
  LinkReport report;
  const LinkFailure failure{job.fileA, job.fileB, outcome, status, reason};
  report.item.status = status;
  report.item.text =
      o.mode == CommandMode::json ? linkFailureJson(failure, {}) : linkFailureLine(failure);
  report.fibre = job.fibreId.empty() ? withoutSorSuffix(baseName(job.fileA.empty() ? job.fileB : job.fileA))
                                     : job.fibreId;
  report.unpaired = job.unpaired;
  report.reason = reason;
  report.wavelengthNm = job.wavelengthNm;
  return report;
}

// What the file `path`, analysed as `r`, tells of its acquisition.
AcquisitionFacts acquisitionFacts(const std::string& path, const AnalysisResult& r) {
  AcquisitionFacts facts{r.header, r.trace, {}, {}};
  const runtime::InputFile read = runtime::readInputFile(path);
  if (read.failure != runtime::ReadFailure::none) return facts;
  facts.rangeM = compare::acquisitionOf(read.bytes).rangeM;
  const formats::SorFile file = formats::parseSor(read.bytes);
  if (file.map.failure.kind != formats::SorFailureKind::none) return facts;
  const auto layout = file.map.version200 ? formats::SorLayout::v200 : formats::SorLayout::v1995;
  const formats::FxdRead fxd = formats::readFxdParams(file.reader(), file.map.fxdParamsOffset, layout);
  if (fxd.reached(formats::FxdField::averagingTime)) facts.averagingTime = fxd.params.averagingTime;
  return facts;
}

// The report's facts of an analysed pair: acquisitions, each direction's
// own figures, the cable and the wavelength.
void addReportFacts(LinkReport& report, const LinkJob& job, const AnalysisResult& a,
                    const AnalysisResult& b) {
  report.factsA = acquisitionFacts(job.fileA, a);
  report.factsB = acquisitionFacts(job.fileB, b);
  report.fromA = {a.link.endToEndLossDb, a.link.returnLossDb};
  report.fromB = {b.link.endToEndLossDb, b.link.returnLossDb};
  report.wavelengthNm = job.wavelengthNm;
  for (const AnalysisResult* r : {&b, &a}) {
    if (!r->header || !r->header->general) continue;
    const formats::GeneralParams& g = *r->header->general;
    if (const std::string id = trimmedText(g.cableId); !id.empty()) report.cable = id;
    if (g.nominalWavelengthNm != 0) report.wavelengthNm = g.nominalWavelengthNm;
  }
}

// Both ends of one fibre: one report line (or JSON row) for the link.
LinkReport reportLink(const LinkJob& job, const Options& o, Analysis& work) {
  if (job.unpaired) return failedLink(job, "unpaired", runtime::refusedStatus, job.refusal, o);
  if (!job.refusal.empty())
    return failedLink(job, "refused", runtime::refusedStatus, job.refusal, o);
  const AnalyseRequest request{o.detector, true};
  const AnalysisResult a = analyseFile(job.fileA, request, work);
  const AnalysisResult b = analyseFile(job.fileB, request, work);
  for (const AnalysisResult* r : {&a, &b})
    if (r->status != 0) return failedLink(job, "error", r->status, r->error, o);
  const twoway::DirectionView va = twoway::viewOf(a);
  const twoway::DirectionView vb = twoway::viewOf(b);
  const twoway::LinkResult link = twoway::analyseLink(va, vb);
  const std::vector<std::string> warnings = pairWarnings(a, b, va, vb);
  LinkReport report;
  if (o.mode == CommandMode::json) {
    std::vector<std::string> all = warnings;
    all.insert(all.end(), link.warnings.begin(), link.warnings.end());
    report.item.text = linkJsonLine(a, b, link, all);
  } else {
    report.item.text = linkCsvLine(job.fileA, job.fileB, link);
    for (const std::string& w : warnings)
      report.warning += "tracesift: " + job.fileA + " and " + job.fileB + " : " + w + '\n';
  }
  report.fibre = withoutSorSuffix(baseName(job.fileA));
  report.reason = joined(warnings);
  if (o.mode == CommandMode::plot) {
    report.picture =
        picture::twowayPlotSvg(a, b, link, o.limits.at(job.wavelengthNm), baseName(job.fileA),
                               baseName(job.fileB));
  }
  if (!o.reportPath.empty()) {
    report.link = link;
    report.fibre = fibreName(a);
    report.toleranceM = std::max(twoway::closureToleranceM(va.spacingM, va.pulseM),
                                 twoway::closureToleranceM(vb.spacingM, vb.pulseM));
    addReportFacts(report, job, a, b);
    if (&reportOutputFor(o.reportPath) == &acceptanceHtmlOutput)
      report.traces = picture::twowayTraces(a, b, link);
  }
  return report;
}

// The report's fibre of each link, in order. A fibre id the files leave
// empty or that two fibres of one wavelength share names no fibre: the
// fibre's file name does.
std::vector<ReportFibre> reportFibres(std::span<const LinkJob> jobs,
                                      std::span<const LinkReport> links) {
  std::map<std::pair<std::string, std::uint16_t>, int> nameCounts;
  for (const LinkReport& link : links) ++nameCounts[{link.fibre, link.wavelengthNm}];
  std::vector<ReportFibre> fibres;
  for (std::size_t k = 0; k < links.size(); ++k) {
    const LinkReport& l = links[k];
    const std::string& own = jobs[k].fileA.empty() ? jobs[k].fileB : jobs[k].fileA;
    const bool named = !l.fibre.empty() && nameCounts[{l.fibre, l.wavelengthNm}] == 1;
    fibres.push_back({named ? l.fibre : withoutSorSuffix(baseName(own)), jobs[k].fileA,
                      jobs[k].fileB, l.link ? &*l.link : nullptr, l.reason, l.unpaired,
                      l.factsA, l.factsB, l.cable, l.wavelengthNm, l.fromA, l.fromB,
                      l.traces ? &*l.traces : nullptr});
  }
  return fibres;
}

// The splice report of the links of one wavelength (their indexes).
WavelengthReport wavelengthReport(const Options& o, std::span<const LinkJob> jobs,
                                  std::span<const LinkReport> links,
                                  const std::vector<ReportFibre>& all, std::uint16_t nm,
                                  const std::vector<std::size_t>& members) {
  WavelengthReport w;
  w.wavelengthNm = nm;
  std::vector<const twoway::LinkResult*> results;
  double toleranceM = 0.0;
  for (const std::size_t k : members) {
    w.fibres.push_back(all[k]);
    results.push_back(all[k].link);
    toleranceM = std::max(toleranceM, links[k].toleranceM);
  }
  // A fibre without an event at a closure is measured there on its traces,
  // read again (keeping every fibre's trace would cost a cable's memory).
  Analysis work;
  const twoway::MeasureAt measureAt = [&](std::size_t f, std::span<const double> atM) {
    const AnalyseRequest request{o.detector, true};
    const AnalysisResult a = analyseFile(jobs[members[f]].fileA, request, work);
    const AnalysisResult b = analyseFile(jobs[members[f]].fileB, request, work);
    if (a.status != 0 || b.status != 0) return std::vector<std::optional<double>>(atM.size());
    return twoway::lossesAt(twoway::viewOf(a), twoway::viewOf(b), atM);
  };
  w.report = twoway::buildSpliceReport(results, toleranceM, o.limits.at(nm), measureAt);
  return w;
}

// Each fibre measured at a shorter wavelength too (the nearest one before
// it, by name): its places that lose clearly more at the longer one.
void markCableBends(std::vector<WavelengthReport>& wavelengths) {
  for (std::size_t g = 1; g < wavelengths.size(); ++g) {
    const WavelengthReport& shorter = wavelengths[g - 1];
    WavelengthReport& longer = wavelengths[g];
    if (shorter.wavelengthNm == 0) continue;
    const double toleranceM = std::max(shorter.report.toleranceM, longer.report.toleranceM);
    for (std::size_t f = 0; f < longer.fibres.size(); ++f) {
      for (std::size_t s = 0; s < shorter.fibres.size(); ++s) {
        if (shorter.fibres[s].fibre != longer.fibres[f].fibre) continue;
        if (!shorter.report.fibres[s].analysed || !longer.report.fibres[f].analysed) break;
        twoway::markBends(shorter.report.fibres[s], shorter.wavelengthNm,
                          longer.report.fibres[f], toleranceM);
        break;
      }
    }
  }
}

// The splice report of the links, written whole; the failure line, or empty.
std::string writeSpliceReport(const Options& o, std::span<const LinkJob> jobs,
                              std::span<const LinkReport> links) {
  const std::vector<ReportFibre> all = reportFibres(jobs, links);
  std::map<std::uint16_t, std::vector<std::size_t>> byWavelength;
  for (std::size_t k = 0; k < all.size(); ++k) byWavelength[all[k].wavelengthNm].push_back(k);
  std::vector<WavelengthReport> wavelengths;
  wavelengths.reserve(byWavelength.size());
  for (const auto& [nm, members] : byWavelength)
    wavelengths.push_back(wavelengthReport(o, jobs, links, all, nm, members));
  markCableBends(wavelengths);
  const std::string table = &reportOutputFor(o.reportPath) == &acceptanceHtmlOutput
                                ? acceptanceHtml(wavelengths)
                                : cableReportCsv(wavelengths);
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

// What each file's header says of its fibre, and its bytes told apart
// (nothing for a file that cannot be read: its pair is still found by its
// name, and its analysis reports it).
std::vector<twoway::FibreFile> fibreFilesOf(const std::vector<std::string>& paths) {
  std::vector<twoway::FibreFile> files;
  files.reserve(paths.size());
  for (const std::string& path : paths) {
    const runtime::InputFile read = runtime::readInputFile(path);
    files.push_back(read.failure == runtime::ReadFailure::none
                        ? twoway::fibreFileOf(path, read.bytes)
                        : twoway::FibreFile{path, {}, 0, {}, {}, {}});
  }
  return files;
}

// The links of `jobs` on all cores, in order, with the splice report when
// asked for; the first status that was not 0.
int runLinks(const Options& o, const std::vector<LinkJob>& jobs) {
  std::vector<LinkReport> reports(jobs.size());
  std::size_t delivered = 0;
  BatchCallbacks callbacks;
  callbacks.work = [&](std::size_t index, Analysis& scratch) {
    reports[index] = reportLink(jobs[index], o, scratch);
    return std::exchange(reports[index].item, {});
  };
  bool pictureFailed = false;
  callbacks.deliver = [&](std::size_t index, const BatchItem& item) {
    writeError(reports[index].warning);
    // The picture is written whole or not at all, before the line that reports the pair.
    const std::string& picture = std::exchange(reports[index].picture, {});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(picture.data());
    if (!picture.empty() && !runtime::writeFileAtomically(o.plotPath, std::span(bytes, picture.size()))) {
      writeError("tracesift: " + runtime::printablePath(o.plotPath) + " : cannot write file\n");
      pictureFailed = true;
    }
    if (!runtime::writeStandardOutput(item.text)) return false;
    ++delivered;
    return true;
  };
  const int status = runBatch(jobs.size(), o.jobs == 0 ? defaultJobs() : o.jobs, callbacks);
  // A batch stopped by a failed standard output leaves no report either.
  if (delivered < jobs.size() || pictureFailed) return runtime::refusedStatus;
  if (o.reportPath.empty()) return status;
  const std::string failure = writeSpliceReport(o, jobs, reports);
  if (failure.empty()) return status;
  writeError(failure);
  return runtime::refusedStatus;
}

int runBidirectional(const Options& o) {
  if (const std::string refusal = refuseReport(o, o.files); !refusal.empty())
    return refuseCommandLine(refusal);
  if (o.mode == CommandMode::plot) {
    if (std::string refusal = refuseOutputTarget(plotOutput, o.plotPath, o.files); !refusal.empty())
      return refuseCommandLine(refusal);
  }
  const std::vector<twoway::FibreFile> files = fibreFilesOf(o.files);
  LinkJob job{o.files[0], o.files[1], {}, false, files[0].wavelengthNm, {}};
  job.refusal = runtime::sameFile(job.fileA, job.fileB)
                    ? "the same file given for both ends"
                    : twoway::pairRefusal(files[0], files[1], false);
  return runLinks(o, {job});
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

// The jobs of a cable: every pair in A's order, each file without a partner
// where it stands in A's list (B's after them), with the reason.
std::vector<LinkJob> cableJobs(const Options& o, const std::vector<std::string>& filesA,
                               const std::vector<std::string>& filesB, bool oneFolder) {
  const std::vector<twoway::FibreFile> fibresA = fibreFilesOf(filesA);
  const std::vector<twoway::FibreFile> fibresB = oneFolder ? fibresA : fibreFilesOf(filesB);
  const twoway::FilePairs pairs =
      oneFolder ? twoway::pairInOneFolder(fibresA) : twoway::pairByFibre(fibresA, fibresB);
  const auto lone = [&](const twoway::FibreFile& f, bool ofA) {
    const std::string& otherFolder = ofA ? o.files[1] : o.files[0];
    std::string reason = twoway::unpairedReason(f, ofA ? fibresB : fibresA, oneFolder);
    if (reason.empty()) {
      reason = oneFolder ? "no file of the same fibre measured from the other end"
                         : "no file of the same fibre in " + otherFolder;
    }
    std::string id = trimmedText(f.fibreId);
    return ofA ? LinkJob{f.path, {}, reason, true, f.wavelengthNm, std::move(id)}
               : LinkJob{{}, f.path, reason, true, f.wavelengthNm, std::move(id)};
  };
  std::vector<LinkJob> jobs;
  std::size_t next = 0;
  for (std::size_t i = 0; i < filesA.size(); ++i) {
    if (next < pairs.pairs.size() && pairs.pairs[next].first == i) {
      jobs.push_back({filesA[i], filesB[pairs.pairs[next].second], {}, false,
                      fibresA[i].wavelengthNm, {}});
      ++next;
    } else if (std::find(pairs.unpairedA.begin(), pairs.unpairedA.end(), i) !=
               pairs.unpairedA.end()) {
      jobs.push_back(lone(fibresA[i], true));
    }
  }
  if (!oneFolder)
    for (const std::size_t j : pairs.unpairedB) jobs.push_back(lone(fibresB[j], false));
  return jobs;
}

// A cable measured from both ends: the files of one folder paired with the
// other's by fibre (or, given one folder twice, the files measured one way
// with those measured the other), each pair's link reported on all cores.
int runBidirectionalFolders(const Options& o) {
  if (o.mode == CommandMode::plot)
    return refuseCommandLine("--bidirectional --plot takes two files, not folders");
  const auto filesA = sorFilesIn(o.files[0]);
  const auto filesB = sorFilesIn(o.files[1]);
  for (const auto* files : {&filesA, &filesB}) {
    if (*files) continue;
    writeError((files == &filesA ? o.files[0] : o.files[1]) + " : cannot read folder\n");
    return runtime::refusedStatus;
  }
  std::vector<std::string> inputs = o.files;
  inputs.insert(inputs.end(), filesA->begin(), filesA->end());
  inputs.insert(inputs.end(), filesB->begin(), filesB->end());
  if (const std::string refusal = refuseReport(o, inputs); !refusal.empty())
    return refuseCommandLine(refusal);
  const bool oneFolder = runtime::sameFile(o.files[0], o.files[1]) || o.files[0] == o.files[1];
  return runLinks(o, cableJobs(o, *filesA, oneFolder ? *filesA : *filesB, oneFolder));
}

// One comparison of a trace with its baseline, and the lines for standard
// error (warnings, the reason of a row with status 2).
struct CompareReport {
  CompareRow row;
  std::string messages;
  std::string picture;  // with --plot, for a pair compared
};

CompareRow emptyCompareRow(const Options& o, const std::string& refPath, const std::string& newPath) {
  CompareRow row;
  row.refFile = refPath;
  row.newFile = newPath;
  row.detector = std::string(detectorName(o.detector));
  row.limits = o.compareLimits;
  return row;
}

CompareReport compareFiles(const std::string& refPath, const std::string& newPath, const Options& o,
                           Analysis& work) {
  CompareReport report{emptyCompareRow(o, refPath, newPath), {}, {}};
  CompareRow& row = report.row;
  const AnalyseRequest request{o.detector, true};
  const AnalysisResult ref = analyseFile(refPath, request, work);
  const AnalysisResult now = analyseFile(newPath, request, work);
  for (const AnalysisResult* r : {&ref, &now}) {
    if (r->status == 0 || row.status != 0) continue;
    row.status = runtime::refusedStatus;
    row.error = r->error;
  }
  if (row.status == 0) {
    const auto acquisition = [](const std::string& path) {
      return compare::acquisitionOf(runtime::readInputFile(path).bytes);
    };
    const compare::TraceSide refSide = compare::sideOf(ref, acquisition(refPath));
    const compare::TraceSide newSide = compare::sideOf(now, acquisition(newPath));
    row.comparison = compare::compareTraces(refSide, newSide, o.compareLimits);
    if (o.mode == CommandMode::plot && row.comparison->refusal.empty())
      report.picture = picture::comparePlotSvg(row.newFile, row.refFile, *row.comparison,
                                               compare::alignedTraces(refSide, newSide, *row.comparison));
    if (!row.comparison->refusal.empty())
      row.error = refPath + " and " + newPath + " : refused: " + row.comparison->refusal;
    for (const std::string& w : row.comparison->warnings)
      report.messages.append("tracesift: warning: ").append(refPath).append(" and ").append(newPath)
          .append(" : ").append(w).append("\n");
  }
  if (!row.error.empty()) report.messages += row.error + '\n';
  return report;
}

std::string compareText(const Options& o, const CompareRow& row) {
  return o.mode == CommandMode::json ? compareJsonLine(row) : compareCsvLine(row);
}

// Statuses as diff gives them for many files: trouble over changes over none.
int worseCompareStatus(int a, int b) { return std::max(a, b); }

// Two folders: the later traces paired with their baselines by fibre (the
// header's fibre id with the wavelength, then the number in it, then the
// number in the file name), compared on all cores, one row per pair in the
// baselines' order, then a row for each file left without a partner.
int runCompareFolders(const Options& o) {
  const auto filesRef = sorFilesIn(o.files[0]);
  const auto filesNew = sorFilesIn(o.files[1]);
  for (const auto* files : {&filesRef, &filesNew}) {
    if (*files) continue;
    writeError((files == &filesRef ? o.files[0] : o.files[1]) + " : cannot read folder\n");
    return runtime::refusedStatus;
  }
  // A later trace that is byte for byte its baseline is a comparison with
  // nothing changed, not one file given twice: content does not refuse here.
  const auto withoutContent = [](std::vector<twoway::FibreFile> files) {
    for (twoway::FibreFile& f : files) f.content.clear();
    return files;
  };
  const twoway::FilePairs pairs = twoway::pairByFibre(withoutContent(fibreFilesOf(*filesRef)),
                                                      withoutContent(fibreFilesOf(*filesNew)));
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [i, j] : pairs.pairs) files.emplace_back((*filesRef)[i], (*filesNew)[j]);
  std::vector<std::string> messages(files.size());
  int status = 0;
  bool outputFailed = false;
  BatchCallbacks callbacks;
  callbacks.work = [&](std::size_t index, Analysis& scratch) {
    CompareReport report = compareFiles(files[index].first, files[index].second, o, scratch);
    messages[index] = std::move(report.messages);
    return BatchItem{compareStatus(report.row), compareText(o, report.row)};
  };
  callbacks.deliver = [&](std::size_t index, const BatchItem& item) {
    writeError(messages[index]);
    status = worseCompareStatus(status, item.status);
    outputFailed = !runtime::writeStandardOutput(item.text);
    return !outputFailed;
  };
  // (The batch's own status takes a pair's 1, its changes, for a failure.)
  (void)runBatch(files.size(), o.jobs == 0 ? defaultJobs() : o.jobs, callbacks);
  if (outputFailed) return runtime::refusedStatus;
  const auto unpaired = [&](const std::string& path, const std::string& otherFolder, bool isRef) {
    CompareRow row = emptyCompareRow(o, isRef ? path : std::string(), isRef ? std::string() : path);
    row.status = runtime::refusedStatus;
    row.error = path + " : no file of the same fibre in " + otherFolder;
    writeError(row.error + '\n');
    status = worseCompareStatus(status, compareStatus(row));
    return runtime::writeStandardOutput(compareText(o, row));
  };
  for (const std::size_t i : pairs.unpairedA)
    if (!unpaired((*filesRef)[i], o.files[1], true)) return runtime::refusedStatus;
  for (const std::size_t j : pairs.unpairedB)
    if (!unpaired((*filesNew)[j], o.files[0], false)) return runtime::refusedStatus;
  return status;
}

bool bothFolders(const Options& o) {
  std::error_code ec;
  return std::filesystem::is_directory(o.files[0], ec) &&
         std::filesystem::is_directory(o.files[1], ec);
}

// A trace against its baseline: one line (or JSON row); status 0 when
// nothing changed beyond the limits, 1 with changes, 2 on trouble (its
// reason on standard error, the row still printed). Two folders: a row per
// fibre.
int runCompare(const Options& o) {
  if (bothFolders(o)) {
    if (o.mode == CommandMode::plot) return refuseCommandLine("--compare --plot takes two files, not folders");
    return runCompareFolders(o);
  }
  if (o.mode == CommandMode::plot) {
    if (std::string refusal = refuseOutputTarget(plotOutput, o.plotPath, o.files); !refusal.empty())
      return refuseCommandLine(refusal);
  }
  Analysis work;
  const CompareReport report = compareFiles(o.files[0], o.files[1], o, work);
  if (!report.picture.empty()) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(report.picture.data());
    if (!runtime::writeFileAtomically(o.plotPath, std::span(bytes, report.picture.size()))) {
      writeError(report.messages + runtime::printablePath(o.plotPath) + " : cannot write file\n");
      return runtime::refusedStatus;
    }
  }
  runtime::RunOutcome outcome;
  outcome.status = compareStatus(report.row);
  outcome.output = compareText(o, report.row);
  outcome.errorOutput = report.messages;
  return runtime::finishRun(outcome);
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
  const runtime::PathList files = expandInputs(o.files, o.listSeparator);
  if (!files.error.empty()) return refuseCommandLine(files.error);
  for (const std::string& line : files.skipped) writeError(line + '\n');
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
  if (o.compare) return runCompare(o);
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
