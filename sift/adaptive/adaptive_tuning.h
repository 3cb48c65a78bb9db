// The adaptive detector's tuning: every threshold that is a choice rather
// than a property of the trace, in one record with its defaults. Tests and
// the agreement tool override values by name; the defaults were chosen over
// the whole sample set at once, never for one file.
#pragma once

#include <span>
#include <string_view>

namespace sift {

// Each field names its own default value.
// NOLINTBEGIN(readability-magic-numbers)
struct AdaptiveTuning {
  // Fit windows span this many pulse lengths.
  double windowPulses = 6.0;
  // Detection in multiples of the local noise of each measure.
  double peakSigmas = 10.0;
  double stepSigmas = 6.0;
  // Steps are also looked for over lines as short as this many pulse
  // lengths, each width double the one before, up to the fit window.
  double finestStepPulses = 2.0;
  // Close steps are looked for as local maxima of the step between means of
  // this many pulse lengths (0: not looked for), in multiples of its noise;
  // that noise is measured down to widths of this many pulse lengths (the
  // mean of twice the samples never spreads more, so the finest spread caps
  // the wider ones).
  double localStepPulses = 1.0;
  double localStepSigmas = 8.0;
  double finestNoisePulses = 0.5;
  // A close step is kept only this many pulse lengths clear of every
  // candidate of the other searches.
  double localClearPulses = 1.0;
  // A close step's measure within this fraction of its top is its plateau.
  double localPlateau = 0.995;
  // Detection at those finer widths in multiples of their noise.
  double fineStepSigmas = 8.0;
  // The knee fit: a ramp of this many pulse lengths between two lines, its
  // start looked for within this many pulse lengths of the step found (0:
  // no knee fit).
  double kneeRampPulses = 3.0;
  double kneeReachPulses = 2.0;
  double footSigmas = 2.0;
  // The foot of a rise is where it is this fraction of the way to the threshold.
  double footFraction = 0.25;
  // A line before a rise shortened by an event just before it spans at least
  // this many windows.
  double shortLineWindows = 0.25;
  // A reflection has fallen back to half its height this many pulse lengths
  // after its top.
  double reflectionFallPulses = 3.0;
  // Smallest reflection height reported, whatever the noise (dB).
  double minPeakDb = 0.1;
  // Loss and end thresholds when the header stores none (dB).
  double lossThresholdDb = 0.05;
  double endThresholdDb = 3.0;
  // The level past the fibre end counts as noise within this many sigmas,
  // and at least this many dB.
  double floorSigmas = 3.0;
  double minFloorMarginDb = 0.5;
  // Loss fits reach at most this many windows along a section.
  double sectionWindows = 10.0;
  // Step candidates are kept from this fraction of the loss threshold on.
  double candidateLossFraction = 0.5;
  // A step must stand this many times clear of its fits' noise.
  double pruneSigmas = 6.0;
  // Once the fibre end is known, a step whose transition is steep holds at
  // this many times the noise of window-long lines on either side of that
  // transition (0: no such test), as long as its whole sections show its loss
  // the same way too. Its transition is the trace's slope over this many
  // pulse lengths against the fibre's slope beside it, looked for within a
  // pulse length of the step, and is steep at this many times that measure's
  // spread. Slow ripple moves the section lines as much as a small step does,
  // but it does not steepen the trace over a pulse or two; the slope measure
  // is that short, so events close together leave most of a block to
  // measure its spread on, and the short lines do not reach across the
  // neighbours the pruning dropped.
  double steepPruneSigmas = 4.0;
  double transitionPulses = 1.5;
  double transitionSigmas = 3.5;
  // Fibre attenuation steeper than this (dB/km) is a launch or receiver tail.
  double steepestFibreDbPerKm = 5.0;
  double slopeSigmas = 4.0;
  // A decaying tail ends the fibre once it lies this far below the backscatter.
  double minEndDropDb = 1.0;
  // Backscatter resumes after an event when a window of fibre-like slope lies
  // this many floor margins above the noise floor within this many windows
  // of the event's zone.
  double resumeMargins = 2.0;
  double resumeWindows = 3.0;
};
// NOLINTEND(readability-magic-numbers)

struct AdaptiveTuningField {
  std::string_view name;
  double AdaptiveTuning::*value;
};

// Every field of the record by name, in declaration order.
[[nodiscard]] std::span<const AdaptiveTuningField> adaptiveTuningFields();

// Sets the field `name`; false when no field has that name.
[[nodiscard]] bool setAdaptiveTuning(AdaptiveTuning& tuning, std::string_view name, double value);

}  // namespace sift
