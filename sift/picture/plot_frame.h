// The picture model's frame: boxes in pixels, the plot area's scales, the
// shared geometry and colours, the axes with their grid, and a trace reduced
// to its lowest and highest level per pixel column (computed once, drawn as
// one path).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sift::picture {

// A rectangle in picture pixels, y downwards.
struct PlotBox {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;

  [[nodiscard]] double right() const { return x + width; }
  [[nodiscard]] double bottom() const { return y + height; }
  // Whether the two share any area (touching edges do not).
  [[nodiscard]] bool overlaps(const PlotBox& other) const {
    return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
  }
};

// Where the parts go (pixels), shared by every picture of a trace.
struct Geometry {
  double width;
  double left;             // plot area from the picture's left edge
  double right;            // and to its right edge
  double titleHeight;      // the two title lines
  double titleLine1;       // their baselines
  double titleLine2;
  double labelLaneHeight;  // one lane of event numbers above the plot area
  double labelBoxHeight;
  double labelPadding;     // around the number inside its box
  double labelGap;         // between two numbers in one lane
  double labelBaseline;    // from the top of the box
  double leaderRoom;       // between the lowest lane and the plot area
  double plotHeight;
  double legendAbove;      // legend row top below the plot area
  double legendHeight;
  double legendSwatch;     // sample line or shape before an entry's text
  double legendSwatchGap;
  double legendEntryGap;
  double tableAbove;       // table caption top below the legend
  double tableCaptionHeight;
  double tableHeaderHeight;
  double tableRowHeight;
  double tableBlockGap;    // between two blocks of columns
  double tableBaseline;    // text baseline above a row's bottom
  double bottomMargin;
  double monoCharWidth;    // advance of a monospace character (at most)
};

inline constexpr Geometry geo = {
    .width = 1000.0,
    .left = 70.0,
    .right = 20.0,
    .titleHeight = 52.0,
    .titleLine1 = 22.0,
    .titleLine2 = 42.0,
    .labelLaneHeight = 15.0,
    .labelBoxHeight = 13.0,
    .labelPadding = 2.0,
    .labelGap = 2.0,
    .labelBaseline = 10.0,
    .leaderRoom = 10.0,
    .plotHeight = 400.0,
    .legendAbove = 46.0,
    .legendHeight = 16.0,
    .legendSwatch = 22.0,
    .legendSwatchGap = 5.0,
    .legendEntryGap = 18.0,
    .tableAbove = 14.0,
    .tableCaptionHeight = 18.0,
    .tableHeaderHeight = 16.0,
    .tableRowHeight = 15.0,
    .tableBlockGap = 30.0,
    .tableBaseline = 4.0,
    .bottomMargin = 12.0,
    // 11 px monospace: 0.6 em per character in the common fonts, with room.
    .monoCharWidth = 6.9,
};

struct Palette {
  std::string_view frame = "#888";
  std::string_view grid = "#e4e4e4";
  std::string_view text = "#222";
  std::string_view caption = "#555";
  std::string_view trace = "#1f4e9e";
  std::string_view traceB = "#b3561d";  // the second direction of a link
  std::string_view start = "#2a8a2a";
  std::string_view reflective = "#c0392b";
  std::string_view nonReflect = "#d68910";
  std::string_view end = "#6c3483";
  std::string_view unknown = "#000";
  std::string_view instrument = "#666";
  std::string_view failing = "#d00000";
};
inline constexpr Palette colours;

inline constexpr std::string_view titleFontSize = "16";
inline constexpr std::string_view subtitleFontSize = "12";
inline constexpr std::string_view axisFontSize = "12";
inline constexpr std::string_view monoFontSize = "11";
inline constexpr std::string_view markerRadius = "3.5";
inline constexpr std::string_view markerDashes = "4 3";

inline constexpr double metresPerKm = 1000.0;

// The distance axis in the file's unit family (km, kft or mi).
struct DistanceScale {
  double metresPerUnit = metresPerKm;
  std::string_view unit = "km";
};
[[nodiscard]] DistanceScale distanceScale(std::int32_t unitCode);

// Maps axis values to the pixels of `area`.
class Canvas {
 public:
  Canvas(const PlotBox& area, double xLo, double xHi, double yLo, double yHi)
      : area_(area), xLo_(xLo), xHi_(xHi), yLo_(yLo), yHi_(yHi) {}

  [[nodiscard]] double x(double v) const {
    return area_.x + (v - xLo_) / (xHi_ - xLo_) * area_.width;
  }
  [[nodiscard]] double y(double v) const {
    return area_.y + (yHi_ - v) / (yHi_ - yLo_) * area_.height;
  }
  [[nodiscard]] const PlotBox& area() const { return area_; }
  [[nodiscard]] double xLo() const { return xLo_; }
  [[nodiscard]] double xHi() const { return xHi_; }
  [[nodiscard]] double yLo() const { return yLo_; }
  [[nodiscard]] double yHi() const { return yHi_; }

 private:
  PlotBox area_;
  double xLo_, xHi_, yLo_, yHi_;
};

// Both axes: ticks with their values and gridlines, the axis titles (texts
// already valid XML) and the frame around the plot area.
void drawAxes(std::string& svg, const Canvas& c, const std::string& xTitle,
              const std::string& yTitle);

// Where sample i lies on the distance axis: origin + i * step (a negative
// step draws a trace measured from the other end).
struct SampleAxis {
  double origin = 0.0;
  double step = 0.0;
  [[nodiscard]] double at(std::size_t i) const { return origin + static_cast<double>(i) * step; }
};

// One pixel column of a trace: its first sample and the lowest and highest
// finite level of its samples (lo > hi when it has none).
struct TraceColumn {
  std::size_t from = 0;
  double lo = 0.0;
  double hi = 0.0;
};

// The first `shown` samples of `levels` (minus `shift`) in `columns` pixel
// columns: at most two points per column whatever the trace's length.
[[nodiscard]] std::vector<TraceColumn> reduceColumns(std::span<const float> levels,
                                                     std::size_t shown, std::size_t columns,
                                                     double shift);

// The reduced trace as one path in `colour` (nothing when no column holds a
// finite level); a column without a finite level leaves a gap.
void drawTrace(std::string& svg, const Canvas& c, const std::vector<TraceColumn>& columns,
               const SampleAxis& axis, std::string_view colour);

}  // namespace sift::picture
