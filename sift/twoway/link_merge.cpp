// The merged list of the link's events: both directions' events in A's frame,
// those both found paired, Start at 0 and End at the link's length.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "sift/twoway/link_parts.h"

namespace sift::twoway::detail {

namespace {

// One direction's event placed in A's frame.
struct Placed {
  std::size_t row = 0;
  double atM = 0.0;
  bool reflective = false;
  bool end = false;
  bool used = false;
};

// Steps are detected `biasM` past their place in the direction of travel.
std::vector<Placed> placeEvents(const DirectionView& v, const Frame& frame, bool fromB) {
  std::vector<Placed> placed;
  for (const Mark& m : marksOf(v)) {
    const double own = m.reflective ? m.atM : m.atM - frame.biasM;
    const bool end = v.events[m.row].type == EventType::end;
    placed.push_back({m.row, fromB ? frame.lengthM - own : own, m.reflective, end, false});
  }
  return placed;
}

struct Pairing {
  std::size_t a = 0;
  std::size_t b = 0;
  double apartM = 0.0;
};

// Pairs within tolerance, nearest first, each event in at most one pair.
std::vector<Pairing> pairEvents(std::vector<Placed>& fromA, std::vector<Placed>& fromB,
                                const Tolerances& tolerances) {
  std::vector<Pairing> candidates;
  for (std::size_t i = 0; i < fromA.size(); ++i) {
    for (std::size_t j = 0; j < fromB.size(); ++j) {
      const double apart = std::abs(fromA[i].atM - fromB[j].atM);
      const bool sharp = fromA[i].reflective && fromB[j].reflective;
      if (apart <= (sharp ? tolerances.reflectionM : tolerances.stepM))
        candidates.push_back({i, j, apart});
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Pairing& x, const Pairing& y) { return x.apartM < y.apartM; });
  std::vector<Pairing> pairs;
  for (const Pairing& c : candidates) {
    if (fromA[c.a].used || fromB[c.b].used) continue;
    fromA[c.a].used = true;
    fromB[c.b].used = true;
    pairs.push_back(c);
  }
  return pairs;
}

// An event inside the link: a reflection when either direction saw one (an
// End before the link's end is a reflection too), else a step.
EventType insideType(const DirectionView& a, const DirectionView& b,
                     const std::optional<std::size_t>& rowA,
                     const std::optional<std::size_t>& rowB) {
  const auto reflects = [](const DirectionView& v, const std::optional<std::size_t>& row) {
    if (!row) return false;
    const EventRecord& e = v.events[*row];
    return e.type == EventType::reflective ||
           (e.type == EventType::end && e.reflectanceDb.has_value());
  };
  return reflects(a, rowA) || reflects(b, rowB) ? EventType::reflective : EventType::nonReflect;
}

// The link's ends: A's Start at 0 with B's End if it lies there, B's Start at
// the length with A's End if it lies there.
void addEnds(const DirectionView& a, const DirectionView& b, const Frame& frame,
             const Tolerances& tolerances, std::vector<Placed>& fromA,
             std::vector<Placed>& fromB, std::vector<MergedEvent>& events) {
  MergedEvent start;
  start.type = EventType::start;
  if (!a.events.empty() && a.events.front().type == EventType::start) start.rowA = 0;
  MergedEvent end;
  end.type = EventType::end;
  end.distanceM = frame.lengthM;
  if (!b.events.empty() && b.events.front().type == EventType::start) end.rowB = 0;
  for (Placed& p : fromB) {
    if (p.end && !p.used && std::abs(p.atM) <= tolerances.stepM) {
      start.rowB = p.row;
      p.used = true;
    }
  }
  for (Placed& p : fromA) {
    if (p.end && !p.used && std::abs(p.atM - frame.lengthM) <= tolerances.stepM) {
      end.rowA = p.row;
      p.used = true;
    }
  }
  events.push_back(start);
  events.push_back(end);
}

// The longer zone either direction's detector gave an event.
double zoneOf(const MergedEvent& e, const DirectionView& a, const DirectionView& b) {
  return std::max(zoneLength(e.rowA, a), zoneLength(e.rowB, b));
}

// An event one direction found alone and the next one the other direction
// found alone, with less fibre between them, beyond the longer of their
// zones, than a fit needs: one event both directions found, placed differently (a
// step in a launch's tail is placed by where the tail bends). It lies
// between both places.
bool oneEventPlacedTwice(const MergedEvent& last, const MergedEvent& e, const DirectionView& a,
                         const DirectionView& b, const Tolerances& tolerances) {
  const bool alone = (last.rowA && !last.rowB && e.rowB && !e.rowA) ||
                     (last.rowB && !last.rowA && e.rowA && !e.rowB);
  // (The longer zone of the two, so that swapping A and B decides alike.)
  const double zone = std::max(zoneOf(last, a, b), zoneOf(e, a, b));
  return alone && e.distanceM - last.distanceM - zone < tolerances.stepM;
}

// Two events closer than a few pulse lengths cannot both be measured (the
// fibre between them holds no fit) and are one event to a trace: the one
// both directions found, else a reflection, else the first, stands for both.
std::vector<MergedEvent> foldCloseEvents(const std::vector<MergedEvent>& events,
                                         const DirectionView& a, const DirectionView& b,
                                         const Tolerances& tolerances) {
  const auto rank = [](const MergedEvent& e) {
    return (e.rowA && e.rowB ? 2 : 0) + (e.type == EventType::reflective ? 1 : 0);
  };
  std::vector<MergedEvent> folded;
  for (const MergedEvent& e : events) {
    const bool inside = e.type != EventType::start && e.type != EventType::end;
    if (inside && folded.size() > 1 && oneEventPlacedTwice(folded.back(), e, a, b, tolerances)) {
      MergedEvent& last = folded.back();
      last.distanceM = std::midpoint(last.distanceM, e.distanceM);
      if (e.rowA) last.rowA = e.rowA;
      if (e.rowB) last.rowB = e.rowB;
      if (e.type == EventType::reflective) last.type = EventType::reflective;
      continue;
    }
    if (inside && folded.size() > 1 && e.distanceM - folded.back().distanceM < tolerances.foldM) {
      MergedEvent& last = folded.back();
      const bool reflective =
          last.type == EventType::reflective || e.type == EventType::reflective;
      if (rank(e) > rank(last)) last = e;
      if (reflective) last.type = EventType::reflective;
      continue;
    }
    folded.push_back(e);
  }
  return folded;
}

}  // namespace

std::vector<MergedEvent> mergeEvents(const DirectionView& a, const DirectionView& b,
                                     const Frame& frame, const Tolerances& tolerances) {
  std::vector<Placed> fromA = placeEvents(a, frame, false);
  std::vector<Placed> fromB = placeEvents(b, frame, true);
  std::vector<MergedEvent> events;
  addEnds(a, b, frame, tolerances, fromA, fromB, events);
  for (const Pairing& p : pairEvents(fromA, fromB, tolerances)) {
    MergedEvent e;
    // A reflection's foot is sharper than a step's place: when one side saw
    // a reflection and the other a step, the reflection places the event.
    const Placed& x = fromA[p.a];
    const Placed& y = fromB[p.b];
    e.distanceM = x.reflective == y.reflective ? std::midpoint(x.atM, y.atM)
                  : x.reflective               ? x.atM
                                               : y.atM;
    e.rowA = fromA[p.a].row;
    e.rowB = fromB[p.b].row;
    events.push_back(e);
  }
  const auto addAlone = [&events](const std::vector<Placed>& placed, bool isA) {
    for (const Placed& p : placed) {
      if (p.used) continue;
      MergedEvent e;
      e.distanceM = p.atM;
      (isA ? e.rowA : e.rowB) = p.row;
      events.push_back(e);
    }
  };
  addAlone(fromA, true);
  addAlone(fromB, false);
  // Events outside the link or on its ends cannot be told from the ends.
  const double inner = tolerances.reflectionM;
  std::vector<MergedEvent> kept{events[0]};
  std::sort(events.begin() + 2, events.end(),
            [](const MergedEvent& x, const MergedEvent& y) { return x.distanceM < y.distanceM; });
  for (std::size_t k = 2; k < events.size(); ++k) {
    MergedEvent& e = events[k];
    if (e.distanceM <= inner || e.distanceM >= frame.lengthM - inner) continue;
    e.type = insideType(a, b, e.rowA, e.rowB);
    kept.push_back(e);
  }
  kept.push_back(events[1]);
  return foldCloseEvents(kept, a, b, tolerances);
}

}  // namespace sift::twoway::detail
