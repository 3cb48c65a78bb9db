// The splice report of a cable: its fibres' two-way events grouped into the
// closures along the link (the places where the cable is joined), each event
// judged against the user's limits.
//
// Every fibre is measured from the same end A, so the events of all fibres lie
// in one frame; events of different fibres within a tolerance of each other
// are one closure. Reflective events are connectors, the others splices.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sift/twoway/cable_limits.h"
#include "sift/twoway/twoway.h"

namespace sift::twoway {

enum class Verdict {
  pass,
  fail,
  unmeasured,  // the loss could be measured on neither trace
  absent,      // the fibre has no event at this closure
};

// One fibre's event at one closure.
// The verdict as the reports write it: pass, fail, unmeasured; empty for a
// fibre without an event at the closure.
[[nodiscard]] std::string_view verdictName(Verdict v);

struct ClosureCell {
  Verdict verdict = Verdict::absent;
  double distanceM = 0.0;  // from A's origin
  bool connector = false;  // a reflective event
  bool found = true;       // false: no event there, the loss measured at the closure
  std::optional<double> lossDb;         // two-way, positive for a loss
  std::optional<double> reflectanceDb;  // the higher of both directions'
  std::optional<double> lossADb;        // one-way from A (an event found), as written
  std::optional<double> lossBDb;        // one-way from B
  // Measured at a shorter wavelength too: the same place's two-way loss
  // there, and whether this one loses clearly more (a bend).
  std::optional<double> shorterLossDb;
  std::uint16_t shorterNm = 0;
  bool bend = false;
};

struct Closure {
  double distanceM = 0.0;  // the mean of its events' distances
  bool connector = false;  // most of its events are reflective
  std::size_t events = 0;  // fibres with an event here
  std::size_t failed = 0;  // fibres failing here
  std::optional<double> meanLossDb;
  std::optional<double> meanReflectanceDb;
  std::optional<std::size_t> worstFibre;  // the fibre with the highest loss
  std::optional<double> worstLossDb;
  std::optional<double> worstReflectanceDb;  // the highest of any fibre
};

struct FibreRow {
  bool analysed = false;  // false: the fibre's pair failed; no cells hold an event
  // fail when a cell or the link's figures fail, else unmeasured when one is
  Verdict verdict = Verdict::pass;
  std::vector<ClosureCell> cells;   // one per closure
  // The link's own figures judged: its end-to-end loss against the link-loss
  // limit and its fibre's attenuation against the attenuation limit (absent
  // when neither limit is given; unmeasured when a judged figure is missing).
  Verdict linkVerdict = Verdict::absent;
  std::optional<double> attenuationDbPerKm;  // over the link, as written
  std::optional<double> lossOverDb;          // the end-to-end loss over its limit by
  std::optional<double> attenuationOverDbPerKm;
};

struct SpliceReport {
  double toleranceM = 0.0;
  SpliceLimits limits;
  std::vector<Closure> closures;  // in order from A
  std::vector<FibreRow> fibres;   // in the order given
};

// The verdict of one event of a link as the reports judge it (its two-way
// loss and reflectance as written, against the limit of its kind); absent
// for the link's Start and End, which are not joints.
[[nodiscard]] Verdict judgeEvent(const LinkEvent& e, const SpliceLimits& limits);

// How far apart the events of one closure may lie on fibres measured with
// this sample spacing and pulse length (metres).
[[nodiscard]] double closureToleranceM(double spacingM, double pulseM);

// The two-way losses of fibre `fibre` at the places `atM` where it has no
// event (none where it cannot be measured).
using MeasureAt = std::function<std::vector<std::optional<double>>(
    std::size_t fibre, std::span<const double> atM)>;

// The report of the cable whose fibres are `links` (null: a fibre whose pair
// failed), grouping events within `toleranceM`. Losses and reflectances are
// judged as written (rounded to 0.001 dB). When one fibre has two events in
// one closure, the one with the higher loss stands for it. A fibre without an
// event at a closure gets the loss `measureAt` (when given) finds at the
// closure's place, judged as a splice.
[[nodiscard]] SpliceReport buildSpliceReport(std::span<const LinkResult* const> links,
                                             double toleranceM, const SpliceLimits& limits,
                                             const MeasureAt& measureAt = {});

// The attenuation of the link's fibre (dB/km): its sections' attenuations
// weighted by their lengths, the events left out; none when no section has one.
[[nodiscard]] std::optional<double> linkAttenuationDbPerKm(const LinkResult& link);

// Why a failing cell fails, with the limit and by how much (the loss, else
// the reflectance); empty for a cell that does not fail.
[[nodiscard]] std::string failReason(const ClosureCell& cell, const SpliceLimits& limits);

// The same for the link's figures of a fibre.
[[nodiscard]] std::string linkFailReason(const FibreRow& row, const LinkResult& link,
                                         const SpliceLimits& limits);

// A place that loses this much more two-way loss at the longer of two
// wavelengths than at the shorter is a bend: a splice or connector loses about
// the same at 1310 and 1550 nm (a few hundredths of a dB apart, mostly less at
// the longer one), while light leaving a bent fibre grows steeply with the
// wavelength. 0.1 dB is well above the two-way figures' spread between
// wavelengths (about 0.02 dB) and as large as a splice's usual limit.
inline constexpr double bendExcessDb = 0.1;

// Marks the bends of one fibre measured at two wavelengths: each place of
// `longer` with a two-way loss is matched with `shorter`'s place within
// `toleranceM` (events, or losses measured at a closure) and gets its loss
// there; a bend when it loses at least bendExcessDb more.
void markBends(const FibreRow& shorter, std::uint16_t shorterNm, FibreRow& longer,
               double toleranceM);

}  // namespace sift::twoway
