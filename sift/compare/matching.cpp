/*
 * Pairs the inner events of two traces greedily. candidates lists every allowed (REF, NEW) pairing
 * within a distance, nearest first. fitShift takes the closest pairings, one per event, with no
 * shift and a window of three tolerances, and returns their median offset. matchEvents repeats the
 * greedy take with that shift, first for alike types and then for any types, and finally appends
 * every inner event left without a partner.
 */
#include "sift/compare/matching.h"

#include <algorithm>
#include <cmath>

namespace sift::compare::detail {

namespace {

// The shift is looked for within this many tolerances.
constexpr double shiftSearchTolerances = 3.0;

// Events of any other type are skipped by candidates, so they never appear in a pair or as an
// unpaired row.
bool inner(const EventRecord& e) {
  return e.type == EventType::reflective || e.type == EventType::nonReflect;
}

struct Candidate {
  double apart;
  std::size_t i;
  std::size_t j;
};

std::vector<Candidate> candidates(std::span<const EventRecord> ref, std::span<const EventRecord> now,
                                  double shiftM, double withinM, bool sameType = true) {
  std::vector<Candidate> found;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    for (std::size_t j = 0; j < now.size(); ++j) {
      if (!inner(ref[i]) || !inner(now[j]) || (sameType && ref[i].type != now[j].type)) continue;
      const double apart = std::abs(now[j].distanceM - (ref[i].distanceM + shiftM));
      if (apart <= withinM) found.push_back({apart, i, j});
    }
  }
  // Nearest first lets the greedy loops give each event its closest free partner; std::sort is not
  // stable, so ties come out in unspecified order.
  std::sort(found.begin(), found.end(),
            [](const Candidate& x, const Candidate& y) { return x.apart < y.apart; });
  return found;
}

}  // namespace

double fitShift(std::span<const EventRecord> ref, std::span<const EventRecord> now, double toleranceM) {
  std::vector<double> offsets;
  std::vector<bool> usedRef(ref.size());
  std::vector<bool> usedNow(now.size());
  for (const Candidate& c : candidates(ref, now, 0.0, shiftSearchTolerances * toleranceM)) {
    if (usedRef[c.i] || usedNow[c.j]) continue;
    usedRef[c.i] = usedNow[c.j] = true;
    offsets.push_back(now[c.j].distanceM - ref[c.i].distanceM);
  }
  if (offsets.empty()) return 0.0;
  // With an even count this takes the upper middle value: offsets {1, 2, 4, 5} give index 2, so
  // the shift is 4.
  const auto mid = offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2);
  std::nth_element(offsets.begin(), mid, offsets.end());
  return *mid;
}

std::vector<EventPair> matchEvents(std::span<const EventRecord> ref, std::span<const EventRecord> now,
                                   double shiftM, double toleranceM) {
  std::vector<EventPair> pairs;
  std::vector<bool> usedRef(ref.size());
  std::vector<bool> usedNow(now.size());
  // Alike types first; then an event that changed its type (a splice that
  // began to reflect) still pairs with itself.
  for (const bool sameType : {true, false}) {
    // The second pass sees alike-type candidates again, but any whose two events were both still
    // free were already taken in the first pass.
    for (const Candidate& c : candidates(ref, now, shiftM, toleranceM, sameType)) {
      if (usedRef[c.i] || usedNow[c.j]) continue;
      usedRef[c.i] = usedNow[c.j] = true;
      pairs.push_back({c.i, c.j});
    }
  }
  // REF's unpaired events come first, then NEW's, each in its trace's order.
  for (std::size_t i = 0; i < ref.size(); ++i)
    if (inner(ref[i]) && !usedRef[i]) pairs.push_back({i, std::nullopt});
  for (std::size_t j = 0; j < now.size(); ++j)
    if (inner(now[j]) && !usedNow[j]) pairs.push_back({std::nullopt, j});
  return pairs;
}

}  // namespace sift::compare::detail
