// One file's analysis, from its bytes to a plain record: what the report
// line, the JSON rows, the plot, the batch and the measuring tools are all
// made from, whichever detector found the events. A file that gives no
// report yields the same record with its failure as a value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sor/key_events.h"
#include "formats/sor/sor_file.h"
#include "formats/sor/sor_header.h"
#include "runtime/run_outcome.h"
#include "sift/classic/phases/analysis_state.h"
#include "sift/trace/event_record.h"
#include "sift/pipeline/link_figures.h"

namespace sift {

// The detectors that can produce the events.
enum class Detector { classic, adaptive };

[[nodiscard]] constexpr std::string_view detectorName(Detector d) {
  return d == Detector::classic ? "classic" : "adaptive";
}

// Why a file gave no report. Each kind has one status and one message line.
enum class Failure {
  none,
  unreadable,      // the file could not be read (status 2)
  refused,         // the reader cannot use the file (status 2)
  tooManyPoints,   // more points than the reader takes (status 6; its line is an error line)
  tooShort,        // too few samples to analyse (status 1)
  analysisFailed,  // the analysis stopped part way (status 1: "File problem  . Aborting...")
  outOfMemory,     // memory ran out outside the analysis (status 2: "out of memory")
};

struct AnalysisResult {
  std::string file;
  int status = 0;  // the exit status the plain run ends with
  Failure failure = Failure::none;
  std::string error;  // for a failure: its message line, without newline
  Detector detector = Detector::classic;
  // Lines the classic analysis prints before its report or its failure line
  // (the start search's "Max element ..." lines), newlines included.
  std::string diagnostics;
  std::optional<TraceInfo> trace;   // once the trace was read
  // The trace as stored (dB below its highest sample, not clipped at the
  // classic reader's floor), when asked for.
  std::vector<float> levels;
  std::vector<EventRecord> events;  // status 0: the report rows in order
  // The instrument's own events from the file's KeyEvents block, on the same
  // distance scale as `events` (once the trace was read; empty without one).
  std::vector<formats::InstrumentEvent> instrumentEvents;
  // The totals stored after those events, when the block holds them whole.
  std::optional<formats::KeyEventsSummary> instrumentSummary;
  std::optional<formats::SorHeader> header;  // once the file was parsed (not for the plain report)
  LinkFigures link;                          // status 0: measured at `events` (not for the plain report)
  // The scale of the events' levels: the classic analysis lowers a trace
  // whose launch starts high by this many dB before measuring, so its levels
  // sit this much below the trace as read (`levels`); 0 otherwise, and for
  // the adaptive detector, which measures the trace as read.
  double levelShiftDb = 0.0;
};

// The wavelength in nm: the analysis keeps some suppliers' value in 0.1 nm
// units; no OTDR wavelength reaches 2000 nm, so larger values are tenths.
[[nodiscard]] constexpr double wavelengthNm(const TraceInfo& t) {
  constexpr double tenthsFrom = 2000.0;
  constexpr double tenthsPerNm = 10.0;
  const auto w = static_cast<double>(t.wavelength);
  return w >= tenthsFrom ? w / tenthsPerNm : w;
}

struct AnalyseRequest {
  Detector detector = Detector::classic;
  bool keepLevels = false;  // fill AnalysisResult::levels (for the plot)
  // Only what the plain report line prints: no header, no link figures, and a
  // sample spacing that places no sample is not refused (the line prints it).
  bool plainReport = false;
};

// Analyses one SOR file already parsed; `name` labels the record and its
// messages. `work` is scratch space: passing the same one for many files
// reuses its buffers. Never throws: every failure is in the record.
[[nodiscard]] AnalysisResult analyse(std::string_view name, const formats::SorFile& file,
                                     const AnalyseRequest& request, Analysis& work);

// The same for a file in memory (parsed here, once).
[[nodiscard]] AnalysisResult analyse(std::string_view name, std::span<const std::uint8_t> bytes,
                                     const AnalyseRequest& request, Analysis& work);
[[nodiscard]] AnalysisResult analyse(std::string_view name, std::span<const std::uint8_t> bytes,
                                     const AnalyseRequest& request = {});

// Reads the file `path` and analyses its bytes; a file that cannot be read
// gives its refusal line as the failure.
[[nodiscard]] AnalysisResult analyseFile(const std::string& path, const AnalyseRequest& request,
                                         Analysis& work);

// The classic phases of a loaded trace, giving the report rows.
using ClassicSteps = std::function<std::vector<EventRecord>(Analysis& a)>;

// Runs `steps` on the trace loaded into `a` under the one catch-all failure
// handler: refused as too short below the classic minimum, else the rows and
// diagnostics into `result`, or on any failure the diagnostics gathered so far
// and the failure line.
void analyseClassic(std::string_view name, Analysis& a, const ClassicSteps& steps,
                    AnalysisResult& result);

// ---- The plain run as a view of the record ----

// Standard output, standard error and the exit status of the plain run for
// `result`, byte for byte: the classic diagnostics and the report line, or
// the failure's one line (on standard error for too many points, where
// standard output stays empty).
[[nodiscard]] runtime::RunOutcome plainRunOutcome(const AnalysisResult& result);

// The plain run of a file in memory; `name` labels its messages.
[[nodiscard]] runtime::RunOutcome runOnBytes(std::string_view name,
                                             std::span<const std::uint8_t> file,
                                             Detector detector = Detector::classic);

// The plain adaptive run of the file `path` (kept for the command line until
// it calls analyseFile itself).
[[nodiscard]] runtime::RunOutcome runAdaptiveFile(const std::string& path);

// Empties `a` for the next file. Its samples' bulk memory is given back, so
// the next file read and samples reuse the same touched pages.
void recycle(Analysis& a);

}  // namespace sift
