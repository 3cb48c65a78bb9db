// The steps of the two-way analysis: the link's frame, the merged events and
// the fits on each trace.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "sift/twoway/direction_view.h"

namespace sift::twoway::detail {

// One detected event (not the Start) in its own direction's frame.
struct Mark {
  std::size_t row = 0;      // index into the direction's events
  double atM = 0.0;         // metres from the direction's own origin
  bool reflective = false;  // a reflection (Reflective or End) rather than a step
  bool end = false;         // the direction's fibre end
};

[[nodiscard]] std::vector<Mark> marksOf(const DirectionView& v);

// How closely two directions' positions of one event must agree: reflections
// (sharp feet) and steps (placed within a pulse or so).
struct Tolerances {
  double reflectionM = 0.0;
  double stepM = 0.0;
  double foldM = 0.0;  // events closer than this are one event
};

[[nodiscard]] Tolerances tolerancesOf(const DirectionView& a, const DirectionView& b);

// Where B's frame lies in A's.
struct Frame {
  double lengthM = 0.0;
  double biasM = 0.0;  // a step's detected place lies this far past it, in either direction
  std::size_t anchors = 0;
  // The length the events gave when it disagreed with both fibre ends by
  // more than a pulse length and the ends' length replaced it.
  std::optional<double> rejectedM;
};

[[nodiscard]] Frame fitFrame(const std::vector<Mark>& marksA, const std::vector<Mark>& marksB,
                             const Tolerances& tolerances);

// One event of the link with the rows each direction has for it.
struct MergedEvent {
  double distanceM = 0.0;
  EventType type = EventType::nonReflect;
  std::optional<std::size_t> rowA;
  std::optional<std::size_t> rowB;
};

[[nodiscard]] std::vector<MergedEvent> mergeEvents(const DirectionView& a, const DirectionView& b,
                                                   const Frame& frame,
                                                   const Tolerances& tolerances);

// The zone a direction's detector gave the event in `row` (metres past its
// place, at most a few pulse lengths; 0 for none, a Start or an End).
[[nodiscard]] double zoneLength(const std::optional<std::size_t>& row, const DirectionView& v);

// One direction's one-way losses of every merged event (none for the Start,
// the End, and where its trace gives no fit) and attenuation of every
// section (dB/km), indexed as the merged list.
struct OneWayMeasures {
  std::vector<std::optional<double>> lossDb;
  std::vector<std::optional<double>> sectionDbPerKm;
};

// `fromB`: the view is B's, whose frame runs the other way.
[[nodiscard]] OneWayMeasures measureDirection(const DirectionView& v, bool fromB,
                                              const std::vector<MergedEvent>& events,
                                              const DirectionView& other, const Frame& frame);

}  // namespace sift::twoway::detail
