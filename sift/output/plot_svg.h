// An SVG picture of one analysed trace and its events.
#pragma once

#include <string>

#include "sift/pipeline/analysis_result.h"

namespace sift {

// Picture size in pixels and the plot area inside it.
struct PlotLayout {
  int width = 0;
  int height = 0;
  int left = 0;  // margins around the plot area
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// The picture tracesift writes: room for the tick labels and the axis titles
// left of and below the plot area, and for the title above it.
inline constexpr PlotLayout defaultPlotLayout = {
    .width = 1000, .height = 600, .left = 70, .right = 20, .top = 50, .bottom = 55};

// The picture of a finished analysis (levels kept, status 0): the trace as
// level in dB against distance, reduced to its minimum and maximum per pixel
// column; each event as a marker labelled with its number and type; axes with
// ticks and labels; a title with `title` (the file name), the wavelength and
// the pulse width. The text is a complete SVG document.
[[nodiscard]] std::string plotSvg(const AnalysisResult& result, const std::string& title,
                                  const PlotLayout& layout = defaultPlotLayout);

}  // namespace sift
