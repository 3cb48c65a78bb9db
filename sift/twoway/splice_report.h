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
#include <string_view>
#include <vector>

#include "sift/twoway/twoway.h"

namespace sift::twoway {

// The acceptance limits (dB): a splice may lose up to maxSpliceLossDb, a
// connector up to maxConnectorLossDb and reflect up to maxReflectanceDb.
inline constexpr double defaultMaxSpliceLossDb = 0.1;
inline constexpr double defaultMaxConnectorLossDb = 0.5;
inline constexpr double defaultMaxReflectanceDb = -40.0;

struct SpliceLimits {
  double maxSpliceLossDb = defaultMaxSpliceLossDb;
  double maxConnectorLossDb = defaultMaxConnectorLossDb;
  double maxReflectanceDb = defaultMaxReflectanceDb;
};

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
  Verdict verdict = Verdict::pass;  // fail when a cell fails, else unmeasured when one is
  std::vector<ClosureCell> cells;   // one per closure
};

struct SpliceReport {
  double toleranceM = 0.0;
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

}  // namespace sift::twoway
