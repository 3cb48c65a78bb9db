// An SVG picture of one analysed trace and its events, fit for a report: a
// composition of the picture parts (axes, the reduced trace, event lanes,
// legend and title, event table).
#pragma once

#include <string>
#include <vector>

#include "sift/picture/plot_frame.h"
#include "sift/pipeline/analysis_result.h"

namespace sift::picture {

// How much of the trace the distance axis spans.
enum class PlotRange {
  fibre,  // from sample 0 to a little past the fibre end (the whole trace without one)
  whole,  // the whole acquisition
};

struct PlotOptions {
  PlotRange range = PlotRange::fibre;
};

// Where every piece of the picture goes, computed before anything is drawn:
// the picture's text is made from it, and tests check its boxes.
struct PictureLayout {
  double width = 0.0;
  double height = 0.0;
  PlotBox title;     // the two title lines
  PlotBox plotArea;  // the trace, its gridlines and markers
  // The event numbers, one per event in report order, in lanes above the
  // plot area, each joined to its marker by a leader line.
  std::vector<PlotBox> labels;
  std::vector<PlotBox> legend;  // one entry per item, in a row below the axis
  // The event table below the legend: its caption line, per block of
  // columns its header row,
  // then one box per event row, in report order.
  PlotBox tableCaption;
  std::vector<PlotBox> tableHeaders;
  std::vector<PlotBox> tableRows;
  // The axes' spans: distance in the file's unit family (km, kft or mi),
  // level in dB on the report's scale.
  double xLo = 0.0;
  double xHi = 1.0;
  double yLo = 0.0;
  double yHi = 1.0;
};

// The layout of the picture of a finished analysis (levels kept, status 0).
[[nodiscard]] PictureLayout layoutPicture(const AnalysisResult& result, const PlotOptions& options = {});

// The picture: the trace (level against distance, its minimum and maximum
// per pixel column, the levels as stored, never clipped),
// gridlines, each event as a marker with its number, the instrument's own
// events along the bottom, a legend, the event table (number, distance,
// type, loss, reflectance, attenuation of the section that follows), and a
// title with `title` (the file name), the detector, the wavelength, the
// pulse width and the header's date, cable, fibre and locations. Levels are
// on the report's scale: 0 dB is the trace's highest sample lowered by the
// report's level shift (AnalysisResult::levelShiftDb), which the level
// axis names. The text is a complete SVG document.
[[nodiscard]] std::string plotSvg(const AnalysisResult& result, const std::string& title,
                                  const PlotOptions& options = {});

}  // namespace sift::picture
