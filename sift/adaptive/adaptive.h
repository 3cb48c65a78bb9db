// The adaptive event detector: an opt-in analysis beside the classic one.
//
// Every scale comes from the trace and its header: the pulse length in
// samples sets the transition width and the fit windows, the noise measured
// along the trace and past the fibre end sets the detection thresholds, and
// the FxdParams thresholds set the smallest reported loss and the end test.
// It shares the SOR reader and nothing of the classic analysis state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/sor/key_events.h"
#include "runtime/bulk_memory.h"
#include "formats/sor/sor_file.h"
#include "sift/adaptive/adaptive_tuning.h"
#include "sift/trace/reflectance.h"
#include "sift/trace/trace.h"
#include "sift/trace/event_record.h"
#include "sift/trace/sor_reader.h"

namespace sift {

// A trace as the adaptive detector reads it: levels in dB below the highest
// sample, not clipped, with the header values it needs.
// The levels of a trace, in bulk memory.
using AdaptiveLevels = runtime::BulkVector<double>;

// The detector's bulk arrays, in bytes per sample: the levels, the three sums
// the line fits are drawn from, and the trace model's per-sample measures
// (the window step, the fibre slope and the close-step search's step).
// Announced together, before the first of them is written, so that they
// share huge pages: a stretch advised for small pages stays so.
inline constexpr std::size_t adaptiveBulkBytesPerSample = 7 * sizeof(double);

struct AdaptiveTrace {
  AdaptiveLevels levels;
  double resolutionM = 0.0;  // metres between samples
  formats::AcquisitionExtras extras;
};

// One detected event. Distances are metres from sample 0; a value that does
// not apply to the event's type is NaN.
struct AdaptiveEvent {
  EventType type = EventType::nonReflect;
  std::int32_t index = 0;
  double distanceM = 0.0;
  double lossDb = 0.0;
  MeasuredReflectance reflectance;  // reflections (and a reflective End) only
  double peakM = 0.0;
  double zoneEndM = 0.0;        // end of the event's dead zone
  double levelDb = 0.0;         // backscatter level just before the event
  double sectionDbPerKm = 0.0;  // attenuation of the fibre section before the event (NaN: unknown)
};

struct AdaptiveResult {
  std::vector<AdaptiveEvent> events;  // Start first, End last
  double noiseFloorDb = 0.0;          // mean level past the fibre end
  double noiseSigmaDb = 0.0;          // spread of the level past the fibre end
  std::int32_t pulseSamples = 0;
  std::int32_t fitWindow = 0;
};

enum class AdaptiveLoad { ok, refused, tooManyPoints, tooShort, badSpacing };

struct AdaptiveLoadResult {
  AdaptiveLoad status = AdaptiveLoad::ok;
  std::string message;  // one line naming the file, without newline
  LoadResult load;      // the shared reader's outcome
  // The header values; read through the file's Map when the shared reader
  // refuses a file whose supplier tag names the other block layout.
  TraceInfo info;
  AdaptiveTrace trace;
};

// The adaptive trace of a parsed file that the shared reader has already
// read, with `loaded` and `info` that read's outcome: the file is not loaded
// a second time (the levels come from the DataPts points the reader found).
// When the shared reader refused the file, it is read by its Map's own
// layout, as above. `name` labels the messages.
[[nodiscard]] AdaptiveLoadResult adaptiveTraceOf(std::string_view name,
                                                 const formats::SorFile& file,
                                                 const LoadResult& loaded, const TraceInfo& info);

// Reads a parsed SOR file with the shared reader, then takes its adaptive trace.
[[nodiscard]] AdaptiveLoadResult loadAdaptiveTrace(std::string_view name,
                                                   const formats::SorFile& file);

// The same for a file in memory, not parsed yet.
[[nodiscard]] AdaptiveLoadResult loadAdaptiveTrace(std::string_view name,
                                                   std::span<const std::uint8_t> file);

[[nodiscard]] AdaptiveResult detectAdaptive(const AdaptiveTrace& trace);
// The same with tuning values other than the defaults.
[[nodiscard]] AdaptiveResult detectAdaptive(const AdaptiveTrace& trace, const AdaptiveTuning& tuning);

// The report rows as records, each value the number the report line prints.
[[nodiscard]] std::vector<EventRecord> adaptiveEventRecords(const AdaptiveResult& result);

}  // namespace sift
