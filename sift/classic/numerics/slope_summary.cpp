/*
 * Turns the slope trace and its magnitude, handed over in pieces, into per-block figures. add
 * appends each piece to a carry buffer per trace, summarises every full block there, then drops
 * the used values so only an incomplete block's remainder waits for the next piece.
 * magnitudeFirst_ keeps the trace index of the magnitude buffer's front, so jumpAt stays an index
 * into the whole trace. finish resets the summariser and hands back the summary.
 */
#include "sift/classic/numerics/slope_summary.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "sift/classic/numerics/bounded.h"

namespace sift {

namespace {

constexpr std::int64_t halfSlopeBlock = slopeBlock / 2;

// The last index in lo .. hi holding `value`; `none` when there is none.
std::int64_t lastIndexOf(std::span<const float> values, std::int64_t lo, std::int64_t hi,
                         float value, std::int64_t none) {
  for (std::int64_t i = hi; i >= lo; --i) {
    if (sampleAt(values, i) == value) return i;
  }
  return none;
}

// The figures of one magnitude block of slopeBlock values starting at trace
// index `first`, whose mean and deviation are `stats`.
SteepBlock steepBlock(std::span<const float> block, std::int64_t first, const MeanStdDev& stats) {
  SteepBlock out;
  const std::int64_t last = slopeBlock - 1;
  out.top = rangeMinMax(block, 0, last).max;
  out.mean = stats.mean;
  out.stdDev = stats.stdDev;
  // With `last` as the not-found result, a top found only at index 99 also yields 99, which sends
  // the search to the first half.
  std::int64_t jump = lastIndexOf(block, 0, last, out.top, last);
  if (jump == last) {
    const float halfTop = rangeMinMax(block, 0, halfSlopeBlock).max;
    // Searches indices 0 .. 49 for the highest of 0 .. 50; when it is not found there, jump stays
    // at the last index.
    jump = lastIndexOf(block, 0, halfSlopeBlock - 1, halfTop, last);
  }
  out.jumpAt = static_cast<std::int32_t>(first + jump);
  return out;
}

// Moves the values of `carry` from `used` on to its front.
void dropFront(std::vector<float>& carry, std::size_t used) {
  carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(used));
}

}  // namespace

void SlopeSummariser::add(std::span<const float> slope, std::span<const float> magnitude) {
  slope_.insert(slope_.end(), slope.begin(), slope.end());
  magnitude_.insert(magnitude_.end(), magnitude.begin(), magnitude.end());

  constexpr auto statsBlock = static_cast<std::size_t>(blockSize);
  std::size_t used = 0;
  // With 450 values carried, two 200-value blocks are summarised (used = 400) and 50 values wait.
  for (; used + statsBlock <= slope_.size(); used += statsBlock) {
    const std::span<const float> block(slope_.data() + used, statsBlock);
    const MinMax range = rangeMinMax(block, 0, blockSize - 1);
    summary_.slopeRanges.push_back({range.min, range.max});
  }
  dropFront(slope_, used);

  constexpr auto steepSize = static_cast<std::size_t>(slopeBlock);
  // Integer division leaves out an incomplete block: 250 values give two blocks, and 50 wait.
  std::vector<MeanStdDev> blockStats(magnitude_.size() / steepSize);
  blockMeanStdDevs(magnitude_, steepSize, blockStats);
  used = 0;
  for (const MeanStdDev& stats : blockStats) {
    const std::span<const float> block(magnitude_.data() + used, steepSize);
    summary_.steepBlocks.push_back(steepBlock(block, magnitudeFirst_, stats));
    magnitudeFirst_ += slopeBlock;
    used += steepSize;
  }
  dropFront(magnitude_, used);
}

SlopeSummary SlopeSummariser::finish() {
  slope_.clear();
  magnitude_.clear();
  magnitudeFirst_ = 0;
  // Swapping in an empty summary leaves the summariser ready for a new trace.
  return std::exchange(summary_, {});
}

SlopeSummary summariseSlopes(std::span<const float> slope, std::span<const float> magnitude) {
  SlopeSummariser summariser;
  summariser.add(slope, magnitude);
  return summariser.finish();
}

}  // namespace sift
