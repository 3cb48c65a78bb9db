// The link's frame (its length and the detectors' step bias) and the merged
// list of its events.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "sift/twoway/link_parts.h"

namespace sift::twoway::detail {

namespace {

// Positions agree within this many metres whatever the sampling, within
// this many sample spacings, and steps within this many pulse lengths.
constexpr double minToleranceM = 10.0;
constexpr double toleranceSpacings = 3.0;
constexpr double stepTolerancePulses = 3.0;
// Events closer than this many pulse lengths leave no fibre between them to fit.
constexpr double foldPulses = 4.0;
// A detector's last event lies past the link's far end by less than this
// share of the link.
constexpr double endOvershoot = 0.1;
// A pair of reflections counts this many times a pair with a step in the vote
// for the length: connectors are placed far more sharply than splices.
constexpr double reflectionVote = 3.0;
// The vote looks at no more than this many events of each direction (a noisy
// trace with thousands of events would otherwise cost the square of them).
constexpr std::size_t largestVote = 1000;
// A pair's sum holds both directions' errors: the vote's window is two step
// tolerances wide, and the steps' excess is twice the bias.
constexpr double bothDirections = 2.0;

struct PairSum {
  double sumM = 0.0;
  bool reflections = false;  // both events are reflections
};

double finalMarkM(const std::vector<Mark>& marks) {
  return marks.empty() ? 0.0 : marks.back().atM;
}

// Every pair's sum of distances that could be the link's length: not much
// shorter than either direction's last event.
std::vector<PairSum> pairSums(const std::vector<Mark>& marksA, const std::vector<Mark>& marksB,
                              double shortestM) {
  std::vector<PairSum> sums;
  const std::size_t countA = std::min(marksA.size(), largestVote);
  const std::size_t countB = std::min(marksB.size(), largestVote);
  for (std::size_t i = 0; i < countA; ++i) {
    for (std::size_t j = 0; j < countB; ++j) {
      const double sum = marksA[i].atM + marksB[j].atM;
      if (sum >= shortestM) sums.push_back({sum, marksA[i].reflective && marksB[j].reflective});
    }
  }
  std::sort(sums.begin(), sums.end(),
            [](const PairSum& x, const PairSum& y) { return x.sumM < y.sumM; });
  return sums;
}

// The window of sums two step tolerances wide with the most votes; its
// weighted mean is the first guess of the length.
std::optional<double> votedLength(const std::vector<PairSum>& sums, double widthM) {
  std::size_t from = 0;
  double votes = 0.0;
  double best = 0.0;
  std::optional<double> guess;
  double weighted = 0.0;
  for (std::size_t to = 0; to < sums.size(); ++to) {
    const double w = sums[to].reflections ? reflectionVote : 1.0;
    votes += w;
    weighted += w * sums[to].sumM;
    while (sums[to].sumM - sums[from].sumM > widthM) {
      const double v = sums[from].reflections ? reflectionVote : 1.0;
      votes -= v;
      weighted -= v * sums[from].sumM;
      ++from;
    }
    if (votes > best) {
      best = votes;
      guess = weighted / votes;
    }
  }
  return guess;
}

// Which pairs of marks a sum is taken from.
enum class PairKind { bothReflections, oneReflection, bothSteps };

bool isKind(const Mark& a, const Mark& b, PairKind kind) {
  switch (kind) {
    case PairKind::bothReflections:
      return a.reflective && b.reflective;
    case PairKind::oneReflection:
      return a.reflective != b.reflective;
    case PairKind::bothSteps:
      return !a.reflective && !b.reflective;
  }
  return false;
}

// For each of A's marks, the B mark of the kind asked for whose sum with it
// lies nearest `lengthM`, within `toleranceM`.
std::vector<double> nearestSums(const std::vector<Mark>& marksA, const std::vector<Mark>& marksB,
                                double lengthM, double toleranceM, PairKind kind) {
  std::vector<double> sums;
  for (const Mark& a : marksA) {
    std::optional<double> nearest;
    for (const Mark& b : marksB) {
      if (!isKind(a, b, kind)) continue;
      const double sum = a.atM + b.atM;
      if (std::abs(sum - lengthM) > toleranceM) continue;
      if (!nearest || std::abs(sum - lengthM) < std::abs(*nearest - lengthM)) nearest = sum;
    }
    if (nearest) sums.push_back(*nearest);
  }
  return sums;
}

double mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (const double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : std::midpoint(values[mid - 1], values[mid]);
}

bool isReflection(const EventRecord& row) {
  return row.type == EventType::reflective || row.type == EventType::end;
}

}  // namespace

std::vector<Mark> marksOf(const DirectionView& v) {
  std::vector<Mark> marks;
  for (std::size_t row = 0; row < v.events.size(); ++row) {
    const EventRecord& e = v.events[row];
    if (e.type == EventType::start) continue;
    marks.push_back({row, e.distanceM, isReflection(e), e.type == EventType::end});
  }
  return marks;
}

Tolerances tolerancesOf(const DirectionView& a, const DirectionView& b) {
  Tolerances t;
  const double spacing = std::max(a.spacingM, b.spacingM);
  const double pulse = std::max(a.pulseM, b.pulseM);
  t.reflectionM = std::max({minToleranceM, toleranceSpacings * spacing, pulse});
  t.stepM = std::max(t.reflectionM, stepTolerancePulses * pulse);
  t.foldM = std::max(t.reflectionM, foldPulses * pulse);
  return t;
}

namespace {

// The frame whose reflections (else steps) lie within `windowM` of `centreM`:
// the pairs of reflections near it, else the pairs of a reflection and a
// step, fix the length; the pairs of steps within a step tolerance of it the
// bias of the steps' detected places. Without any reflection the steps fix
// the length, and the bias stays 0.
Frame frameNear(const std::vector<Mark>& marksA, const std::vector<Mark>& marksB, double centreM,
                double windowM, const Tolerances& tolerances) {
  Frame frame;
  // A reflection seen from one side only as a step (a gain, often) still
  // sits at the reflection's foot: such pairs anchor the length when no
  // pair of reflections does.
  std::vector<double> anchors =
      nearestSums(marksA, marksB, centreM, windowM, PairKind::bothReflections);
  if (anchors.empty())
    anchors = nearestSums(marksA, marksB, centreM, windowM, PairKind::oneReflection);
  const std::vector<double> steps =
      nearestSums(marksA, marksB, centreM, tolerances.stepM, PairKind::bothSteps);
  frame.anchors = anchors.size();
  if (anchors.empty()) {
    frame.lengthM = steps.empty() ? centreM : median(steps);
    return frame;
  }
  frame.lengthM = mean(anchors);
  if (!steps.empty()) {
    // Both directions' places of a step are late, each by the bias.
    const double largest = tolerances.stepM / bothDirections;
    frame.biasM =
        std::clamp((median(steps) - frame.lengthM) / bothDirections, -largest, largest);
  }
  return frame;
}

const Mark* endOf(const std::vector<Mark>& marks) {
  return !marks.empty() && marks.back().end ? &marks.back() : nullptr;
}

// The length both directions' fibre ends give when they agree within a
// pulse length (each end lies at the link's length in its own frame).
std::optional<double> endsLength(const std::vector<Mark>& marksA, const std::vector<Mark>& marksB,
                                 double pulseM) {
  const Mark* endA = endOf(marksA);
  const Mark* endB = endOf(marksB);
  if (endA == nullptr || endB == nullptr || std::abs(endA->atM - endB->atM) > pulseM)
    return std::nullopt;
  return std::midpoint(endA->atM, endB->atM);
}

bool farFromBothEnds(double lengthM, const std::vector<Mark>& marksA,
                     const std::vector<Mark>& marksB, double pulseM) {
  return std::abs(lengthM - endOf(marksA)->atM) > pulseM &&
         std::abs(lengthM - endOf(marksB)->atM) > pulseM;
}

}  // namespace

// The length is the sum of the distances at which the two directions see one
// event. A vote over every pair finds the sum most events share, and the
// events near it fix the length (frameNear). A spurious pair of reflections
// (an echo, a reflection one detector invented) can still pull that mean
// away: both directions' fibre ends bound it. A length farther than a pulse
// length from the end each trace shows gives way to the length the ends give,
// refined by the reflections within a pulse length of it.
Frame fitFrame(const std::vector<Mark>& marksA, const std::vector<Mark>& marksB,
               const Tolerances& tolerances) {
  const double shortest = (1.0 - endOvershoot) * std::max(finalMarkM(marksA), finalMarkM(marksB));
  const std::optional<double> guess =
      votedLength(pairSums(marksA, marksB, shortest), bothDirections * tolerances.stepM);
  if (!guess) {
    // No pair at all: the farther of the two ends.
    Frame frame;
    frame.lengthM = std::max({finalMarkM(marksA), finalMarkM(marksB), 0.0});
    return frame;
  }
  const Frame fitted = frameNear(marksA, marksB, *guess, tolerances.stepM, tolerances);
  // (At least a pulse: a fibre end is placed to a few samples.)
  const double bound = tolerances.reflectionM;
  const std::optional<double> ends = endsLength(marksA, marksB, bound);
  if (!ends || !farFromBothEnds(fitted.lengthM, marksA, marksB, bound)) return fitted;
  Frame bounded = frameNear(marksA, marksB, *ends, bound, tolerances);
  if (farFromBothEnds(bounded.lengthM, marksA, marksB, bound)) {
    bounded = Frame{};
    bounded.lengthM = *ends;
  }
  bounded.rejectedM = fitted.lengthM;
  return bounded;
}

}  // namespace sift::twoway::detail
