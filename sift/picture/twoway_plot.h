// The picture of a link: one fibre measured from both ends, both traces in
// A's frame (B's mirrored onto A's distance axis, each direction its own
// colour, each trace's level 0 dB where it enters the fibre), the link's
// events numbered once with the failing ones marked, and the event table
// below (distance from A and from B, loss from A, from B, two-way,
// reflectance, verdict).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "sift/picture/plot_frame.h"
#include "sift/pipeline/analysis_result.h"
#include "sift/twoway/splice_report.h"
#include "sift/twoway/twoway.h"

namespace sift::picture {

// What the picture draws of both traces, reduced once (a few kilobytes
// whatever the traces' length), so a report can keep it for every fibre and
// draw the picture once the verdicts are known.
struct TwowayTraces {
  DistanceScale scale;
  double lengthUnits = 0.0;  // the link's length on the distance axis
  double xHi = 1.0;
  double yLo = -1.0;
  double yHi = 1.0;
  SampleAxis axisA;  // where A's and B's samples lie on A's axis
  SampleAxis axisB;
  std::vector<TraceColumn> columnsA;  // per pixel column, levels 0 dB at the fibre's start
  std::vector<TraceColumn> columnsB;
  std::vector<double> eventLevels;    // per link event, the level its dot is drawn at
  std::string detector;
  double wavelengthNm = 0.0;
  int pulseA = 0;  // ns
  int pulseB = 0;
};

// The model of the two analysed traces (levels kept, status 0) and their link.
[[nodiscard]] TwowayTraces twowayTraces(const AnalysisResult& a, const AnalysisResult& b,
                                        const twoway::LinkResult& link);

struct TwowayPlotOptions {
  bool table = true;  // the event table below the picture (a report has its own)
};

// The picture, a complete SVG document. `verdicts` holds one verdict per
// link event (fail: marked); `titleA` and `titleB` name the files (any
// bytes: they are escaped).
[[nodiscard]] std::string twowayPlotSvg(const TwowayTraces& traces, const twoway::LinkResult& link,
                                        std::span<const twoway::Verdict> verdicts,
                                        const std::string& titleA, const std::string& titleB,
                                        const TwowayPlotOptions& options = {});

// The same with each event judged by `limits` as the splice report judges it.
[[nodiscard]] std::string twowayPlotSvg(const AnalysisResult& a, const AnalysisResult& b,
                                        const twoway::LinkResult& link,
                                        const twoway::SpliceLimits& limits,
                                        const std::string& titleA, const std::string& titleB);

}  // namespace sift::picture
