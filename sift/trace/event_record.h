// One row of the report as a plain record: what the report line, the JSON
// rows and the plot are made from, whichever detector found the events.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sift/trace/trace.h"

namespace sift {

// One row of the report. Every value is the number the report line prints
// for it; a field the report leaves empty is nullopt. Distances are in
// metres, losses, reflectances and levels in dB.
struct EventRecord {
  std::int32_t number = 0;  // report row number, from 1
  EventType type = EventType::start;
  std::int32_t sampleIndex = 0;  // 0 for the start
  double distanceM = 0.0;
  std::optional<double> lossDb;
  std::optional<double> reflectanceDb;
  std::optional<double> peakM;
  std::optional<double> zoneEndM;  // zone end, transition end, or the launch level point
  std::optional<double> levelDb;   // at the event, after the launch, before the end
  std::optional<double> levelBeforeDb;
};

}  // namespace sift
