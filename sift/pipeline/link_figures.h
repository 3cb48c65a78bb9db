// The figures of the whole link that a report gives beside its events: the
// span, the end-to-end loss, the optical return loss, the attenuation of each
// fibre section between two events and the noise floor past the fibre end.
// They are measured on the trace as read (dB below its highest sample) at the
// events a detector found, so both detectors give them the same way; a
// detector that measures a figure itself hands it in instead.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "sift/trace/event_record.h"

namespace sift {

// The fibre between two neighbouring events.
struct SectionFigures {
  double fromM = 0.0;  // the event that opens it
  double toM = 0.0;    // the event that closes it
  // Fitted over the section's backscatter (the event zones left out); none
  // when too few samples remain.
  std::optional<double> attenuationDbPerKm;
  std::optional<double> lossDb;  // attenuation times length
};

struct LinkFigures {
  std::optional<double> spanM;           // Start to End
  std::optional<double> endToEndLossDb;  // backscatter level at Start minus at End, positive for a loss
  // Light returned by the whole fibre, integrated over the trace from Start to
  // End (reflections included) against the backscatter coefficient; none when
  // the file stores no coefficient.
  std::optional<double> returnLossDb;
  std::optional<double> noiseFloorDb;  // mean level past the fibre end
  std::optional<double> noiseSigmaDb;  // its standard deviation
  std::vector<SectionFigures> sections;
};

// What the trace needs to be measured in metres and time.
struct TraceScale {
  double resolutionM = 0.0;     // metres between samples, > 0
  double groupIndex = 0.0;      // > 0
  double pulseWidthNs = 0.0;
  double backscatterDb = 0.0;   // for a 1 ns pulse; 0 when not stored
};

// Figures a detector measured itself, taking the place of the trace's.
struct DetectorFigures {
  // Per section, in order. With `sectionsMeasured`, a section without a
  // figure has no attenuation (too short or too disturbed to tell); without
  // it, the section's attenuation is fitted on the trace.
  std::vector<std::optional<double>> sectionDbPerKm;
  bool sectionsMeasured = false;
  std::optional<double> noiseFloorDb;
  std::optional<double> noiseSigmaDb;
};

[[nodiscard]] LinkFigures measureLink(std::span<const float> levels, const TraceScale& scale,
                                      const std::vector<EventRecord>& events,
                                      const DetectorFigures& own = {});

}  // namespace sift
