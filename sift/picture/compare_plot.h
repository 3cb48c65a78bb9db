// The picture of a comparison: both traces overlaid (REF moved into NEW's
// frame and level), their difference below, each change marked and named.
#pragma once

#include <string>

#include "sift/compare/compare.h"

namespace sift::picture {

// An SVG picture, whole, of the comparison of `refFile` and `newFile`.
[[nodiscard]] std::string comparePlotSvg(const std::string& newFile, const std::string& refFile,
                                         const compare::Comparison& comparison,
                                         const compare::AlignedTraces& traces);

}  // namespace sift::picture
