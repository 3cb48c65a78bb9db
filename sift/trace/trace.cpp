/*
 * Checks that a trace's sample spacing is finite and above zero.
 */
#include "sift/trace/trace.h"

#include <cmath>

namespace sift {

bool usableSpacing(const TraceInfo& info) {
  return std::isfinite(info.resolution) && info.resolution > 0.0F;
}

}  // namespace sift
