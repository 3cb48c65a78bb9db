// The finished analysis of one file as a plain record: what the JSON rows
// and the plot are made from, whichever detector found the events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/key_events.h"
#include "formats/sor_header.h"
#include "sift/classic/analysis_state.h"
#include "sift/classic/event_record.h"
#include "sift/pipeline/link_figures.h"

namespace sift {

// The detectors that can produce the events.
enum class Detector { classic, adaptive };

[[nodiscard]] constexpr std::string_view detectorName(Detector d) {
  return d == Detector::classic ? "classic" : "adaptive";
}

struct AnalysisResult {
  std::string file;
  int status = 0;     // the exit status the plain run would end with
  std::string error;  // for a refused or failed file: its message line
  Detector detector = Detector::classic;
  std::optional<TraceInfo> trace;   // once the trace was read
  std::vector<float> levels;        // the trace as read (dB), when asked for
  std::vector<EventRecord> events;  // status 0: the report rows in order
  // The instrument's own events from the file's KeyEvents block, on the same
  // distance scale as `events` (once the trace was read; empty without one).
  std::vector<formats::InstrumentEvent> instrumentEvents;
  // The totals stored after those events, when the block holds them whole.
  std::optional<formats::KeyEventsSummary> instrumentSummary;
  std::optional<formats::SorHeader> header;  // once the file's bytes were read
  LinkFigures link;                          // status 0: measured at `events`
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
};

// Reads and analyses the SOR file `path` into a record, with the outcome and
// status of the plain run. `work` is scratch space; passing the same one for
// many files reuses its buffers.
[[nodiscard]] AnalysisResult analyseFile(const std::string& path, const AnalyseRequest& request,
                                         Analysis& work);

// Empties `a` for the next file while keeping its large buffers' capacity.
void recycle(Analysis& a);

}  // namespace sift
