// One direction of a two-way measurement as the link analysis reads it.
#pragma once

#include <span>

#include "sift/trace/event_record.h"

namespace sift::twoway {

// One direction's analysed trace.
struct DirectionView {
  std::span<const float> levels;        // dB per sample (0 at the top)
  double spacingM = 0.0;                // metres between samples
  double pulseM = 0.0;                  // fibre length the pulse covers
  std::span<const EventRecord> events;  // the report rows, Start first
};

}  // namespace sift::twoway
