// Two-way analysis of one fibre measured from both ends.
//
// A one-way loss at a joint between fibres of different backscatter is off by
// the backscatter difference: one direction sees too much loss, the other as
// much too little (a gain). The mean of the two one-way losses at the same
// point cancels it. This layer moves B's distances into A's frame (distance
// from A's origin = link length - distance from B's origin), merges both
// directions' events into one list of the link's events and measures every
// event on both traces with the same least-squares fits, so each event gets a
// loss from A, a loss from B and their mean.
//
// Everything here is a pure function of the two analysed traces (levels and
// event rows); reading the files is the caller's.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sift/trace/reflectance.h"
#include "sift/trace/event_record.h"
#include "sift/pipeline/analysis_result.h"
#include "sift/twoway/direction_view.h"

namespace sift::twoway {

// The view of a finished analysis; its levels must have been kept.
[[nodiscard]] DirectionView viewOf(const AnalysisResult& result);

// One event of the link. Losses are positive for a loss.
struct LinkEvent {
  double distanceM = 0.0;  // from A's origin
  EventType type = EventType::nonReflect;
  bool seenA = false;  // A's detector found it
  bool seenB = false;
  std::optional<double> lossADb;  // measured on A's trace
  std::optional<double> lossBDb;  // measured on B's trace
  // The mean of both; the one side's loss when the other could not be measured.
  std::optional<double> lossDb;
  // Each direction's reflectance: a value an OTDR can see, or none with why.
  MeasuredReflectance reflectanceA;
  MeasuredReflectance reflectanceB;
};

// Which traces gave an event's loss: both; one, the trace that sees the event
// through fibre when it lies in the other's dead zone near that trace's own
// end (or where the other's fits found no room); or neither.
enum class MeasuredFrom { none, a, b, both };

[[nodiscard]] inline MeasuredFrom measuredFrom(const LinkEvent& e) {
  if (e.lossADb && e.lossBDb) return MeasuredFrom::both;
  if (e.lossADb) return MeasuredFrom::a;
  return e.lossBDb ? MeasuredFrom::b : MeasuredFrom::none;
}

// The fibre between two neighbouring events, attenuation in dB/km.
struct LinkSection {
  double fromM = 0.0;
  double toM = 0.0;
  std::optional<double> attenuationADbPerKm;
  std::optional<double> attenuationBDbPerKm;
  std::optional<double> attenuationDbPerKm;  // the mean of both (or the one measured)
};

struct LinkResult {
  double lengthM = 0.0;  // A's origin to B's origin
  // How far each direction's detector placed a non-reflective event past its
  // true place, fitted from the events both found (0 without reflective anchors).
  double positionBiasM = 0.0;
  std::size_t anchors = 0;  // reflective events both directions found (they fix the length)
  // The length the events gave when it lay farther than a pulse length from
  // the fibre end each trace shows: the ends' length replaced it (a warning
  // says so).
  std::optional<double> rejectedLengthM;
  std::size_t matched = 0;  // events both directions found
  std::vector<LinkEvent> events;      // Start at 0, the link's events, End at the length
  std::vector<LinkSection> sections;  // between neighbouring events
  std::optional<double> endToEndLossDb;
  // Why a figure of the link is null (a loss or reflectance that could not
  // be measured), one line each.
  std::vector<std::string> warnings;
};

// Two directions of one fibre: A from its own end, B from the other.
[[nodiscard]] LinkResult analyseLink(const DirectionView& a, const DirectionView& b);

// The two-way loss at each of `atM` (metres from A's origin, inside the link)
// where neither detector found an event: each measured on both traces with
// the fits of analyseLink, its neighbours the link's events. None for a place
// outside the link or without room for the fits.
[[nodiscard]] std::vector<std::optional<double>> lossesAt(const DirectionView& a,
                                                          const DirectionView& b,
                                                          std::span<const double> atM);

}  // namespace sift::twoway
