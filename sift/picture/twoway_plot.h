// The picture of a link: one fibre measured from both ends, both traces in
// A's frame (B's mirrored onto A's distance axis, each direction its own
// colour, each trace's level 0 dB where it enters the fibre), the link's
// events numbered once with the failing ones marked, and the event table
// below (distance from A and from B, loss from A, from B, two-way,
// reflectance, verdict).
#pragma once

#include <string>

#include "sift/pipeline/analysis_result.h"
#include "sift/twoway/splice_report.h"
#include "sift/twoway/twoway.h"

namespace sift::picture {

// The two analysed traces (levels kept, status 0), their link and the
// limits its events are judged by. `titleA` and `titleB` name the files (any
// bytes: they are escaped). The text is a complete SVG document.
[[nodiscard]] std::string twowayPlotSvg(const AnalysisResult& a, const AnalysisResult& b,
                                        const twoway::LinkResult& link,
                                        const twoway::SpliceLimits& limits,
                                        const std::string& titleA, const std::string& titleB);

}  // namespace sift::picture
