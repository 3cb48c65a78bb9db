// The trace as every analysis reads it: the acquisition facts taken from
// FxdParams and the levels of the DataPts points. Nothing here does I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/sor/event_type.h"
#include "runtime/bulk_memory.h"

namespace sift {

// The acquisition parameters the analyses use, as read from FxdParams.
struct TraceInfo {
  std::int32_t numPts = 0;
  std::int32_t rangeKm = 0;
  std::int32_t distanceUnit = 1;  // 1 "mt", 2 "ft", 3 "mi"
  std::uint16_t pulsewidth = 0;   // ns
  std::uint16_t wavelength = 0;   // nm
  float resolution = 0.0F;        // metres between adjacent samples
  float backscatter = 0.0F;       // dB, negative
  float ior = 0.0F;
};

// The trace in dB relative to its highest level (0 at the top, >= -35.999 as read),
// in bulk memory.
using TraceSamples = runtime::BulkVector<float>;

// Event types (shared with the instruments' own event tables).
using formats::EventType;
using formats::eventTypeName;

// True when samples can be placed on the trace: a sample spacing above 0 and
// finite (a group index or data spacing of 0 gives 0 or infinity).
[[nodiscard]] bool usableSpacing(const TraceInfo& info);

}  // namespace sift
