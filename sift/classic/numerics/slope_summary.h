// The slope traces as the detection reads them: block by block.
//
// The detection reads the slope trace and its magnitude only through block
// figures: the lowest and highest slope of each statistics block (the last
// resort of the fibre end), and the highest magnitude, the mean and deviation
// and the position of the highest value of each 100-value magnitude block
// (the steep positions of the reflection search). The summariser computes
// exactly those figures, with the same routines on the same values, from the
// traces handed to it in consecutive pieces, so the traces never need to be
// held whole.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sift {

// Samples per statistics block of the trace (and of the slope trace).
inline constexpr std::int32_t blockSize = 200;

// Values per block of the slope magnitude the reflection search reads.
inline constexpr std::int32_t slopeBlock = 100;

// One 100-value block of the slope magnitude.
struct SteepBlock {
  float top = 0.0F;     // highest value
  float mean = 0.0F;    // mean and deviation of the block's values
  float stdDev = 0.0F;
  // Where a jump in this block is taken to be: the block's last index holding
  // its highest value; when that is the block's last index (the jump runs on
  // into the next block), the last index of the first half holding the
  // highest of the block's first 51 values.
  std::int32_t jumpAt = 0;
};

// The lowest and highest value of one statistics block of the slope trace.
struct SlopeRange {
  float min = 0.0F;
  float max = 0.0F;
};

struct SlopeSummary {
  std::vector<SlopeRange> slopeRanges;  // per full statistics block of the slope trace
  std::vector<SteepBlock> steepBlocks;  // per full 100-value block of the magnitude
};

// Builds a SlopeSummary from the slope trace and its magnitude given piece by
// piece, in order (each piece the same number of values of both).
class SlopeSummariser {
 public:
  void add(std::span<const float> slope, std::span<const float> magnitude);
  // The summary of everything added; values of an incomplete last block are
  // left out.
  [[nodiscard]] SlopeSummary finish();

 private:
  std::vector<float> slope_;      // values not yet in a full block
  std::vector<float> magnitude_;
  std::int64_t magnitudeFirst_ = 0;  // trace index of magnitude_[0]
  SlopeSummary summary_;
};

// The summary of whole traces.
[[nodiscard]] SlopeSummary summariseSlopes(std::span<const float> slope,
                                           std::span<const float> magnitude);

}  // namespace sift
