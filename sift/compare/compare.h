// Comparing a later measurement of a fibre (NEW) with its baseline (REF):
// the two traces aligned (a common sample grid at the coarser spacing, a
// small distance shift fitted on the events both show), then the changes
// found two ways: steps in the trace difference NEW - REF (unchanged events
// cancel there, so a change shows even below the event detector's
// threshold), and the events of both analyses matched within a pulse-scale
// tolerance. The fibre end moving (a break) and a change of the loss spread
// along the fibre are reported too.
//
// A pure function of the two analysed traces; reading the files is the
// caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sift/trace/event_record.h"
#include "sift/pipeline/analysis_result.h"

namespace sift::compare {

// The smallest changes reported. The defaults lie above what repeated
// measurements of one fibre differ by (measured with tools/compare_agreement).
inline constexpr double defaultMinLossChangeDb = 0.1;
inline constexpr double defaultMinReflectanceChangeDb = 3.0;
struct Limits {
  double minLossChangeDb = defaultMinLossChangeDb;
  double minReflectanceChangeDb = defaultMinReflectanceChangeDb;
};

// What the header says of an acquisition besides the analysis' values.
struct Acquisition {
  std::uint16_t nominalWavelengthNm = 0;  // GenParams; 0 when not read
  std::optional<std::uint32_t> averages;  // FxdParams
  std::optional<double> rangeM;           // acquisition range as fibre length
  std::optional<double> offsetM;          // acquisition offset as fibre length
};

// The header values of a SOR file in memory (what it holds of them).
[[nodiscard]] Acquisition acquisitionOf(std::span<const std::uint8_t> sor);

// One analysed trace.
struct TraceSide {
  std::span<const float> levels;  // dB per sample
  double spacingM = 0.0;
  double pulseM = 0.0;  // fibre length the pulse covers
  double pulseWidthNs = 0.0;
  double ior = 0.0;
  double wavelengthNm = 0.0;  // the analysis' value
  std::span<const EventRecord> events;  // Start first, End last
  std::optional<double> endToEndLossDb;
  Acquisition acquisition;
};

// The side of a finished analysis (its levels kept) with its header values.
[[nodiscard]] TraceSide sideOf(const AnalysisResult& result, const Acquisition& acquisition);

enum class ChangeKind {
  newEvent,           // a loss (or event) where REF had none
  lostEvent,          // an event of REF that is gone, or a loss that lessened where neither shows one
  lossChange,         // an event both show, its loss changed
  reflectanceChange,  // a reflection both show, its reflectance changed
  fibreEndMoved,      // the fibre ends elsewhere (a break, or a repair)
  attenuationChange,  // loss spread along the fibre, not at one place
};

[[nodiscard]] std::string_view kindName(ChangeKind kind);

// The nearest event of NEW before a change: "afterM metres after event N".
struct Landmark {
  std::int32_t eventNumber = 0;  // NEW's report row number
  double afterM = 0.0;
};

// One change. Distances are in NEW's frame; losses positive for a loss, the
// change positive for more loss. None where the value does not exist (no
// event there in that trace, no reflection) or could not be measured.
struct Change {
  ChangeKind kind = ChangeKind::newEvent;
  double distanceM = 0.0;
  std::optional<double> refDistanceM;  // in REF's own frame, for an event REF shows
  std::optional<double> refLossDb;
  std::optional<double> newLossDb;
  std::optional<double> lossChangeDb;
  std::optional<double> refReflectanceDb;
  std::optional<double> newReflectanceDb;
  std::optional<Landmark> landmark;
};

struct Comparison {
  std::string refusal;                // not empty: the traces cannot be compared
  std::vector<std::string> warnings;  // acquisitions that differ
  double shiftM = 0.0;        // NEW's distance of a place minus REF's
  double spacingM = 0.0;      // the common grid's spacing
  double levelOffsetDb = 0.0;  // NEW - REF over the first section
  std::size_t matchedEvents = 0;
  std::vector<Change> changes;  // by distance
};

// NEW against REF.
[[nodiscard]] Comparison compareTraces(const TraceSide& ref, const TraceSide& now,
                                       const Limits& limits);

// Both traces on the comparison's grid in NEW's frame, REF moved by the
// fitted shift and raised by the level offset so that the two overlie.
struct AlignedTraces {
  double spacingM = 0.0;
  std::vector<double> ref;
  std::vector<double> now;
};

[[nodiscard]] AlignedTraces alignedTraces(const TraceSide& ref, const TraceSide& now,
                                          const Comparison& comparison);

// The tolerance a place is found within: max(10 m, 3 spacings, 1.5 pulse lengths).
[[nodiscard]] double placeToleranceM(double spacingM, double pulseM);

}  // namespace sift::compare
