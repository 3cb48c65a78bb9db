#include "sift/output/plot_svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/units.h"

namespace sift {

namespace {

constexpr double metresPerKm = 1000.0;
constexpr double metresPerMile = 1609.344;
constexpr double metresPerKft = 304.8;
constexpr int wantedTicks = 8;
// Axes span at least this much, so that a flat or empty trace still has ticks.
constexpr double smallestAxisSpan = 1e-9;
// The last tick is drawn when it passes the axis end by no more than this
// fraction of a step (rounding of the tick sums).
constexpr double tickEndTolerance = 1e-6;
// The level axis reaches this far beyond the trace's lowest and highest level.
constexpr double levelMarginDb = 1.0;
// Room for any number printed with std::to_chars.
constexpr std::size_t numberTextCapacity = 64;

// Where the pieces around the trace are drawn, in pixels from the plot area
// (or the picture's edge, where said), and their colours.
struct PlotStyle {
  int tickLength;                  // ticks stand outside the plot area
  int xTickLabelBelow;             // baseline of an x tick label below the plot area
  int yTickLabelGap;               // right end of a y tick label left of the plot area
  int yTickLabelDrop;              // baseline of a y tick label below its tick
  int xTitleAbove;                 // x axis title baseline above the picture's bottom edge
  int yTitleLeft;                  // y axis title centre from the picture's left edge
  std::string_view titleBaseline;  // picture title, from the top edge
  int markerLabelShift;            // event labels: right of the marker line
  int markerLabelBelow;            // and below the top of the plot area
  std::string_view markerRadius;
  std::string_view markerDashes;
  int instrumentRowAbove;  // tips of the instrument markers above the bottom
  int instrumentMarkerHeight;
  int instrumentMarkerHalfWidth;
  int instrumentCaptionAbove;  // caption baseline above the marker tips
  int instrumentCaptionShift;  // caption right of the plot area's left edge
  std::string_view frameColour;
  std::string_view textColour;
  std::string_view captionColour;
  std::string_view traceColour;
  std::string_view startColour;
  std::string_view reflectiveColour;
  std::string_view nonReflectColour;
  std::string_view endColour;
  std::string_view unknownColour;
  std::string_view titleFontSize;
  std::string_view axisFontSize;
  std::string_view markerFontSize;
  std::string_view instrumentFontSize;
};

constexpr PlotStyle style = {
    .tickLength = 5,
    .xTickLabelBelow = 19,
    .yTickLabelGap = 8,
    .yTickLabelDrop = 4,
    .xTitleAbove = 10,
    .yTitleLeft = 18,
    .titleBaseline = "28",
    .markerLabelShift = 4,
    .markerLabelBelow = 6,
    .markerRadius = "4",
    .markerDashes = "4 3",
    .instrumentRowAbove = 4,
    .instrumentMarkerHeight = 10,
    .instrumentMarkerHalfWidth = 5,
    .instrumentCaptionAbove = 14,
    .instrumentCaptionShift = 4,
    .frameColour = "#888",
    .textColour = "#222",
    .captionColour = "#555",
    .traceColour = "#1f4e9e",
    .startColour = "#2a8a2a",
    .reflectiveColour = "#c0392b",
    .nonReflectColour = "#d68910",
    .endColour = "#6c3483",
    .unknownColour = "#000",
    .titleFontSize = "16",
    .axisFontSize = "12",
    .markerFontSize = "11",
    .instrumentFontSize = "10",
};

// The distance axis in the file's unit family.
struct DistanceScale {
  double metresPerUnit = metresPerKm;
  std::string_view label = "Distance (km)";
};

DistanceScale distanceScale(std::int32_t unitCode) {
  switch (unitCode) {
    case formats::feetUnit:
      return {metresPerKft, "Distance (kft)"};
    case formats::milesUnit:
      return {metresPerMile, "Distance (mi)"};
    default:
      return {};
  }
}

// A number with `decimals` digits after the point, independent of the locale.
std::string fixed(double v, int decimals) {
  std::array<char, numberTextCapacity> text{};
  const auto [end, ec] =
      std::to_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  std::string s(text.data(), end);
  if (s == "-0" || s == "-0.0" || s == "-0.00" || s == "-0.000") s.erase(0, 1);
  return s;
}

// UTF-8: the lead bytes of two-, three- and four-byte sequences (0xC0, 0xC1
// and bytes above 0xF4 never start a valid one), and the continuation bytes,
// 10xxxxxx. Control characters and DEL are not allowed in XML text.
constexpr int firstTwoByteLead = 0xC2;
constexpr int lastTwoByteLead = 0xDF;
constexpr int firstThreeByteLead = 0xE0;
constexpr int lastThreeByteLead = 0xEF;
constexpr int firstFourByteLead = 0xF0;
constexpr int lastFourByteLead = 0xF4;
constexpr int continuationMask = 0xC0;
constexpr int continuationBits = 0x80;
constexpr int firstPrintable = 0x20;
constexpr int deleteCharacter = 0x7F;
constexpr int firstNonAscii = 0x80;

// The length of the UTF-8 sequence `lead` starts; 1 for any other byte.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= firstTwoByteLead && lead <= lastTwoByteLead) return 2;
  if (lead >= firstThreeByteLead && lead <= lastThreeByteLead) return 3;
  if (lead >= firstFourByteLead && lead <= lastFourByteLead) return 4;
  return 1;
}

// Text for XML character data and attribute values: markup escaped, bytes that
// are not valid UTF-8 or not allowed in XML replaced by '?'.
std::string xmlText(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    const std::size_t length = sequenceLength(c);
    bool valid = c >= firstPrintable && c != deleteCharacter && (c < firstNonAscii || length > 1);
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = i + k < raw.size() &&
              (static_cast<unsigned char>(raw[i + k]) & continuationMask) == continuationBits;
    }
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.append(raw.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Tick positions: a step of 1, 2 or 5 times a power of ten giving about
// `wantedTicks` ticks over [lo, hi].
struct Ticks {
  double first = 0.0;
  double step = 1.0;
  int decimals = 0;
};

Ticks niceTicks(double lo, double hi) {
  const double span = std::max(hi - lo, smallestAxisSpan);
  const double raw = span / wantedTicks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double m : {2.0, 5.0, 10.0}) {
    if (step >= raw) break;
    step = m * power;
  }
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step))));
  return {std::ceil(lo / step) * step, step, decimals};
}

using Attributes = std::initializer_list<std::pair<std::string_view, std::string>>;

// Appends one element: <name key="value" ...>content</name>, or <name .../>
// without content. Values and content are already valid XML text.
void element(std::string& svg, std::string_view name, Attributes attributes,
             std::string_view content = {}) {
  svg.append("<").append(name);
  for (const auto& [key, value] : attributes) {
    svg.append(" ").append(key).append("=\"").append(value).append("\"");
  }
  if (content.empty()) {
    svg.append("/>");
  } else {
    svg.append(">").append(content).append("</").append(name).append(">");
  }
  svg.append("\n");
}

class Canvas {
 public:
  Canvas(const PlotLayout& layout, double xLo, double xHi, double yLo, double yHi)
      : l_(layout), xLo_(xLo), xHi_(xHi), yLo_(yLo), yHi_(yHi) {}

  [[nodiscard]] double x(double v) const {
    return l_.left + (v - xLo_) / (xHi_ - xLo_) * plotWidth();
  }
  [[nodiscard]] double y(double v) const {
    return l_.top + (yHi_ - v) / (yHi_ - yLo_) * plotHeight();
  }
  [[nodiscard]] int plotWidth() const { return l_.width - l_.left - l_.right; }
  [[nodiscard]] int plotHeight() const { return l_.height - l_.top - l_.bottom; }
  [[nodiscard]] const PlotLayout& layout() const { return l_; }
  [[nodiscard]] double xLo() const { return xLo_; }
  [[nodiscard]] double xHi() const { return xHi_; }
  [[nodiscard]] double yLo() const { return yLo_; }
  [[nodiscard]] double yHi() const { return yHi_; }

 private:
  PlotLayout l_;
  double xLo_, xHi_, yLo_, yHi_;
};

// Opens a group of texts and shapes in the sans-serif font of `size` pixels.
void openGroup(std::string& svg, std::string_view size, std::string_view fill = {}) {
  svg.append("<g font-family=\"sans-serif\" font-size=\"").append(size).append("\"");
  if (!fill.empty()) svg.append(" fill=\"").append(fill).append("\"");
  svg += ">\n";
}

// The distance ticks below the plot area, each with its value.
void distanceTicks(std::string& svg, const Canvas& c) {
  const int bottom = c.layout().top + c.plotHeight();
  const Ticks ticks = niceTicks(c.xLo(), c.xHi());
  for (int k = 0; ticks.first + k * ticks.step <= c.xHi() + ticks.step * tickEndTolerance; ++k) {
    const double v = ticks.first + k * ticks.step;
    const std::string px = fixed(c.x(v), 1);
    element(svg, "line",
            {{"x1", px},
             {"y1", std::to_string(bottom)},
             {"x2", px},
             {"y2", std::to_string(bottom + style.tickLength)},
             {"stroke", std::string(style.frameColour)}});
    element(svg, "text",
            {{"x", px},
             {"y", std::to_string(bottom + style.xTickLabelBelow)},
             {"text-anchor", "middle"}},
            fixed(v, ticks.decimals));
  }
}

// The level ticks left of the plot area, each with its value.
void levelTicks(std::string& svg, const Canvas& c) {
  const int left = c.layout().left;
  const Ticks ticks = niceTicks(c.yLo(), c.yHi());
  for (int k = 0; ticks.first + k * ticks.step <= c.yHi() + ticks.step * tickEndTolerance; ++k) {
    const double v = ticks.first + k * ticks.step;
    const std::string py = fixed(c.y(v), 1);
    element(svg, "line",
            {{"x1", std::to_string(left - style.tickLength)},
             {"y1", py},
             {"x2", std::to_string(left)},
             {"y2", py},
             {"stroke", std::string(style.frameColour)}});
    element(svg, "text",
            {{"x", std::to_string(left - style.yTickLabelGap)},
             {"y", fixed(c.y(v) + style.yTickLabelDrop, 1)},
             {"text-anchor", "end"}},
            fixed(v, ticks.decimals));
  }
}

void axes(std::string& svg, const Canvas& c, std::string_view xLabel) {
  const PlotLayout& l = c.layout();
  element(svg, "rect",
          {{"x", std::to_string(l.left)},
           {"y", std::to_string(l.top)},
           {"width", std::to_string(c.plotWidth())},
           {"height", std::to_string(c.plotHeight())},
           {"fill", "none"},
           {"stroke", std::string(style.frameColour)}});
  openGroup(svg, style.axisFontSize, style.textColour);
  distanceTicks(svg, c);
  levelTicks(svg, c);
  element(svg, "text",
          {{"x", std::to_string(l.left + c.plotWidth() / 2)},
           {"y", std::to_string(l.height - style.xTitleAbove)},
           {"text-anchor", "middle"}},
          xLabel);
  element(svg, "text",
          {{"transform", "translate(" + std::to_string(style.yTitleLeft) + " " +
                             std::to_string(l.top + c.plotHeight() / 2) + ") rotate(-90)"},
           {"text-anchor", "middle"}},
          "Level (dB)");
  svg += "</g>\n";
}

// The trace as one path: per pixel column the highest and the lowest level of
// the samples that fall into it, so a trace of any length gives at most two
// points per column.
void tracePath(std::string& svg, const Canvas& c, const std::vector<float>& levels,
               double unitsPerSample) {
  const std::size_t n = levels.size();
  const auto columns = static_cast<std::size_t>(c.plotWidth());
  svg.append("<path fill=\"none\" stroke=\"").append(style.traceColour);
  svg += "\" stroke-width=\"1\" d=\"";
  char command = 'M';
  std::size_t from = 0;
  for (std::size_t col = 0; col < columns && from < n; ++col) {
    const std::size_t to = std::max(from + 1, (col + 1) * n / columns);
    const auto [lo, hi] = std::minmax_element(levels.begin() + static_cast<std::ptrdiff_t>(from),
                                              levels.begin() + static_cast<std::ptrdiff_t>(to));
    const std::string px = fixed(c.x(static_cast<double>(from) * unitsPerSample), 1);
    svg.append(1, command).append(px).append(",").append(fixed(c.y(*hi), 1));
    command = 'L';
    if (*lo != *hi) svg.append("L").append(px).append(",").append(fixed(c.y(*lo), 1));
    from = to;
  }
  svg += "\"/>\n";
}

std::string_view markerColour(EventType type) {
  switch (type) {
    case EventType::start:
      return style.startColour;
    case EventType::reflective:
      return style.reflectiveColour;
    case EventType::nonReflect:
      return style.nonReflectColour;
    case EventType::end:
      return style.endColour;
  }
  return style.unknownColour;
}

void eventMarkers(std::string& svg, const Canvas& c, const AnalysisResult& r,
                  double metresPerUnit) {
  const PlotLayout& l = c.layout();
  const int bottom = l.top + c.plotHeight();
  openGroup(svg, style.markerFontSize);
  for (const EventRecord& e : r.events) {
    const std::string colour(markerColour(e.type));
    const double x = c.x(e.distanceM / metresPerUnit);
    const std::string px = fixed(x, 1);
    const auto at = static_cast<std::size_t>(std::max(e.sampleIndex, 0));
    const double level = at < r.levels.size() ? r.levels[at] : c.yLo();
    element(svg, "line",
            {{"x1", px},
             {"y1", std::to_string(l.top)},
             {"x2", px},
             {"y2", std::to_string(bottom)},
             {"stroke", colour},
             {"stroke-dasharray", std::string(style.markerDashes)}});
    element(svg, "circle",
            {{"cx", px},
             {"cy", fixed(c.y(level), 1)},
             {"r", std::string(style.markerRadius)},
             {"fill", colour}});
    std::string label = std::to_string(e.number);
    label.append(" ").append(eventTypeName(e.type));
    std::string place = "translate(";
    place.append(fixed(x + style.markerLabelShift, 1))
        .append(" ")
        .append(std::to_string(l.top + style.markerLabelBelow))
        .append(") rotate(90)");
    element(svg, "text", {{"transform", place}, {"fill", colour}}, label);
  }
  svg += "</g>\n";
}

// The instrument's own events (KeyEvents) as a second row of markers: a
// triangle per event along the bottom of the plot area, in the event type's
// colour, so that they can be compared with the detector's markers above.
void instrumentMarkers(std::string& svg, const Canvas& c, const AnalysisResult& r,
                       double metresPerUnit) {
  if (r.instrumentEvents.empty()) return;
  const PlotLayout& l = c.layout();
  const int rowBase = l.top + c.plotHeight() - style.instrumentRowAbove;
  const std::string tip = std::to_string(rowBase);
  const std::string top = std::to_string(rowBase - style.instrumentMarkerHeight);
  openGroup(svg, style.instrumentFontSize);
  element(svg, "text",
          {{"x", std::to_string(l.left + style.instrumentCaptionShift)},
           {"y", std::to_string(rowBase - style.instrumentCaptionAbove)},
           {"fill", std::string(style.captionColour)}},
          "instrument events");
  const int halfWidth = style.instrumentMarkerHalfWidth;
  for (const formats::InstrumentEvent& e : r.instrumentEvents) {
    const double units = e.distanceM / metresPerUnit;
    if (units < c.xLo() || units > c.xHi()) continue;
    const double x = c.x(units);
    std::string points = fixed(x - halfWidth, 1);
    points.append(",").append(top).append(" ").append(fixed(x + halfWidth, 1)).append(",");
    points.append(top).append(" ").append(fixed(x, 1)).append(",").append(tip);
    element(svg, "polygon", {{"points", points}, {"fill", std::string(markerColour(e.type))}});
  }
  svg += "</g>\n";
}

}  // namespace

std::string plotSvg(const AnalysisResult& result, const std::string& title,
                    const PlotLayout& layout) {
  const TraceInfo info = result.trace.value_or(TraceInfo{});
  const DistanceScale scale = distanceScale(info.distanceUnit);
  const double unitsPerSample = static_cast<double>(info.resolution) / scale.metresPerUnit;
  const std::vector<float>& levels = result.levels;

  double xHi = static_cast<double>(levels.size()) * unitsPerSample;
  for (const EventRecord& e : result.events) xHi = std::max(xHi, e.distanceM / scale.metresPerUnit);
  if (!(xHi > 0.0)) xHi = 1.0;
  double yLo = -levelMarginDb;
  double yHi = 0.0;
  if (!levels.empty()) {
    const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
    yLo = std::floor(*lo) - levelMarginDb;
    yHi = std::ceil(*hi) + levelMarginDb;
  }
  const Canvas canvas(layout, 0.0, xHi, yLo, yHi);

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string width = std::to_string(layout.width);
  const std::string height = std::to_string(layout.height);
  svg.append("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"").append(width);
  svg.append("\" height=\"").append(height).append("\" viewBox=\"0 0 ").append(width);
  svg.append(" ").append(height).append("\">\n");
  element(svg, "rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
  std::string heading = xmlText(title);
  heading.append(" \xE2\x80\x94 ").append(fixed(wavelengthNm(info), 0)).append(" nm, ");
  heading.append(std::to_string(info.pulsewidth)).append(" ns");
  element(svg, "text",
          {{"x", std::to_string(layout.width / 2)},
           {"y", std::string(style.titleBaseline)},
           {"font-family", "sans-serif"},
           {"font-size", std::string(style.titleFontSize)},
           {"text-anchor", "middle"}},
          heading);
  axes(svg, canvas, scale.label);
  tracePath(svg, canvas, levels, unitsPerSample);
  eventMarkers(svg, canvas, result, scale.metresPerUnit);
  instrumentMarkers(svg, canvas, result, scale.metresPerUnit);
  svg += "</svg>\n";
  return svg;
}

}  // namespace sift
