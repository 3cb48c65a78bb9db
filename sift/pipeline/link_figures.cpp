#include "sift/pipeline/link_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "formats/sor/units.h"

namespace sift {

namespace {

// Fewest samples a section fit or the noise floor is taken from.
constexpr std::int64_t fewestSamples = 8;
// Levels are 5 log10 of the returned power (one-way dB): power = 10^(L / 5).
constexpr double oneWayDbPerDecade = 5.0;
constexpr double powerDbPerDecade = 10.0;
// Light travels to a sample and back.
constexpr double roundTrip = 2.0;

struct LineFit {
  double slope = 0.0;      // dB per sample
  double intercept = 0.0;  // dB at sample 0
};

// Least squares over samples [from, to).
std::optional<LineFit> fitLine(std::span<const float> levels, std::int64_t from, std::int64_t to) {
  from = std::max<std::int64_t>(from, 0);
  to = std::min(to, static_cast<std::int64_t>(levels.size()));
  if (to - from < fewestSamples) return std::nullopt;
  double sx = 0.0;
  double sy = 0.0;
  double sxx = 0.0;
  double sxy = 0.0;
  for (std::int64_t i = from; i < to; ++i) {
    const auto x = static_cast<double>(i);
    const double y = levels[static_cast<std::size_t>(i)];
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const auto n = static_cast<double>(to - from);
  const double denominator = n * sxx - sx * sx;
  if (!(denominator > 0.0)) return std::nullopt;
  const double slope = (n * sxy - sx * sy) / denominator;
  return LineFit{slope, (sy - slope * sx) / n};
}

// Sample positions are kept within this range whatever the distance, so that
// sums of positions never overflow (no trace comes near it).
constexpr double farthestSample = 1e12;

std::int64_t sampleAt(double metres, const TraceScale& scale) {
  const double at = metres / scale.resolutionM;
  if (!(at > 0.0)) return 0;
  return static_cast<std::int64_t>(std::llround(std::min(at, farthestSample)));
}

// Samples the pulse spreads an event over: its length in fibre.
std::int64_t pulseSamples(const TraceScale& scale) {
  const double metres = scale.pulseWidthNs * formats::metresPerNs / scale.groupIndex / roundTrip;
  const double samples = std::ceil(metres / scale.resolutionM);
  return samples > 1.0 ? static_cast<std::int64_t>(std::min(samples, farthestSample)) : 1;
}

// The samples of the section after event `e` up to event `next`, the zone of
// `e` and one pulse either side left out.
std::pair<std::int64_t, std::int64_t> sectionSamples(const EventRecord& e, const EventRecord& next,
                                                     const TraceScale& scale) {
  const std::int64_t guard = pulseSamples(scale);
  const double zoneEnd = std::max(e.distanceM, e.zoneEndM.value_or(e.distanceM));
  return {sampleAt(zoneEnd, scale) + guard, sampleAt(next.distanceM, scale) - guard};
}

const EventRecord* firstOf(const std::vector<EventRecord>& events, EventType type) {
  const auto found = std::find_if(events.begin(), events.end(),
                                  [type](const EventRecord& e) { return e.type == type; });
  return found == events.end() ? nullptr : &*found;
}

void noiseFloor(std::span<const float> levels, std::int64_t from, LinkFigures& link) {
  const auto n = static_cast<std::int64_t>(levels.size());
  from = std::max<std::int64_t>(from, 0);
  if (n - from < fewestSamples) return;
  double sum = 0.0;
  for (std::int64_t i = from; i < n; ++i) sum += levels[static_cast<std::size_t>(i)];
  const double mean = sum / static_cast<double>(n - from);
  double squares = 0.0;
  for (std::int64_t i = from; i < n; ++i) {
    const double d = levels[static_cast<std::size_t>(i)] - mean;
    squares += d * d;
  }
  link.noiseFloorDb = mean;
  link.noiseSigmaDb = std::sqrt(squares / static_cast<double>(n - from));
}

// The returned light of samples [from, to) against the light sent: each
// sample's power relative to the backscatter at `startLevel`, whose
// coefficient the file gives, times the round-trip time the sample spans.
std::optional<double> returnLoss(std::span<const float> levels, std::int64_t from, std::int64_t to,
                                 double startLevel, const TraceScale& scale) {
  if (!(scale.backscatterDb < 0.0) || to <= from) return std::nullopt;
  double sum = 0.0;
  for (std::int64_t i = from; i < to; ++i) {
    sum += std::pow(powerDbPerDecade, (levels[static_cast<std::size_t>(i)] - startLevel) /
                                          oneWayDbPerDecade);
  }
  const double sampleNs = roundTrip * scale.resolutionM * scale.groupIndex / formats::metresPerNs;
  const double returned = std::pow(powerDbPerDecade, scale.backscatterDb / powerDbPerDecade) * sum *
                          sampleNs;
  // More light back than was sent: the start level is not the backscatter
  // the coefficient describes (a saturated or shifted trace).
  if (!(returned > 0.0) || !(returned <= 1.0)) return std::nullopt;
  return -powerDbPerDecade * std::log10(returned);
}

std::vector<std::optional<LineFit>> sectionFits(std::span<const float> levels,
                                                const TraceScale& scale,
                                                const std::vector<EventRecord>& events,
                                                const DetectorFigures& own, LinkFigures& link) {
  std::vector<std::optional<LineFit>> fits;
  for (std::size_t k = 0; k + 1 < events.size(); ++k) {
    const auto [from, to] = sectionSamples(events[k], events[k + 1], scale);
    const std::optional<LineFit> fit = fitLine(levels, from, to);
    SectionFigures s{events[k].distanceM, events[k + 1].distanceM, std::nullopt, std::nullopt};
    if (fit) s.attenuationDbPerKm = -fit->slope / scale.resolutionM * formats::metresPerKilometre;
    if (own.sectionsMeasured) s.attenuationDbPerKm = std::nullopt;
    if (k < own.sectionDbPerKm.size() && own.sectionDbPerKm[k])
      s.attenuationDbPerKm = own.sectionDbPerKm[k];
    if (s.attenuationDbPerKm)
      s.lossDb = *s.attenuationDbPerKm * (s.toM - s.fromM) / formats::metresPerKilometre;
    link.sections.push_back(s);
    fits.push_back(fit);
  }
  return fits;
}

}  // namespace

LinkFigures measureLink(std::span<const float> levels, const TraceScale& scale,
                        const std::vector<EventRecord>& events, const DetectorFigures& own) {
  LinkFigures link;
  if (!(scale.resolutionM > 0.0) || !(scale.groupIndex > 0.0) || events.empty()) return link;
  const std::vector<std::optional<LineFit>> fits = sectionFits(levels, scale, events, own, link);
  const EventRecord* start = firstOf(events, EventType::start);
  const EventRecord* end = firstOf(events, EventType::end);
  if (start == nullptr) start = &events.front();
  if (end == nullptr) end = &events.back();
  if (end->distanceM > start->distanceM) link.spanM = end->distanceM - start->distanceM;
  const std::int64_t endSample = sampleAt(end->distanceM, scale);
  noiseFloor(levels, endSample + 2 * pulseSamples(scale), link);
  if (own.noiseFloorDb) link.noiseFloorDb = own.noiseFloorDb;
  if (own.noiseSigmaDb) link.noiseSigmaDb = own.noiseSigmaDb;
  // The backscatter level at Start and at End, from the nearest fitted sections.
  const auto first = std::find_if(fits.begin(), fits.end(), [](const auto& f) { return f.has_value(); });
  const auto last = std::find_if(fits.rbegin(), fits.rend(), [](const auto& f) { return f.has_value(); });
  if (first == fits.end() || !link.spanM) return link;
  const auto levelAt = [&](const LineFit& f, double metres) {
    return f.intercept + f.slope * metres / scale.resolutionM;
  };
  const double startLevel = levelAt(**first, start->distanceM);
  link.endToEndLossDb = startLevel - levelAt(**last, end->distanceM);
  link.returnLossDb = returnLoss(levels, sampleAt(start->distanceM, scale),
                                 std::min<std::int64_t>(endSample + pulseSamples(scale),
                                                        static_cast<std::int64_t>(levels.size())),
                                 startLevel, scale);
  return link;
}

}  // namespace sift
