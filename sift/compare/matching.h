// The events of two measurements of one fibre paired: the distance shift
// between their frames fitted on the events both show, then each event
// paired with the nearest of the other trace within the tolerance.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "sift/trace/event_record.h"

namespace sift::compare::detail {

// NEW's distance of a place minus REF's: the median offset of the inner
// events that lie within a few tolerances of each other; 0 without any.
[[nodiscard]] double fitShift(std::span<const EventRecord> ref, std::span<const EventRecord> now,
                              double toleranceM);

// An inner event (reflective or not) of either trace, with its partner when
// the other trace shows it too (rows into the events).
struct EventPair {
  std::optional<std::size_t> ref;
  std::optional<std::size_t> now;
};

// Every inner event once: pairs nearest first within `toleranceM` (after the
// shift, types alike), then the unpaired ones.
[[nodiscard]] std::vector<EventPair> matchEvents(std::span<const EventRecord> ref,
                                                 std::span<const EventRecord> now, double shiftM,
                                                 double toleranceM);

}  // namespace sift::compare::detail
