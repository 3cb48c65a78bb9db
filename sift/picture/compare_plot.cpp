/*
 * Draws a comparison as one fixed-size SVG. Both aligned traces are averaged down to one value per
 * pixel column and overlaid in the top panel, with their column difference in the lower panel.
 * Each change gets a dashed marker and a label. Both traces share one vertical scale that always
 * includes 0 dB. The difference panel is symmetric about zero, with a half-range between 0.5 and 5
 * dB, and NEW's length is spread across the plot width.
 */
#include "sift/picture/compare_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sift/picture/svg_text.h"

namespace sift::picture {

namespace {

constexpr int widthPx = 1000;
constexpr int left = 70;
constexpr int right = 20;
constexpr int top = 50;
constexpr int traceHeight = 360;
constexpr int gap = 50;
constexpr int differenceHeight = 180;
constexpr int bottom = 40;
// 50 + 360 + 50 + 180 + 40 = 680 px.
constexpr int heightPx = top + traceHeight + gap + differenceHeight + bottom;
// Bounds of the difference panel's half-range; larger differences are clamped to the panel edge by
// polyline.
constexpr double leastDifferenceDb = 0.5;
constexpr double largestDifferenceDb = 5.0;
constexpr std::size_t textCapacity = 96;
constexpr double metresPerKm = 1000.0;
constexpr int scaleTextWidth = 280;  // room for the scale line at the bottom right
constexpr int scaleTextRaise = 10;

std::string number(double v) {
  char text[textCapacity];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string whole(int v) {
  return std::to_string(v);
}

// The mean of each pixel column of `values`: the two traces were aligned
// sample by sample, so their difference is taken between column means.
std::vector<double> columns(const std::vector<double>& values, int count) {
  // Column c averages samples [n*c/count, n*(c+1)/count), widened to at least one sample; e.g.
  // 2000 samples over 910 columns gives column 0 samples 0 and 1. With fewer samples than columns,
  // neighbouring columns repeat a sample. Empty input yields all zeros.
  std::vector<double> out(static_cast<std::size_t>(count), 0.0);
  if (values.empty()) return out;
  for (int c = 0; c < count; ++c) {
    const std::size_t from = values.size() * static_cast<std::size_t>(c) / static_cast<std::size_t>(count);
    const std::size_t to = std::max(from + 1, values.size() * static_cast<std::size_t>(c + 1) / static_cast<std::size_t>(count));
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, values.size()); ++i) sum += values[i];
    out[static_cast<std::size_t>(c)] = sum / static_cast<double>(std::min(to, values.size()) - from);
  }
  return out;
}

void polyline(std::string& svg, const std::vector<double>& ys, double low, double high, int y0,
              int height, const char* colour) {
  std::string points;
  // A flat series (high == low) gets span 1 to avoid dividing by zero; clamping keeps every point
  // inside the panel, with higher values nearer its top.
  const double span = high > low ? high - low : 1.0;
  for (std::size_t c = 0; c < ys.size(); ++c) {
    const double y = y0 + height * (1.0 - (std::clamp(ys[c], low, high) - low) / span);
    // One point per pixel column, with x starting at the plot's left edge.
    points.append(whole(left + static_cast<int>(c))).append(",").append(number(y)).append(" ");
  }
  element(svg, "polyline",
          {{"fill", "none"}, {"stroke", colour}, {"stroke-width", "1"}, {"points", points}});
}

void frame(std::string& svg, int y0, int height, const std::string& label) {
  element(svg, "rect",
          {{"x", whole(left)}, {"y", whole(y0)}, {"width", whole(widthPx - left - right)},
           {"height", whole(height)}, {"fill", "none"}, {"stroke", "#888"}});
  element(svg, "text", {{"x", "4"}, {"y", whole(y0 + height / 2)}, {"font-size", "12"}}, label);
}

void markers(std::string& svg, const compare::Comparison& comparison, double metresPerPx) {
  int lane = 0;
  for (const compare::Change& c : comparison.changes) {
    const double x = left + c.distanceM / metresPerPx;
    // Changes that fall outside the plotted range are skipped and do not advance the label lane.
    if (x < left || x > widthPx - right) continue;
    constexpr int lanes = 3;
    constexpr int laneStep = 14;
    element(svg, "line",
            {{"x1", number(x)}, {"y1", whole(top)}, {"x2", number(x)}, {"y2", whole(heightPx - bottom)},
             {"stroke", "#c00"}, {"stroke-dasharray", "4,3"}});
    std::string label(compare::kindName(c.kind));
    if (c.lossChangeDb) label.append(" ").append(number(*c.lossChangeDb)).append(" dB");
    // Labels cycle through three rows 14 px apart, inside the 50 px gap below the trace panel (y
    // 424, 438, 452), so neighbouring labels are staggered.
    element(svg, "text",
            {{"x", number(x + 3)}, {"y", whole(top + traceHeight + laneStep * (1 + lane % lanes))},
             {"font-size", "11"}, {"fill", "#c00"}},
            xmlText(label));
    ++lane;
  }
}

}  // namespace

std::string comparePlotSvg(const std::string& newFile, const std::string& refFile,
                           const compare::Comparison& comparison,
                           const compare::AlignedTraces& traces) {
  const int plotWidth = widthPx - left - right;
  const std::vector<double> ref = columns(traces.ref, plotWidth);
  const std::vector<double> now = columns(traces.now, plotWidth);
  std::vector<double> difference(ref.size());
  // Starts at the least half-range and grows with each column's absolute difference, each capped
  // at largestDifferenceDb.
  double largest = leastDifferenceDb;
  for (std::size_t c = 0; c < ref.size(); ++c) {
    difference[c] = now[c] - ref[c];
    largest = std::max(largest, std::min(largestDifferenceDb, std::abs(difference[c])));
  }
  // Starting both at 0 keeps 0 dB on the trace scale even when every level is on one side of it.
  double low = 0.0;
  double high = 0.0;
  for (const auto* series : {&ref, &now}) {
    for (const double v : *series) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  // Taken from NEW's sample count times the spacing; markers turn metres into pixels by dividing
  // by this length over plotWidth.
  const double lengthM = static_cast<double>(traces.now.size()) * traces.spacingM;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    whole(widthPx) + "\" height=\"" + whole(heightPx) + "\">\n";
  element(svg, "text", {{"x", whole(left)}, {"y", "20"}, {"font-size", "14"}},
          xmlText(newFile) + " (blue) against " + xmlText(refFile) + " (grey): " +
              std::to_string(comparison.changes.size()) + " changes");
  frame(svg, top, traceHeight, "dB");
  frame(svg, top + traceHeight + gap, differenceHeight, "NEW-REF");
  polyline(svg, ref, low, high, top, traceHeight, "#999");
  polyline(svg, now, low, high, top, traceHeight, "#1f5fbf");
  polyline(svg, difference, -largest, largest, top + traceHeight + gap, differenceHeight, "#333");
  markers(svg, comparison, lengthM / plotWidth);
  element(svg, "text",
          {{"x", whole(widthPx - right - scaleTextWidth)}, {"y", whole(heightPx - scaleTextRaise)},
           {"font-size", "12"}},
          "0 to " + number(lengthM / metresPerKm) + " km; difference +/-" + number(largest) + " dB");
  return svg + "</svg>\n";
}

}  // namespace sift::picture
