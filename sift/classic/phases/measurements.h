// Working values of the measurement phases that depend on an event's width.
#pragma once

#include <cstdint>

#include "sift/classic/phases/step_scan.h"

namespace sift {

// The section scale (step_scan.h) of a section opened by an event `width`
// samples wide.
[[nodiscard]] SectionScale sectionScale(std::int32_t width);

}  // namespace sift
