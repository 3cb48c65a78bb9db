#include "sift/picture/plot_frame.h"

#include <algorithm>
#include <cmath>

#include "formats/sor/units.h"
#include "sift/picture/svg_text.h"

namespace sift::picture {

namespace {

constexpr double metresPerMile = 1609.344;
constexpr double metresPerKft = 304.8;
constexpr int wantedTicks = 8;
// Axes span at least this much, so that a flat or empty trace still has ticks.
constexpr double smallestAxisSpan = 1e-9;
// The last tick is drawn when it passes the axis end by no more than this
// fraction of a step (rounding of the tick sums).
constexpr double tickEndTolerance = 1e-6;
constexpr int tickLength = 5;
constexpr int xTickLabelBelow = 19;
constexpr int yTickLabelGap = 8;
constexpr int yTickLabelDrop = 4;
constexpr int xTitleBelow = 37;
constexpr int yTitleLeft = 18;

// Tick positions: a step of 1, 2 or 5 times a power of ten giving about
// `wantedTicks` ticks over [lo, hi] (both finite).
struct Ticks {
  double first = 0.0;
  double step = 1.0;
  int decimals = 0;
};

Ticks niceTicks(double lo, double hi) {
  const double span = std::max(hi - lo, smallestAxisSpan);
  const double raw = span / wantedTicks;
  if (!std::isfinite(raw)) return {lo, 1.0, 0};
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double m : {2.0, 5.0, 10.0}) {
    if (step >= raw) break;
    step = m * power;
  }
  const double digits = -std::floor(std::log10(step));
  const int decimals = digits > 0.0 ? static_cast<int>(digits) : 0;
  return {std::ceil(lo / step) * step, step, decimals};
}

// The distance ticks below the plot area, each with its value and a gridline.
void distanceTicks(std::string& svg, const Canvas& c) {
  const PlotBox& a = c.area();
  const Ticks ticks = niceTicks(c.xLo(), c.xHi());
  for (int k = 0; ticks.first + k * ticks.step <= c.xHi() + ticks.step * tickEndTolerance; ++k) {
    const double v = ticks.first + k * ticks.step;
    line(svg, c.x(v), a.y, c.x(v), a.bottom(), colours.grid);
    line(svg, c.x(v), a.bottom(), c.x(v), a.bottom() + tickLength, colours.frame);
    element(svg, "text",
            {{"x", pixels(c.x(v))}, {"y", pixels(a.bottom() + xTickLabelBelow)},
             {"text-anchor", "middle"}},
            fixed(v, ticks.decimals));
  }
}

// The level ticks left of the plot area, each with its value and a gridline.
void levelTicks(std::string& svg, const Canvas& c) {
  const PlotBox& a = c.area();
  const Ticks ticks = niceTicks(c.yLo(), c.yHi());
  for (int k = 0; ticks.first + k * ticks.step <= c.yHi() + ticks.step * tickEndTolerance; ++k) {
    const double v = ticks.first + k * ticks.step;
    line(svg, a.x, c.y(v), a.right(), c.y(v), colours.grid);
    line(svg, a.x - tickLength, c.y(v), a.x, c.y(v), colours.frame);
    element(svg, "text",
            {{"x", pixels(a.x - yTickLabelGap)}, {"y", pixels(c.y(v) + yTickLabelDrop)},
             {"text-anchor", "end"}},
            fixed(v, ticks.decimals));
  }
}

// The lowest and highest level of the samples of one pixel column.
TraceColumn columnSpan(std::span<const float> levels, std::size_t from, std::size_t to,
                       double shift) {
  TraceColumn span{from, INFINITY, -INFINITY};
  for (std::size_t i = from; i < to; ++i) {
    const double v = static_cast<double>(levels[i]) - shift;
    if (!std::isfinite(v)) continue;
    span.lo = std::min(span.lo, v);
    span.hi = std::max(span.hi, v);
  }
  return span;
}

}  // namespace

DistanceScale distanceScale(std::int32_t unitCode) {
  switch (unitCode) {
    case formats::feetUnit:
      return {metresPerKft, "kft"};
    case formats::milesUnit:
      return {metresPerMile, "mi"};
    default:
      return {};
  }
}

void drawAxes(std::string& svg, const Canvas& c, const std::string& xTitle,
              const std::string& yTitle) {
  const PlotBox& a = c.area();
  openGroup(svg, axisFontSize, colours.text);
  distanceTicks(svg, c);
  levelTicks(svg, c);
  element(svg, "text",
          {{"x", pixels(a.x + a.width / 2)}, {"y", pixels(a.bottom() + xTitleBelow)},
           {"text-anchor", "middle"}},
          xTitle);
  element(svg, "text",
          {{"transform", "translate(" + std::to_string(yTitleLeft) + " " +
                             pixels(a.y + a.height / 2) + ") rotate(-90)"},
           {"text-anchor", "middle"}},
          yTitle);
  svg += "</g>\n";
  element(svg, "rect",
          {{"x", pixels(a.x)}, {"y", pixels(a.y)}, {"width", pixels(a.width)},
           {"height", pixels(a.height)}, {"fill", "none"}, {"stroke", str(colours.frame)}});
}

std::vector<TraceColumn> reduceColumns(std::span<const float> levels, std::size_t shown,
                                       std::size_t columns, double shift) {
  const std::size_t n = std::min(shown, levels.size());
  std::vector<TraceColumn> out;
  std::size_t from = 0;
  for (std::size_t col = 0; col < columns && from < n; ++col) {
    const std::size_t to = std::max(from + 1, (col + 1) * n / columns);
    out.push_back(columnSpan(levels, from, to, shift));
    from = to;
  }
  return out;
}

void drawTrace(std::string& svg, const Canvas& c, const std::vector<TraceColumn>& columns,
               const SampleAxis& axis, std::string_view colour) {
  std::string data;
  bool inData = false;
  for (const TraceColumn& col : columns) {
    const std::string px = pixels(c.x(axis.at(col.from)));
    if (col.lo <= col.hi) {
      data.append(1, inData ? 'L' : 'M').append(px).append(",").append(pixels(c.y(col.hi)));
      if (col.lo != col.hi) data.append("L").append(px).append(",").append(pixels(c.y(col.lo)));
    }
    inData = col.lo <= col.hi;
  }
  if (!data.empty()) {
    element(svg, "path", {{"fill", "none"}, {"stroke", str(colour)}, {"stroke-width", "1"},
                          {"d", data}});
  }
}

}  // namespace sift::picture
