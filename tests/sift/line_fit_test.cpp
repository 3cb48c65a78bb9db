// The line fits' constant for evenly spaced points, taken without a division:
// the same bits as the division for every count a fit can span.
#include <gtest/gtest.h>

#include <cstdint>

#include "sift/adaptive/adaptive_model.h"

namespace {

using sift::adaptive_detail::evenSpacingSquares;

double byDivision(std::int32_t count) {
  const double m = count;
  return m * (m * m - 1.0) / 12.0;
}

TEST(EvenSpacingSquares, SameBitsAsTheDivision) {
  for (std::int32_t count = 1; count < (1 << 17) + 64; ++count)
    ASSERT_EQ(evenSpacingSquares(count), byDivision(count)) << count;
  for (std::int32_t count : {250000, 512000, 1 << 24, 2147483647})
    EXPECT_EQ(evenSpacingSquares(count), byDivision(count)) << count;
}

}  // namespace
