// Where index walks stop, remembered across walks.
//
// Several phases walk an index one step at a time while a condition holds,
// once per event. When the condition depends on the index alone, every walk
// over the same stretch of trace stops at the same place, so walks started
// from many events would repeat each other's work (a cost of events times
// trace length). A WalkStops evaluates the condition at each index at most
// once and remembers, for every index it passed, where the walk from there
// stops.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace sift {

enum class WalkDirection { down, up };

// The condition must fail somewhere in the walk's direction (every walk of the
// analysis stops at the ends of the trace). Indices in 0 .. size - 1 are
// remembered; outside them the condition is evaluated every time.
template <class Condition>
class WalkStops {
 public:
  WalkStops(WalkDirection direction, std::int64_t size, Condition condition)
      : step_(direction == WalkDirection::down ? -1 : 1),
        size_(std::max<std::int64_t>(size, 0)),
        chunks_(static_cast<std::size_t>((size_ + chunkSize - 1) / chunkSize)),
        condition_(std::move(condition)) {}

  // The first index from i on, in the walk's direction, where the condition fails.
  [[nodiscard]] std::int64_t from(std::int64_t i) {
    std::int64_t k = i;
    std::int64_t stop = 0;
    while (true) {
      if (remembered(k) && storedStop(k) != unknown) {
        stop = storedStop(k);
        break;
      }
      if (!condition_(k)) {
        stop = k;
        break;
      }
      k += step_;
    }
    for (std::int64_t j = i; j != k + step_; j += step_) {
      if (remembered(j)) stopSlot(j) = static_cast<std::int32_t>(stop);
    }
    return stop;
  }

 private:
  static constexpr std::int32_t unknown = std::numeric_limits<std::int32_t>::min();
  // The stops are kept in chunks of indices, each made (all unknown) when a
  // walk first passes through it: walks run near events, so most chunks of a
  // long trace are never made and their memory never touched.
  static constexpr std::int64_t chunkSize = 4096;

  [[nodiscard]] bool remembered(std::int64_t k) const { return k >= 0 && k < size_; }
  [[nodiscard]] std::int32_t storedStop(std::int64_t k) const {
    const std::vector<std::int32_t>& chunk = chunks_[static_cast<std::size_t>(k / chunkSize)];
    return chunk.empty() ? unknown : chunk[static_cast<std::size_t>(k % chunkSize)];
  }
  [[nodiscard]] std::int32_t& stopSlot(std::int64_t k) {
    std::vector<std::int32_t>& chunk = chunks_[static_cast<std::size_t>(k / chunkSize)];
    if (chunk.empty()) chunk.assign(static_cast<std::size_t>(chunkSize), unknown);
    return chunk[static_cast<std::size_t>(k % chunkSize)];
  }

  std::int64_t step_;
  std::int64_t size_;
  std::vector<std::vector<std::int32_t>> chunks_;  // indices stay far inside 32 bits
  Condition condition_;
};

}  // namespace sift
