// The report line written from its rows: one row per event, nine
// comma-terminated fields each, all on one line. Both detectors print
// through it.
#pragma once

#include <span>
#include <string>

#include "sift/trace/event_record.h"

namespace sift {

// The line with its newline. Distances of the first column and the Start and
// End levels are written as floats, the other values as the doubles they
// hold; an absent value leaves its field empty.
[[nodiscard]] std::string reportText(std::span<const EventRecord> rows);

}  // namespace sift
