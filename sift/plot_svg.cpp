/*
 * Renders one analysis record as a standalone SVG document: a tick-marked frame in the file's
 * distance unit, the trace as a single path, dashed markers for the detector's events and
 * triangles for the instrument's own events. plotSvg derives the value ranges from the levels and
 * events and builds a Canvas that maps values to pixel coordinates. It then appends the heading,
 * axes, trace and markers in that order, so later elements paint over earlier ones. Numbers go
 * through fixed and free text through xmlText, because element copies attribute values and content
 * as they are.
 */
#include "sift/plot_svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace sift {

namespace {

constexpr double metresPerKm = 1000.0;
constexpr double metresPerMile = 1609.344;
constexpr double metresPerKft = 304.8;
// niceTicks aims at about this many ticks per axis; the count drawn can differ because the step is
// rounded to 1, 2 or 5 times a power of ten.
constexpr int wantedTicks = 8;

// The distance axis in the file's unit family.
struct DistanceScale {
  double metresPerUnit = metresPerKm;
  std::string_view label = "Distance (km)";
};

// Codes 2 and 3 pick kft and miles; every other code falls back to the default scale, which is km.
DistanceScale distanceScale(std::int32_t unitCode) {
  switch (unitCode) {
    case 2:
      return {metresPerKft, "Distance (kft)"};
    case 3:
      return {metresPerMile, "Distance (mi)"};
    default:
      return {};
  }
}

// A number with `decimals` digits after the point, independent of the locale.
std::string fixed(double v, int decimals) {
  std::array<char, 64> text{};
  const auto [end, ec] =
      std::to_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed, decimals);
  // If the text does not fit the buffer, the number is printed as "0" rather than as a truncated
  // string.
  if (ec != std::errc()) return "0";
  std::string s(text.data(), end);
  // Rounding a small negative value, for example -0.04 at one decimal, gives "-0.0"; for up to
  // three decimals the sign is dropped so that a tick never reads as negative zero.
  if (s == "-0" || s == "-0.0" || s == "-0.00" || s == "-0.000") s.erase(0, 1);
  return s;
}

// Text for XML character data and attribute values: markup escaped, bytes that
// are not valid UTF-8 or not allowed in XML replaced by '?'.
std::string xmlText(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    std::size_t length = 1;
    // The lead byte gives the sequence length: C2–DF two bytes, E0–EF three, F0–F4 four. C0, C1,
    // F5–FF and stray continuation bytes keep length 1 and, being 0x80 or above, are invalid.
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    if (c >= 0xE0 && c <= 0xEF) length = 3;
    if (c >= 0xF0 && c <= 0xF4) length = 4;
    // Control bytes below 0x20 and DEL are replaced as well, tab and newline included.
    bool valid = c >= 0x20 && c != 0x7F && (c < 0x80 || length > 1);
    for (std::size_t k = 1; valid && k < length; ++k) {
      // Each following byte must exist and have the form 10xxxxxx. In a broken sequence only the
      // lead byte becomes '?', and scanning resumes at the next byte.
      valid = i + k < raw.size() && (static_cast<unsigned char>(raw[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    // Only single-byte characters can be markup; a valid multi-byte sequence is copied whole. The
    // apostrophe is left as it is, since element quotes attributes with double quotes.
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

// For example, lo 0 and hi 23 give raw 2.875 and power 1; the step grows 1 → 2 → 5 and stops at 5,
// the first step not below raw. That gives ticks 0, 5, 10, 15, 20 with no decimals. The 1e-9 floor
// keeps log10 defined when lo equals hi.
Ticks niceTicks(double lo, double hi) {
  const double span = std::max(hi - lo, 1e-9);
  const double raw = span / wantedTicks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double m : {2.0, 5.0, 10.0}) {
    if (step >= raw) break;
    step = m * power;
  }
  // A step of 0.2 has floor(log10) = -1 and so one decimal; steps of 1 or more get none.
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step))));
  return {std::ceil(lo / step) * step, step, decimals};
}

using Attributes = std::initializer_list<std::pair<std::string_view, std::string>>;

// Appends one element: <name key="value" ...>content</name>, or <name .../>
// without content. Values and content are already valid XML text.
void element(std::string& svg, std::string_view name, Attributes attributes,
             std::string_view content = {}) {
  // An empty content string produces a self-closing tag, so a text element with an empty label has
  // no text node.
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

// Maps data values to pixel coordinates inside the layout's margins, with y inverted so that yHi
// sits at the top. The ranges must not be empty; plotSvg always passes xLo 0 with xHi above it and
// yLo below yHi.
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

void axes(std::string& svg, const Canvas& c, std::string_view xLabel) {
  const PlotLayout& l = c.layout();
  const int bottom = l.top + c.plotHeight();
  element(svg, "rect",
          {{"x", std::to_string(l.left)},
           {"y", std::to_string(l.top)},
           {"width", std::to_string(c.plotWidth())},
           {"height", std::to_string(c.plotHeight())},
           {"fill", "none"},
           {"stroke", "#888"}});
  svg += "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#222\">\n";
  const Ticks xt = niceTicks(c.xLo(), c.xHi());
  // The tolerance of a millionth of a step keeps the last tick when accumulated rounding puts it
  // just past hi.
  for (int k = 0; xt.first + k * xt.step <= c.xHi() + xt.step * 1e-6; ++k) {
    const double v = xt.first + k * xt.step;
    const std::string px = fixed(c.x(v), 1);
    element(svg, "line",
            {{"x1", px},
             {"y1", std::to_string(bottom)},
             {"x2", px},
             {"y2", std::to_string(bottom + 5)},
             {"stroke", "#888"}});
    element(svg, "text", {{"x", px}, {"y", std::to_string(bottom + 19)}, {"text-anchor", "middle"}},
            fixed(v, xt.decimals));
  }
  const Ticks yt = niceTicks(c.yLo(), c.yHi());
  for (int k = 0; yt.first + k * yt.step <= c.yHi() + yt.step * 1e-6; ++k) {
    const double v = yt.first + k * yt.step;
    const std::string py = fixed(c.y(v), 1);
    element(svg, "line",
            {{"x1", std::to_string(l.left - 5)},
             {"y1", py},
             {"x2", std::to_string(l.left)},
             {"y2", py},
             {"stroke", "#888"}});
    // The 4 px shift lowers the label's baseline so that the 12 px text sits about centred on its
    // tick.
    element(
        svg, "text",
        {{"x", std::to_string(l.left - 8)}, {"y", fixed(c.y(v) + 4, 1)}, {"text-anchor", "end"}},
        fixed(v, yt.decimals));
  }
  element(svg, "text",
          {{"x", std::to_string(l.left + c.plotWidth() / 2)},
           {"y", std::to_string(l.height - 10)},
           {"text-anchor", "middle"}},
          xLabel);
  // The label is moved to x 18 and turned so that it reads bottom to top, centred on the plot's
  // height.
  element(svg, "text",
          {{"transform",
            "translate(18 " + std::to_string(l.top + c.plotHeight() / 2) + ") rotate(-90)"},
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
  svg += "<path fill=\"none\" stroke=\"#1f4e9e\" stroke-width=\"1\" d=\"";
  char command = 'M';
  std::size_t from = 0;
  for (std::size_t col = 0; col < columns && from < n; ++col) {
    // Column boundaries are at (col+1)*n/columns; 10000 samples over 500 columns give 20 per
    // column. With fewer samples than columns, the max gives one sample per column, and the loop
    // stops once the samples run out. For example, 100 samples fill the first 100 columns.
    const std::size_t to = std::max(from + 1, (col + 1) * n / columns);
    const auto [lo, hi] = std::minmax_element(levels.begin() + static_cast<std::ptrdiff_t>(from),
                                              levels.begin() + static_cast<std::ptrdiff_t>(to));
    // The x position comes from the first sample's distance, not from the column index, so the
    // path lines up with the axis scale even when columns are skipped.
    const std::string px = fixed(c.x(static_cast<double>(from) * unitsPerSample), 1);
    svg.append(1, command).append(px).append(",").append(fixed(c.y(*hi), 1));
    command = 'L';
    // A second point is added only when the column's levels differ; both points share x, which
    // draws a vertical stroke.
    if (*lo != *hi) svg.append("L").append(px).append(",").append(fixed(c.y(*lo), 1));
    from = to;
  }
  svg += "\"/>\n";
}

std::string_view markerColour(EventType type) {
  switch (type) {
    case EventType::start:
      return "#2a8a2a";
    case EventType::reflective:
      return "#c0392b";
    case EventType::nonReflect:
      return "#d68910";
    case EventType::end:
      return "#6c3483";
  }
  // Any other event type value is drawn in black.
  return "#000";
}

void eventMarkers(std::string& svg, const Canvas& c, const AnalysisResult& r,
                  double metresPerUnit) {
  const PlotLayout& l = c.layout();
  const int bottom = l.top + c.plotHeight();
  svg += "<g font-family=\"sans-serif\" font-size=\"11\">\n";
  for (const EventRecord& e : r.events) {
    const std::string colour(markerColour(e.type));
    const double x = c.x(e.distanceM / metresPerUnit);
    const std::string px = fixed(x, 1);
    // A negative sample index is clamped to 0. An index past the stored levels, as when none were
    // kept, puts the dot at yLo on the bottom border.
    const auto at = static_cast<std::size_t>(std::max(e.sampleIndex, 0));
    const double level = at < r.levels.size() ? r.levels[at] : c.yLo();
    element(svg, "line",
            {{"x1", px},
             {"y1", std::to_string(l.top)},
             {"x2", px},
             {"y2", std::to_string(bottom)},
             {"stroke", colour},
             {"stroke-dasharray", "4 3"}});
    element(svg, "circle",
            {{"cx", px}, {"cy", fixed(c.y(level), 1)}, {"r", "4"}, {"fill", colour}});
    std::string label = std::to_string(e.number);
    label.append(" ").append(eventTypeName(e.type));
    // Rotated by 90° the label reads downward, starting 4 px right of the line and 6 px below the
    // plot's top.
    std::string place = "translate(";
    place.append(fixed(x + 4, 1))
        .append(" ")
        .append(std::to_string(l.top + 6))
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
  // The row sits 4 px above the bottom border; each triangle is 10 px wide and 10 px tall,
  // pointing down with its tip at rowBase.
  const int rowBase = l.top + c.plotHeight() - 4;
  const std::string tip = std::to_string(rowBase);
  const std::string top = std::to_string(rowBase - 10);
  svg += "<g font-family=\"sans-serif\" font-size=\"10\">\n";
  element(
      svg, "text",
      {{"x", std::to_string(l.left + 4)}, {"y", std::to_string(rowBase - 14)}, {"fill", "#555"}},
      "instrument events");
  for (const InstrumentEvent& e : r.instrumentEvents) {
    const double units = e.distanceM / metresPerUnit;
    // Events outside the distance range are skipped rather than drawn at the edge.
    if (units < c.xLo() || units > c.xHi()) continue;
    const double x = c.x(units);
    std::string points = fixed(x - 5, 1);
    points.append(",").append(top).append(" ").append(fixed(x + 5, 1)).append(",").append(top);
    points.append(" ").append(fixed(x, 1)).append(",").append(tip);
    element(svg, "polygon", {{"points", points}, {"fill", std::string(markerColour(e.type))}});
  }
  svg += "</g>\n";
}

}  // namespace

std::string plotSvg(const AnalysisResult& result, const std::string& title,
                    const PlotLayout& layout) {
  const TraceInfo info = result.trace.value_or(TraceInfo{});
  const DistanceScale scale = distanceScale(info.distanceUnit);
  // Dividing the sample spacing by the unit's length gives axis units per sample; a 2 m spacing on
  // the km scale gives 0.002 km per sample.
  const double unitsPerSample = static_cast<double>(info.resolution) / scale.metresPerUnit;
  const std::vector<float>& levels = result.levels;

  // The range covers the trace and any event past its last sample. When it comes out zero or NaN,
  // for example with no levels and no events, it becomes 1 so that Canvas never divides by zero.
  double xHi = static_cast<double>(levels.size()) * unitsPerSample;
  for (const EventRecord& e : result.events) xHi = std::max(xHi, e.distanceM / scale.metresPerUnit);
  if (!(xHi > 0.0)) xHi = 1.0;
  // With no levels the range is -1 to 0 dB; otherwise it is rounded outward and padded by 1 dB, so
  // levels from -38.2 to 0 give -40 to 1.
  double yLo = -1.0;
  double yHi = 0.0;
  if (!levels.empty()) {
    const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
    yLo = std::floor(*lo) - 1.0;
    yHi = std::ceil(*hi) + 1.0;
  }
  const Canvas canvas(layout, 0.0, xHi, yLo, yHi);

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string width = std::to_string(layout.width);
  const std::string height = std::to_string(layout.height);
  svg.append("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"").append(width);
  svg.append("\" height=\"").append(height).append("\" viewBox=\"0 0 ").append(width);
  svg.append(" ").append(height).append("\">\n");
  element(svg, "rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
  // Only the title is escaped; the em dash bytes added after it are already valid UTF-8 and
  // contain no markup.
  std::string heading = xmlText(title);
  heading.append(" \xE2\x80\x94 ").append(fixed(wavelengthNm(info), 0)).append(" nm, ");
  heading.append(std::to_string(info.pulsewidth)).append(" ns");
  element(svg, "text",
          {{"x", std::to_string(layout.width / 2)},
           {"y", "28"},
           {"font-family", "sans-serif"},
           {"font-size", "16"},
           {"text-anchor", "middle"}},
          heading);
  // Axes come first so that the trace and the markers are painted over the frame and the tick
  // labels.
  axes(svg, canvas, scale.label);
  tracePath(svg, canvas, levels, unitsPerSample);
  eventMarkers(svg, canvas, result, scale.metresPerUnit);
  instrumentMarkers(svg, canvas, result, scale.metresPerUnit);
  svg += "</svg>\n";
  return svg;
}

}  // namespace sift
