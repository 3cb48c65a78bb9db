/*
 * Draws a comparison as one SVG picture: the REF and NEW traces, averaged to one point per pixel
 * column and overlaid in the upper panel, NEW minus REF in the lower panel, and each change of the
 * row as a dashed red line through both panels with its kind and loss change. comparePlotSvg
 * builds the columns, picks both vertical scales, then appends frames, polylines and markers in
 * that order, so later elements draw over earlier ones. The row must hold a comparison, as the
 * title and the markers read its changes.
 */
#include "sift/output/compare_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sift {

namespace {

constexpr int widthPx = 1000;
constexpr int left = 70;
constexpr int right = 20;
constexpr int top = 50;
constexpr int traceHeight = 360;
constexpr int gap = 50;
constexpr int differenceHeight = 180;
constexpr int bottom = 40;
// 680 px: 50 + 360 + 50 + 180 + 40, the parts stacked top to bottom in this order.
constexpr int heightPx = top + traceHeight + gap + differenceHeight + bottom;
// The difference panel reaches this many dB above and below zero at least and at most; larger
// differences are clamped to its edge.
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

// Characters below a space are dropped, not escaped; bytes from 0x80 up pass unchanged.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '&') out += "&amp;";
    else if (ch == '"') out += "&quot;";
    else if (static_cast<unsigned char>(ch) >= ' ') out += ch;
  }
  return out;
}

// The mean of each pixel column of `values`.
std::vector<double> columns(const std::vector<double>& values, int count) {
  std::vector<double> out(static_cast<std::size_t>(count), 0.0);
  if (values.empty()) return out;
  // Column c averages samples [size*c/count, size*(c+1)/count), at least one: 5 values over 910
  // columns repeat value 0 in columns 0 to 181, while 9100 values give 10 per column. The first
  // index is always below size, so the divisor is never zero.
  for (int c = 0; c < count; ++c) {
    const std::size_t from = values.size() * static_cast<std::size_t>(c) / static_cast<std::size_t>(count);
    const std::size_t to = std::max(from + 1, values.size() * static_cast<std::size_t>(c + 1) / static_cast<std::size_t>(count));
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, values.size()); ++i) sum += values[i];
    out[static_cast<std::size_t>(c)] = sum / static_cast<double>(std::min(to, values.size()) - from);
  }
  return out;
}

std::string polyline(const std::vector<double>& ys, double low, double high, int y0, int height,
                     const char* colour) {
  std::string points;
  // A flat range takes a span of 1 instead of dividing by zero; clamping keeps the line inside its
  // panel, high at the top and low at the bottom.
  const double span = high > low ? high - low : 1.0;
  for (std::size_t c = 0; c < ys.size(); ++c) {
    const double y = y0 + height * (1.0 - (std::clamp(ys[c], low, high) - low) / span);
    points.append(std::to_string(left + static_cast<int>(c))).append(",").append(number(y)).append(" ");
  }
  return "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1\" points=\"" + points +
         "\"/>\n";
}

std::string frame(int y0, int height, const std::string& label) {
  return "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y0) + "\" width=\"" +
         std::to_string(widthPx - left - right) + "\" height=\"" + std::to_string(height) +
         "\" fill=\"none\" stroke=\"#888\"/>\n<text x=\"4\" y=\"" + std::to_string(y0 + height / 2) +
         "\" font-size=\"12\">" + label + "</text>\n";
}

std::string markers(const CompareRow& row, double metresPerPx) {
  std::string out;
  int lane = 0;
  for (const compare::Change& c : row.comparison->changes) {
    // Changes beyond either edge are skipped and take no label lane.
    const double x = left + c.distanceM / metresPerPx;
    if (x < left || x > widthPx - right) continue;
    constexpr int lanes = 3;
    constexpr int laneStep = 14;
    out += "<line x1=\"" + number(x) + "\" y1=\"" + std::to_string(top) + "\" x2=\"" + number(x) + "\" y2=\"" +
           std::to_string(heightPx - bottom) + "\" stroke=\"#c00\" stroke-dasharray=\"4,3\"/>\n";
    std::string label(compare::kindName(c.kind));
    if (c.lossChangeDb) label.append(" ").append(number(*c.lossChangeDb)).append(" dB");
    // Labels cycle through three rows 14 px apart in the gap between the panels (y 424, 438, 452),
    // so texts of neighbouring markers fall on different rows.
    out += "<text x=\"" + number(x + 3) + "\" y=\"" + std::to_string(top + traceHeight + laneStep * (1 + lane % lanes)) +
           "\" font-size=\"11\" fill=\"#c00\">" + escaped(label) + "</text>\n";
    ++lane;
  }
  return out;
}

}  // namespace

std::string comparePlotSvg(const CompareRow& row, const compare::AlignedTraces& traces) {
  const int plotWidth = widthPx - left - right;
  const std::vector<double> ref = columns(traces.ref, plotWidth);
  const std::vector<double> now = columns(traces.now, plotWidth);
  std::vector<double> difference(ref.size());
  // Scaled on column means: differences of 0.2 dB keep the scale at 0.5 dB, one of 8 dB sets it to
  // 5 dB.
  double largest = leastDifferenceDb;
  for (std::size_t c = 0; c < ref.size(); ++c) {
    difference[c] = now[c] - ref[c];
    largest = std::max(largest, std::min(largestDifferenceDb, std::abs(difference[c])));
  }
  // Starting at 0 keeps 0 dB inside the upper panel's range whatever the traces hold.
  double low = 0.0;
  double high = 0.0;
  for (const auto* series : {&ref, &now}) {
    for (const double v : *series) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  // The distance axis spans NEW's length: 20000 samples at 1 m give about 21.98 m per pixel, so a
  // change at 5000 m sits at x of about 297.5.
  const double lengthM = static_cast<double>(traces.now.size()) * traces.spacingM;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(widthPx) + "\" height=\"" + std::to_string(heightPx) + "\">\n";
  svg += "<text x=\"" + std::to_string(left) + "\" y=\"20\" font-size=\"14\">" + escaped(row.newFile) +
         " (blue) against " + escaped(row.refFile) + " (grey): " +
         std::to_string(row.comparison->changes.size()) + " changes</text>\n";
  svg += frame(top, traceHeight, "dB") + frame(top + traceHeight + gap, differenceHeight, "NEW-REF");
  svg += polyline(ref, low, high, top, traceHeight, "#999");
  svg += polyline(now, low, high, top, traceHeight, "#1f5fbf");
  svg += polyline(difference, -largest, largest, top + traceHeight + gap, differenceHeight, "#333");
  svg += markers(row, lengthM / plotWidth);
  svg += "<text x=\"" + std::to_string(widthPx - right - scaleTextWidth) + "\" y=\"" + std::to_string(heightPx - scaleTextRaise) +
         "\" font-size=\"12\">0 to " + number(lengthM / metresPerKm) + " km; difference +/-" + number(largest) +
         " dB</text>\n";
  return svg + "</svg>\n";
}

}  // namespace sift
