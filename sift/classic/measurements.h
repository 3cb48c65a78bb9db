// Working values of the measurement phases that depend on an event's width.
#pragma once

#include <cstdint>

namespace sift {

// The section scale of events narrower than wideEventFrom: ten-sample windows,
// a step beyond twice the deviation, short walk windows.
inline constexpr std::int32_t narrowWindow = 10;
inline constexpr float narrowFactor = 2.0F;
inline constexpr std::int32_t narrowWalkWindow = 3;
inline constexpr std::int32_t narrowSettleWindow = 5;
inline constexpr double narrowSettleDivisor = 1.0;

// How a fibre section is scanned for steps down, chosen by the width of the
// event that opens it: wide events disturb the trace longer, so their
// sections are judged with longer windows and a larger noise factor.
struct SectionScale {
  std::int32_t window = narrowWindow;              // samples per comparison window
  float factor = narrowFactor;                     // deviations a step must exceed
  std::int32_t walkWindow = narrowWalkWindow;      // window of the walk back to the step
  std::int32_t settleWindow = narrowSettleWindow;  // window of the walk to the transition end
  double settleDivisor = narrowSettleDivisor;      // divides the 0.03 dB settle margin
};

[[nodiscard]] SectionScale sectionScale(std::int32_t width);

}  // namespace sift
