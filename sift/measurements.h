// Working values of the measurement phases that depend on an event's width.
#pragma once

#include <cstdint>

namespace sift {

// How a fibre section is scanned for steps down, chosen by the width of the
// event that opens it: wide events disturb the trace longer, so their
// sections are judged with longer windows and a larger noise factor.
struct SectionScale {
  std::int32_t window = 10;       // samples per comparison window
  float factor = 2.0F;            // deviations a step must exceed
  std::int32_t walkWindow = 3;    // window of the walk back to the step
  std::int32_t settleWindow = 5;  // window of the walk to the transition end
  double settleDivisor = 1.0;     // divides the 0.03 dB settle margin
};

[[nodiscard]] SectionScale sectionScale(std::int32_t width);

}  // namespace sift
