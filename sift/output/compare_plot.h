// The picture of a comparison: both traces overlaid (REF moved into NEW's
// frame and level), their difference below, each change marked and named.
#pragma once

#include <string>

#include "sift/compare/compare.h"
#include "sift/output/compare_output.h"

namespace sift {

// An SVG picture, whole; `row` must hold a comparison.
[[nodiscard]] std::string comparePlotSvg(const CompareRow& row, const compare::AlignedTraces& traces);

}  // namespace sift
