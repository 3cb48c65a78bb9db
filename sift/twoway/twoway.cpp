/*
 * Turns two analysed directions of one fibre into one link result: both directions' events are
 * merged in A's frame, every event and section is measured on each trace, and the two one-way
 * figures are averaged. analyseLink and lossesAt run the same steps in the same order: tolerances,
 * a fitted frame, merged events, then one measurement per direction. lossesAt also slips the
 * requested places in among the events before measuring. The end-to-end loss and the warnings are
 * derived from the finished events and sections, so they are computed last.
 */
#include "sift/twoway/twoway.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>

#include "formats/sor/units.h"
#include "sift/twoway/link_parts.h"

namespace sift::twoway {

namespace {

// The pulse runs out and back: its length of fibre is half its length in time.
constexpr double roundTrip = 2.0;
// Used when the trace gives no positive index.
constexpr double defaultIndexOfRefraction = 1.5;

// With both figures, their mean; with one, that one; with neither, none. For example, 0.30 dB from
// A and 0.10 dB from B give 0.20 dB, and the backscatter step that inflates one side and shrinks
// the other cancels.
std::optional<double> meanOf(const std::optional<double>& x, const std::optional<double>& y) {
  if (x && y) return std::midpoint(*x, *y);
  return x ? x : y;
}

// An event found by only one detector has no row on the other trace, so that side's reflectance
// stays the default, with no value.
MeasuredReflectance reflectanceOf(const DirectionView& v, const std::optional<std::size_t>& row) {
  if (!row) return {};
  return MeasuredReflectance::fromStored(v.events[*row].reflectanceDb);
}

// k indexes link.events, where Start is 0, and the name counts from 1. So k = 1 at 1234.6 m reads
// "event 2 at 1235 m".
std::string eventName(std::size_t k, const LinkEvent& e) {
  return "event " + std::to_string(k + 1) + " at " + std::to_string(std::lround(e.distanceM)) +
         " m";
}

// A direction's fibre end lies at the link's length in its own frame; one
// farther away than a pulse length says the length, or that end, is wrong.
void endWarnings(const LinkResult& link, const DirectionView& a, const DirectionView& b,
                 std::vector<std::string>& warnings) {
  // Set only when the frame replaced the events' length with the fibre ends' length.
  if (link.rejectedLengthM) {
    warnings.push_back("link length " + std::to_string(std::lround(*link.rejectedLengthM)) +
                       " m fitted from the events disagrees with both fibre ends by more than a "
                       "pulse length: the fibre ends' length " +
                       std::to_string(std::lround(link.lengthM)) + " m is used");
  }
  // The wider of the two pulses sets how far an end may stray.
  const double pulseM = std::max(a.pulseM, b.pulseM);
  for (const auto& [side, v] : {std::pair('A', &a), std::pair('B', &b)}) {
    // A direction whose last row is not an End shows no fibre end to check against.
    if (v->events.empty() || v->events.back().type != EventType::end) continue;
    const double endM = v->events.back().distanceM;
    if (std::abs(endM - link.lengthM) <= pulseM) continue;
    warnings.push_back("link length " + std::to_string(std::lround(link.lengthM)) +
                       " m disagrees with the fibre end " + side + " shows (" +
                       std::to_string(std::lround(endM)) + " m) by more than a pulse length");
  }
}

// Why the link's null figures are null.
std::vector<std::string> warningsOf(const LinkResult& link) {
  std::vector<std::string> warnings;
  // The first and last events are Start and End, which carry no loss, so they are skipped.
  for (std::size_t k = 1; k + 1 < link.events.size(); ++k) {
    const LinkEvent& e = link.events[k];
    if (!e.lossDb) {
      warnings.push_back(eventName(k, e) +
                         ": loss not measured (too little fibre beside it to fit on "
                         "either trace)");
    }
    // (A stored figure outside the range; a detector that saw no
    // reflection there leaves nothing to say.)
    for (const auto& [side, r] : {std::pair('A', &e.reflectanceA), std::pair('B', &e.reflectanceB)}) {
      // Only a stored figure out of range is reported; other gaps leave nothing to say.
      if (r->gap() == ReflectanceGap::outOfRange)
        warnings.push_back(eventName(k, e) + ": reflectance from " + side + " not measured (" +
                           std::string(r->reason()) + ")");
    }
  }
  if (!link.endToEndLossDb)
    warnings.emplace_back("end-to-end loss not measured (an event or every section lacks a figure)");
  return warnings;
}

// The loss from one end to the other: every event's two-way loss and every
// section's two-way attenuation over its length; a section with no fit takes
// the mean attenuation of the others.
std::optional<double> endToEndLoss(const LinkResult& link) {
  // First pass: the length-weighted mean of the fitted sections. For example, 2 km at 0.35 and 1
  // km at 0.20 give 0.90 / 3 = 0.30 dB/km, so an unfitted 0.5 km section adds 0.15 dB.
  double fitted = 0.0;
  double fittedKm = 0.0;
  for (const LinkSection& s : link.sections) {
    if (!s.attenuationDbPerKm) continue;
    const double km = (s.toM - s.fromM) / formats::metresPerKilometre;
    fitted += *s.attenuationDbPerKm * km;
    fittedKm += km;
  }
  // No fitted length means no mean to fill gaps with. The negated test also rejects NaN.
  if (!(fittedKm > 0.0)) return std::nullopt;
  const double meanPerKm = fitted / fittedKm;
  double total = 0.0;
  for (const LinkSection& s : link.sections) {
    const double km = (s.toM - s.fromM) / formats::metresPerKilometre;
    total += s.attenuationDbPerKm.value_or(meanPerKm) * km;
  }
  for (std::size_t k = 1; k + 1 < link.events.size(); ++k) {
    // One unmeasured event makes the whole total unknown rather than understated.
    if (!link.events[k].lossDb) return std::nullopt;
    total += *link.events[k].lossDb;
  }
  return total;
}

}  // namespace

DirectionView viewOf(const AnalysisResult& result) {
  DirectionView v;
  v.levels = result.levels;
  v.events = result.events;
  if (result.trace) {
    const TraceInfo& t = *result.trace;
    v.spacingM = static_cast<double>(t.resolution);
    const double ior = t.ior > 0.0F ? static_cast<double>(t.ior) : defaultIndexOfRefraction;
    // The pulse width in time becomes metres in fibre, slowed by the index and halved for the
    // round trip.
    v.pulseM = static_cast<double>(t.pulsewidth) * formats::metresPerNs / ior / roundTrip;
  }
  return v;
}

LinkResult analyseLink(const DirectionView& a, const DirectionView& b) {
  const detail::Tolerances tolerances = detail::tolerancesOf(a, b);
  const detail::Frame frame =
      detail::fitFrame(detail::marksOf(a), detail::marksOf(b), tolerances);
  const std::vector<detail::MergedEvent> merged = detail::mergeEvents(a, b, frame, tolerances);
  // Each direction is measured on its own trace against the same merged list, with the other view
  // passed alongside; the flag is false for A and true for B.
  const detail::OneWayMeasures fromA = detail::measureDirection(a, false, merged, b, frame);
  const detail::OneWayMeasures fromB = detail::measureDirection(b, true, merged, a, frame);

  LinkResult link;
  link.lengthM = frame.lengthM;
  link.positionBiasM = frame.biasM;
  link.anchors = frame.anchors;
  link.rejectedLengthM = frame.rejectedM;
  for (std::size_t k = 0; k < merged.size(); ++k) {
    const detail::MergedEvent& m = merged[k];
    LinkEvent e;
    e.distanceM = m.distanceM;
    e.type = m.type;
    e.seenA = m.rowA.has_value();
    e.seenB = m.rowB.has_value();
    // Only joints count; Start and End, found by both, are left out.
    if (e.seenA && e.seenB && m.type != EventType::start && m.type != EventType::end)
      ++link.matched;
    e.lossADb = fromA.lossDb[k];
    e.lossBDb = fromB.lossDb[k];
    e.lossDb = meanOf(e.lossADb, e.lossBDb);
    e.reflectanceA = reflectanceOf(a, m.rowA);
    e.reflectanceB = reflectanceOf(b, m.rowB);
    link.events.push_back(e);
  }
  // n events give n − 1 sections, so index k lines up with fromA.sectionDbPerKm[k].
  for (std::size_t k = 0; k + 1 < merged.size(); ++k) {
    LinkSection s;
    s.fromM = merged[k].distanceM;
    s.toM = merged[k + 1].distanceM;
    s.attenuationADbPerKm = fromA.sectionDbPerKm[k];
    s.attenuationBDbPerKm = fromB.sectionDbPerKm[k];
    s.attenuationDbPerKm = meanOf(s.attenuationADbPerKm, s.attenuationBDbPerKm);
    link.sections.push_back(s);
  }
  // warningsOf reads endToEndLossDb, so this must come first; endWarnings then appends to the same
  // list.
  link.endToEndLossDb = endToEndLoss(link);
  link.warnings = warningsOf(link);
  endWarnings(link, a, b, link.warnings);
  return link;
}

std::vector<std::optional<double>> lossesAt(const DirectionView& a, const DirectionView& b,
                                            std::span<const double> atM) {
  const detail::Tolerances tolerances = detail::tolerancesOf(a, b);
  const detail::Frame frame =
      detail::fitFrame(detail::marksOf(a), detail::marksOf(b), tolerances);
  const std::vector<detail::MergedEvent> events = detail::mergeEvents(a, b, frame, tolerances);
  // The places join the events as events neither direction found, in order.
  struct Entry {
    detail::MergedEvent event;
    std::optional<std::size_t> place;
  };
  std::vector<Entry> entries;
  entries.reserve(events.size() + atM.size());
  for (const detail::MergedEvent& e : events) entries.push_back({e, std::nullopt});
  std::vector<std::optional<double>> losses(atM.size());
  // With fewer than two events there is no span to measure within, and every place stays none.
  if (entries.size() < 2) return losses;
  const double startM = entries.front().event.distanceM;
  const double endM = entries.back().event.distanceM;
  for (std::size_t p = 0; p < atM.size(); ++p) {
    // Only places strictly between Start and End are measured; the others stay none.
    if (!(atM[p] > startM && atM[p] < endM)) continue;
    entries.push_back({{atM[p], EventType::nonReflect, std::nullopt, std::nullopt}, p});
  }
  // Sorting from index 1 keeps Start first. Stability keeps an event ahead of a requested place at
  // the same distance.
  std::stable_sort(entries.begin() + 1, entries.end(), [](const Entry& x, const Entry& y) {
    return x.event.distanceM < y.event.distanceM;
  });
  // The End stays last whatever its place.
  std::stable_partition(entries.begin() + 1, entries.end(),
                        [](const Entry& e) { return e.event.type != EventType::end; });
  std::vector<detail::MergedEvent> merged;
  merged.reserve(entries.size());
  for (const Entry& e : entries) merged.push_back(e.event);
  const detail::OneWayMeasures fromA = detail::measureDirection(a, false, merged, b, frame);
  const detail::OneWayMeasures fromB = detail::measureDirection(b, true, merged, a, frame);
  // Entries and merged share indices, so entry k's one-way losses are fromA.lossDb[k] and
  // fromB.lossDb[k], written back to the place's slot in the caller's order.
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (entries[k].place) losses[*entries[k].place] = meanOf(fromA.lossDb[k], fromB.lossDb[k]);
  return losses;
}

}  // namespace sift::twoway
