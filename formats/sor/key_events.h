// The instrument's own view of a SOR file: the acquisition fields the
// adaptive analysis needs beyond the shared reader (offsets, thresholds) and
// the event table the instrument stored in its KeyEvents block.
//
// Distances are put on the analysis scale, where sample 0 lies at 0 m. The
// instrument measures its event times from its own origin, which sits
// (user offset + front-panel offset) after sample 0: the user offset (GenParams)
// moves the origin past a launch fibre, the front-panel offset (FxdParams,
// revision 2.00 only) past the stretch of trace recorded before the front
// panel. Both are one-way times in units of 100 ps, as are the event times.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/sor/event_type.h"
#include "formats/sor/sor_file.h"

namespace formats {

struct AcquisitionExtras {
  bool oldLayout = false;              // FxdParams without its block id (1995 layout)
  std::int32_t userOffset = 0;         // GenParams, 100 ps
  std::int32_t frontPanelOffset = 0;   // FxdParams, 100 ps
  std::int32_t acquisitionOffset = 0;  // FxdParams, 100 ps
  std::int32_t dataSpacing = 0;        // 100 ps per 10000 points
  std::int32_t groupIndex = 0;         // index of refraction x 100000
  std::uint16_t pulseWidthNs = 0;
  double backscatterDb = 0.0;           // for a 1 ns pulse, negative; 0 when not stored
  double lossThresholdDb = 0.0;         // 0 when not stored
  double reflectanceThresholdDb = 0.0;  // negative; 0 when not stored
  double endThresholdDb = 0.0;          // 0 when not stored
  double scaleFactor = 1.0;             // DataPts scale factor (stored 1000 = 1.0)
};

// One event of the instrument's table.
struct InstrumentEvent {
  EventType type = EventType::nonReflect;
  double distanceM = 0.0;  // on the analysis scale
  double lossDb = 0.0;
  std::optional<double> reflectanceDb;  // none when the instrument stored none
  std::string code;                     // the six-character event code
};

// The totals the instrument stored after its events: the loss between its
// two end-to-end markers and the optical return loss between its two
// return-loss markers. Markers on the analysis scale.
struct KeyEventsSummary {
  double endToEndLossDb = 0.0;
  double endToEndStartM = 0.0;
  double endToEndEndM = 0.0;
  double returnLossDb = 0.0;
  double returnLossStartM = 0.0;
  double returnLossEndM = 0.0;
};

struct KeyEventsTable {
  bool present = false;                 // the file lists a KeyEvents block
  bool oldLayout = false;               // events without marker locations (1995 layout)
  double originM = 0.0;                 // where the instrument's 0 m lies on the analysis scale
  std::vector<InstrumentEvent> events;  // as stored, cut short where the block ends
  std::optional<KeyEventsSummary> summary;  // when every event and the totals were read
};

// Metres of fibre per 100 ps of one-way time.
[[nodiscard]] double metresPer100ps(std::int32_t groupIndex);

// Both readers find their blocks in the file's block table.
[[nodiscard]] AcquisitionExtras readAcquisitionExtras(const SorFile& file);
[[nodiscard]] KeyEventsTable readKeyEvents(const SorFile& file);

// The same for bytes not parsed yet (each parses them once).
[[nodiscard]] AcquisitionExtras readAcquisitionExtras(std::span<const std::uint8_t> file);
[[nodiscard]] KeyEventsTable readKeyEvents(std::span<const std::uint8_t> file);

// The instrument's fibre end: its first End event, else its last event; none
// when the table is empty.
[[nodiscard]] std::optional<double> instrumentFibreEnd(const KeyEventsTable& table);

}  // namespace formats
