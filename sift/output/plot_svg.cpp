#include "sift/output/plot_svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/sor/sor_header.h"
#include "formats/sor/units.h"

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
// The level axis reaches this far beyond the lowest and highest level shown.
constexpr double levelMarginDb = 1.0;
// The default distance axis ends this share of the fibre length past its end.
constexpr double pastFibreEnd = 0.05;
// Room for any number printed with std::to_chars in fixed notation; larger
// magnitudes print in scientific notation.
constexpr std::size_t numberTextCapacity = 64;
constexpr double largestFixedNumber = 1e15;
constexpr int scientificDigits = 4;

// ---- Geometry (pixels) ----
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

constexpr Geometry geo = {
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

// A label shifted further than this from its marker goes to another lane,
// as long as there are fewer than `preferredLanes`.
constexpr double largestLabelShift = 30.0;
constexpr std::size_t preferredLanes = 4;
// The event table is split in two blocks of columns past this many events.
constexpr std::size_t singleBlockRows = 12;
constexpr std::size_t tableBlocks = 2;

// The table's columns: heading and width in characters (its text is right
// aligned one character inside, the type left aligned).
struct Column {
  std::string_view heading;
  int chars;
};
constexpr std::array<Column, 6> tableColumns = {{{"No.", 4},
                                                 {"Distance", 11},
                                                 {"Type", 13},
                                                 {"Loss (dB)", 10},
                                                 {"Refl. (dB)", 11},
                                                 {"dB/km", 9}}};
constexpr std::size_t typeColumn = 2;
constexpr std::size_t lossColumn = 3;
constexpr std::size_t reflectanceColumn = 4;
constexpr std::size_t sectionColumn = 5;

int tableChars() {
  return std::accumulate(tableColumns.begin(), tableColumns.end(), 0,
                         [](int sum, const Column& c) { return sum + c.chars; });
}

// ---- Style ----
struct Palette {
  std::string_view frame = "#888";
  std::string_view grid = "#e4e4e4";
  std::string_view text = "#222";
  std::string_view caption = "#555";
  std::string_view trace = "#1f4e9e";
  std::string_view start = "#2a8a2a";
  std::string_view reflective = "#c0392b";
  std::string_view nonReflect = "#d68910";
  std::string_view end = "#6c3483";
  std::string_view unknown = "#000";
  std::string_view instrument = "#666";
};
constexpr Palette colours;

constexpr std::string_view titleFontSize = "16";
constexpr std::string_view subtitleFontSize = "12";
constexpr std::string_view axisFontSize = "12";
constexpr std::string_view monoFontSize = "11";
constexpr std::string_view markerRadius = "3.5";
constexpr std::string_view markerDashes = "4 3";
constexpr int tickLength = 5;
constexpr int xTickLabelBelow = 19;
constexpr int yTickLabelGap = 8;
constexpr int yTickLabelDrop = 4;
constexpr int xTitleBelow = 37;
constexpr int yTitleLeft = 18;
constexpr double instrumentRowAbove = 4.0;  // tips of the instrument markers above the bottom
constexpr double instrumentMarkerHeight = 9.0;
constexpr double instrumentMarkerHalfWidth = 5.0;
constexpr double legendMarkHalf = 4.0;  // half size of a legend entry's shape

// ---- Numbers and text ----

// A number with `decimals` digits after the point, independent of the
// locale; very large magnitudes in scientific notation, and "inf" or "nan".
std::string fixed(double v, int decimals) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  std::array<char, numberTextCapacity> text{};
  const bool large = std::abs(v) >= largestFixedNumber;
  const auto [end, ec] =
      large ? std::to_chars(text.data(), text.data() + text.size(), v,
                            std::chars_format::scientific, scientificDigits)
            : std::to_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed,
                            decimals);
  if (ec != std::errc()) return "?";
  std::string s(text.data(), end);
  if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);
  return s;
}

std::string pixels(double v) {
  constexpr int pixelDecimals = 1;
  return fixed(v, pixelDecimals);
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

// A header text without its padding blanks, cut to `limit` bytes at a
// character boundary.
std::string headerText(std::string_view raw) {
  constexpr std::size_t limit = 40;
  const auto first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  raw = raw.substr(first, raw.find_last_not_of(' ') - first + 1);
  if (raw.size() > limit) {
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(raw[cut]) & continuationMask) == continuationBits) {
      --cut;
    }
    return std::string(raw.substr(0, cut)) + "\xE2\x80\xA6";
  }
  return std::string(raw);
}

// ---- Scales ----

// The distance axis in the file's unit family.
struct DistanceScale {
  double metresPerUnit = metresPerKm;
  std::string_view unit = "km";
};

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

// What is drawn from the record: the distance scale, the span of samples
// shown and the levels on the report's scale.
struct PlotData {
  DistanceScale scale;
  double unitsPerSample = 0.0;
  std::size_t shownSamples = 0;  // samples 0 .. shownSamples - 1 lie in the x range
  double shift = 0.0;            // report scale = as read - shift
  double xHi = 1.0;
  double yLo = -levelMarginDb;
  double yHi = 0.0;
};

double distanceOf(const EventRecord& e, const DistanceScale& s) {
  return e.distanceM / s.metresPerUnit;
}

// The end of the distance axis: a little past the fibre end, or the whole
// acquisition (also when there is no fibre end).
double rangeEnd(const AnalysisResult& r, const PlotData& d, PlotRange range) {
  double whole = static_cast<double>(r.levels.size()) * d.unitsPerSample;
  for (const EventRecord& e : r.events) whole = std::max(whole, distanceOf(e, d.scale));
  double end = whole;
  if (range == PlotRange::fibre && !r.events.empty() && r.events.back().type == EventType::end) {
    const double fibre = distanceOf(r.events.back(), d.scale);
    if (fibre > 0.0) end = std::min(whole, fibre * (1.0 + pastFibreEnd));
  }
  return std::isfinite(end) && end > 0.0 ? end : 1.0;
}

// The level span of the samples shown.
void levelSpan(const AnalysisResult& r, PlotData& d) {
  double lo = INFINITY;
  double hi = -INFINITY;
  for (std::size_t i = 0; i < d.shownSamples; ++i) {
    const auto v = static_cast<double>(r.levels[i]);
    lo = std::min(lo, v - d.shift);
    hi = std::max(hi, v - d.shift);
  }
  if (std::isfinite(lo) && std::isfinite(hi)) {
    d.yLo = std::floor(lo) - levelMarginDb;
    d.yHi = std::ceil(hi) + levelMarginDb;
  }
}

PlotData plotData(const AnalysisResult& r, PlotRange range) {
  PlotData d;
  const TraceInfo info = r.trace.value_or(TraceInfo{});
  d.scale = distanceScale(info.distanceUnit);
  d.unitsPerSample = static_cast<double>(info.resolution) / d.scale.metresPerUnit;
  d.shift = std::isfinite(r.levelShiftDb) ? r.levelShiftDb : 0.0;
  d.xHi = rangeEnd(r, d, range);
  d.shownSamples = r.levels.size();
  if (d.unitsPerSample > 0.0 && std::isfinite(d.unitsPerSample)) {
    // Samples up to the first one past the axis end, so the line reaches it.
    const double last = std::ceil(d.xHi / d.unitsPerSample) + 1.0;
    if (last < static_cast<double>(d.shownSamples)) d.shownSamples = static_cast<std::size_t>(last);
  }
  levelSpan(r, d);
  return d;
}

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

// ---- Layout ----

double labelWidth(const EventRecord& e) {
  return static_cast<double>(std::to_string(e.number).size()) * geo.monoCharWidth +
         2 * geo.labelPadding;
}

// The x of each event's marker, in pixels.
std::vector<double> markerXs(const AnalysisResult& r, const PlotData& d, const PlotBox& area) {
  const Canvas c(area, 0.0, d.xHi, d.yLo, d.yHi);
  std::vector<double> xs;
  xs.reserve(r.events.size());
  for (const EventRecord& e : r.events) {
    xs.push_back(std::clamp(c.x(distanceOf(e, d.scale)), area.x, area.right()));
  }
  return xs;
}

// The lane and left edge of one label.
struct LabelSpot {
  std::size_t lane = 0;
  double x = 0.0;
};

// The first lane where the label fits near `want` (within the largest
// shift, or anywhere right of the lane's last label once the preferred lanes
// are taken); a new lane when none does. Labels come in order of their
// markers, so each lane is filled left to right and never overlaps itself.
LabelSpot placeLabel(std::vector<double>& laneEnds, double want, double width, double limit) {
  std::optional<LabelSpot> nearest;
  for (std::size_t lane = 0; lane < laneEnds.size(); ++lane) {
    const double x = std::max(want, laneEnds[lane] + geo.labelGap);
    if (x + width > limit) continue;
    if (x - want <= largestLabelShift) return {lane, x};
    if (laneEnds.size() >= preferredLanes && (!nearest || x < nearest->x)) nearest = {lane, x};
  }
  if (nearest) return *nearest;
  laneEnds.push_back(-INFINITY);
  return {laneEnds.size() - 1, want};
}

// The label boxes above `area`, lanes counted from the one next to it
// upwards; gives the number of lanes.
std::size_t planLabels(const AnalysisResult& r, const std::vector<double>& xs,
                       const PlotBox& area, std::vector<PlotBox>& boxes) {
  std::vector<std::size_t> order(r.events.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&xs](std::size_t a, std::size_t b) { return xs[a] < xs[b]; });
  std::vector<double> laneEnds;
  std::vector<LabelSpot> spots(r.events.size());
  for (const std::size_t i : order) {
    const double width = labelWidth(r.events[i]);
    const double want = std::max(area.x, std::min(xs[i] - width / 2, area.right() - width));
    spots[i] = placeLabel(laneEnds, want, width, std::max(area.right(), area.x + width));
    laneEnds[spots[i].lane] = spots[i].x + width;
  }
  boxes.clear();
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const double laneTop = area.y - geo.leaderRoom -
                           static_cast<double>(spots[i].lane + 1) * geo.labelLaneHeight;
    boxes.push_back({spots[i].x, laneTop, labelWidth(r.events[i]), geo.labelBoxHeight});
  }
  return laneEnds.size();
}

// The legend's entries: their texts, in the order drawn.
constexpr std::array<std::string_view, 6> legendTexts = {
    "Start", "Reflective", "Non-Reflect", "End (fibre end)", "instrument event", "trace"};

std::vector<PlotBox> planLegend(double top) {
  std::vector<PlotBox> boxes;
  double x = geo.left;
  for (const std::string_view text : legendTexts) {
    const double width = geo.legendSwatch + geo.legendSwatchGap +
                         static_cast<double>(text.size()) * geo.monoCharWidth;
    boxes.push_back({x, top, width, geo.legendHeight});
    x += width + geo.legendEntryGap;
  }
  return boxes;
}

std::size_t blocksFor(std::size_t rows) {
  return rows > singleBlockRows ? tableBlocks : 1;
}

std::size_t rowsPerBlock(std::size_t rows) {
  const std::size_t blocks = blocksFor(rows);
  return (rows + blocks - 1) / blocks;
}

// The caption, the header of each block and one row box per event.
double planTable(std::size_t rows, double top, PictureLayout& plan) {
  const double blockWidth = tableChars() * geo.monoCharWidth;
  const std::size_t blocks = blocksFor(rows);
  const std::size_t perBlock = rowsPerBlock(rows);
  plan.tableCaption = {geo.left, top, geo.width - geo.left - geo.right, geo.tableCaptionHeight};
  const double headerTop = plan.tableCaption.bottom();
  for (std::size_t b = 0; b < blocks; ++b) {
    const double x = geo.left + static_cast<double>(b) * (blockWidth + geo.tableBlockGap);
    plan.tableHeaders.push_back({x, headerTop, blockWidth, geo.tableHeaderHeight});
  }
  const double rowsTop = headerTop + geo.tableHeaderHeight;
  for (std::size_t i = 0; i < rows; ++i) {
    const PlotBox& header = plan.tableHeaders[i / perBlock];
    plan.tableRows.push_back({header.x, rowsTop + static_cast<double>(i % perBlock) * geo.tableRowHeight,
                              blockWidth, geo.tableRowHeight});
  }
  return rowsTop + static_cast<double>(rows == 0 ? 0 : perBlock) * geo.tableRowHeight;
}

}  // namespace

PictureLayout layoutPicture(const AnalysisResult& result, const PlotOptions& options) {
  PictureLayout plan;
  const PlotData d = plotData(result, options.range);
  plan.width = geo.width;
  plan.xHi = d.xHi;
  plan.yLo = d.yLo;
  plan.yHi = d.yHi;
  plan.title = {0.0, 0.0, geo.width, geo.titleHeight};
  // The lanes are counted at a provisional height, then moved below the title.
  PlotBox area{geo.left, 0.0, geo.width - geo.left - geo.right, geo.plotHeight};
  const std::vector<double> xs = markerXs(result, d, area);
  const std::size_t lanes = planLabels(result, xs, area, plan.labels);
  area.y = geo.titleHeight + static_cast<double>(lanes) * geo.labelLaneHeight + geo.leaderRoom;
  for (PlotBox& box : plan.labels) box.y += area.y;
  plan.plotArea = area;
  plan.legend = planLegend(area.bottom() + geo.legendAbove);
  const double tableEnd =
      planTable(result.events.size(), plan.legend.front().bottom() + geo.tableAbove, plan);
  plan.height = std::ceil(tableEnd + geo.bottomMargin);
  return plan;
}

namespace {

// ---- Drawing ----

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

std::string str(std::string_view s) {
  return std::string(s);
}

// Opens a group of texts and shapes in `family` at `size` pixels.
void openGroup(std::string& svg, std::string_view size, std::string_view fill = {},
               std::string_view family = "sans-serif") {
  svg.append("<g font-family=\"").append(family).append("\" font-size=\"").append(size).append("\"");
  if (!fill.empty()) svg.append(" fill=\"").append(fill).append("\"");
  svg += ">\n";
}

void line(std::string& svg, double x1, double y1, double x2, double y2, std::string_view colour,
          std::string_view dashes = {}) {
  if (dashes.empty()) {
    element(svg, "line",
            {{"x1", pixels(x1)}, {"y1", pixels(y1)}, {"x2", pixels(x2)}, {"y2", pixels(y2)},
             {"stroke", str(colour)}});
  } else {
    element(svg, "line",
            {{"x1", pixels(x1)}, {"y1", pixels(y1)}, {"x2", pixels(x2)}, {"y2", pixels(y2)},
             {"stroke", str(colour)}, {"stroke-dasharray", str(dashes)}});
  }
}

std::string_view markerColour(EventType type) {
  switch (type) {
    case EventType::start:
      return colours.start;
    case EventType::reflective:
      return colours.reflective;
    case EventType::nonReflect:
      return colours.nonReflect;
    case EventType::end:
      return colours.end;
  }
  return colours.unknown;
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

// The level axis title names the scale: the report's levels lie this far
// below the trace as read.
std::string levelTitle(double shift) {
  constexpr int shiftDecimals = 2;
  if (shift == 0.0) return "Level (dB, report scale: 0 dB = the highest sample)";
  return "Level (dB, report scale: 0 dB = " + fixed(shift, shiftDecimals) +
         " dB below the highest sample)";
}

void axes(std::string& svg, const Canvas& c, const PlotData& d) {
  const PlotBox& a = c.area();
  openGroup(svg, axisFontSize, colours.text);
  distanceTicks(svg, c);
  levelTicks(svg, c);
  element(svg, "text",
          {{"x", pixels(a.x + a.width / 2)}, {"y", pixels(a.bottom() + xTitleBelow)},
           {"text-anchor", "middle"}},
          "Distance (" + str(d.scale.unit) + ")");
  element(svg, "text",
          {{"transform", "translate(" + std::to_string(yTitleLeft) + " " +
                             pixels(a.y + a.height / 2) + ") rotate(-90)"},
           {"text-anchor", "middle"}},
          levelTitle(d.shift));
  svg += "</g>\n";
  element(svg, "rect",
          {{"x", pixels(a.x)}, {"y", pixels(a.y)}, {"width", pixels(a.width)},
           {"height", pixels(a.height)}, {"fill", "none"}, {"stroke", str(colours.frame)}});
}

// The lowest and highest level of the samples of one pixel column.
std::pair<double, double> columnSpan(const std::vector<float>& levels, std::size_t from,
                                     std::size_t to, double shift) {
  std::pair<double, double> span{INFINITY, -INFINITY};
  for (std::size_t i = from; i < to; ++i) {
    const double v = static_cast<double>(levels[i]) - shift;
    if (!std::isfinite(v)) continue;
    span.first = std::min(span.first, v);
    span.second = std::max(span.second, v);
  }
  return span;
}

// The trace as one path: per pixel column the highest and the lowest level of
// the samples that fall into it, so a trace of any length gives at most two
// points per column.
void tracePath(std::string& svg, const Canvas& c, const AnalysisResult& r, const PlotData& d) {
  const std::size_t n = d.shownSamples;
  const auto columns = static_cast<std::size_t>(c.area().width);
  std::string data;
  bool inData = false;
  std::size_t from = 0;
  for (std::size_t col = 0; col < columns && from < n; ++col) {
    const std::size_t to = std::max(from + 1, (col + 1) * n / columns);
    const auto [lo, hi] = columnSpan(r.levels, from, to, d.shift);
    const std::string px = pixels(c.x(static_cast<double>(from) * d.unitsPerSample));
    // A column without a finite level leaves a gap.
    if (lo <= hi) {
      data.append(1, inData ? 'L' : 'M').append(px).append(",").append(pixels(c.y(hi)));
      if (lo != hi) data.append("L").append(px).append(",").append(pixels(c.y(lo)));
    }
    inData = lo <= hi;
    from = to;
  }
  if (!data.empty()) {
    element(svg, "path", {{"fill", "none"}, {"stroke", str(colours.trace)}, {"stroke-width", "1"},
                          {"d", data}});
  }
}

// The level drawn for an event's marker: the trace at its sample.
double markerLevel(const AnalysisResult& r, const EventRecord& e, const Canvas& c, double shift) {
  const auto at = static_cast<std::size_t>(std::max(e.sampleIndex, 0));
  if (at >= r.levels.size()) return c.yLo();
  return std::clamp(static_cast<double>(r.levels[at]) - shift, c.yLo(), c.yHi());
}

// Each event: a line through the plot area (dashed, solid for the fibre
// end), a dot on the trace, and its number in its label box, joined to the
// line's top by a leader.
void eventMarkers(std::string& svg, const Canvas& c, const AnalysisResult& r, const PictureLayout& plan,
                  const PlotData& d) {
  const PlotBox& a = c.area();
  const std::vector<double> xs = markerXs(r, d, a);
  for (std::size_t i = 0; i < r.events.size(); ++i) {
    const EventRecord& e = r.events[i];
    const std::string_view colour = markerColour(e.type);
    line(svg, xs[i], a.y, xs[i], a.bottom(), colour, e.type == EventType::end ? "" : markerDashes);
    element(svg, "circle", {{"cx", pixels(xs[i])}, {"cy", pixels(c.y(markerLevel(r, e, c, d.shift)))},
                            {"r", str(markerRadius)}, {"fill", str(colour)}});
    const PlotBox& box = plan.labels[i];
    line(svg, box.x + box.width / 2, box.bottom(), xs[i], a.y, colour);
  }
  openGroup(svg, monoFontSize, {}, "monospace");
  for (std::size_t i = 0; i < r.events.size(); ++i) {
    const PlotBox& box = plan.labels[i];
    const std::string colour = str(markerColour(r.events[i].type));
    element(svg, "rect", {{"x", pixels(box.x)}, {"y", pixels(box.y)}, {"width", pixels(box.width)},
                          {"height", pixels(box.height)}, {"fill", "white"}, {"stroke", colour}});
    element(svg, "text", {{"x", pixels(box.x + box.width / 2)}, {"y", pixels(box.y + geo.labelBaseline)},
                          {"text-anchor", "middle"}, {"fill", colour}},
            std::to_string(r.events[i].number));
  }
  svg += "</g>\n";
}

// A downward triangle with its tip at (x, tip).
std::string triangle(double x, double tip, double height) {
  return pixels(x - instrumentMarkerHalfWidth) + "," + pixels(tip - height) + " " +
         pixels(x + instrumentMarkerHalfWidth) + "," + pixels(tip - height) + " " + pixels(x) +
         "," + pixels(tip);
}

// The instrument's own events (KeyEvents) as a row of triangles along the
// bottom of the plot area, in the event type's colour, to compare with the
// detector's markers.
void instrumentMarkers(std::string& svg, const Canvas& c, const AnalysisResult& r,
                       const PlotData& d) {
  const double tip = c.area().bottom() - instrumentRowAbove;
  for (const formats::InstrumentEvent& e : r.instrumentEvents) {
    const double units = e.distanceM / d.scale.metresPerUnit;
    if (!(units >= c.xLo() && units <= c.xHi())) continue;
    element(svg, "polygon", {{"points", triangle(c.x(units), tip, instrumentMarkerHeight)},
                             {"fill", str(markerColour(e.type))}, {"stroke", str(colours.instrument)}});
  }
}

// The legend's sample of entry `k` in the box's swatch room.
void legendSwatch(std::string& svg, std::size_t k, const PlotBox& box) {
  const double mid = box.y + box.height / 2;
  const double x = box.x;
  const double centre = x + geo.legendSwatch / 2;
  constexpr std::array<EventType, 4> types = {EventType::start, EventType::reflective,
                                              EventType::nonReflect, EventType::end};
  if (k < types.size()) {
    const std::string_view colour = markerColour(types[k]);
    line(svg, centre, box.y, centre, box.bottom(), colour,
         types[k] == EventType::end ? "" : markerDashes);
    element(svg, "circle", {{"cx", pixels(centre)}, {"cy", pixels(mid)}, {"r", str(markerRadius)},
                            {"fill", str(colour)}});
  } else if (k == types.size()) {
    element(svg, "polygon", {{"points", triangle(centre, mid + legendMarkHalf, 2 * legendMarkHalf)},
                             {"fill", "white"}, {"stroke", str(colours.instrument)}});
  } else {
    line(svg, x, mid, x + geo.legendSwatch, mid, colours.trace);
  }
}

void legend(std::string& svg, const PictureLayout& plan) {
  openGroup(svg, monoFontSize, colours.text, "monospace");
  for (std::size_t k = 0; k < plan.legend.size(); ++k) {
    const PlotBox& box = plan.legend[k];
    legendSwatch(svg, k, box);
    element(svg, "text", {{"x", pixels(box.x + geo.legendSwatch + geo.legendSwatchGap)},
                          {"y", pixels(box.bottom() - geo.tableBaseline)}},
            legendTexts[k]);
  }
  svg += "</g>\n";
}

// One table row's texts in column order.
std::array<std::string, tableColumns.size()> rowTexts(const AnalysisResult& r, std::size_t i,
                                                      const DistanceScale& s) {
  constexpr int distanceDecimals = 3;
  constexpr int dbDecimals = 3;
  const EventRecord& e = r.events[i];
  std::array<std::string, tableColumns.size()> t;
  t[0] = std::to_string(e.number);
  t[1] = fixed(distanceOf(e, s), distanceDecimals);
  t[typeColumn] = str(eventTypeName(e.type));
  // The report gives the level change; the table the loss, positive for a loss.
  if (e.lossDb) t[lossColumn] = fixed(*e.lossDb == 0.0 ? 0.0 : -*e.lossDb, dbDecimals);
  if (e.reflectanceDb) t[reflectanceColumn] = fixed(*e.reflectanceDb, dbDecimals);
  if (i < r.link.sections.size() && r.link.sections[i].fromM == e.distanceM &&
      r.link.sections[i].attenuationDbPerKm) {
    t[sectionColumn] = fixed(*r.link.sections[i].attenuationDbPerKm, dbDecimals);
  }
  return t;
}

// Texts in the table's columns along one baseline.
void tableLine(std::string& svg, const PlotBox& box, const auto& texts) {
  double x = box.x;
  const std::string y = pixels(box.bottom() - geo.tableBaseline);
  for (std::size_t k = 0; k < tableColumns.size(); ++k) {
    const double width = tableColumns[k].chars * geo.monoCharWidth;
    const bool left = k == typeColumn;
    const double at = left ? x + geo.monoCharWidth : x + width - geo.monoCharWidth;
    if (!std::string_view(texts[k]).empty()) {
      element(svg, "text", {{"x", pixels(at)}, {"y", y}, {"text-anchor", left ? "start" : "end"}},
              texts[k]);
    }
    x += width;
  }
}

void eventTable(std::string& svg, const AnalysisResult& r, const PictureLayout& plan,
                const DistanceScale& s) {
  openGroup(svg, monoFontSize, colours.text, "monospace");
  element(svg, "text", {{"x", pixels(plan.tableCaption.x)},
                        {"y", pixels(plan.tableCaption.bottom() - geo.tableBaseline)}},
          "Events (distance in " + str(s.unit) +
              "; loss positive for light lost; dB/km: the fibre up to the next event)");
  std::array<std::string, tableColumns.size()> headings;
  for (std::size_t k = 0; k < tableColumns.size(); ++k) headings[k] = str(tableColumns[k].heading);
  for (const PlotBox& box : plan.tableHeaders) {
    tableLine(svg, box, headings);
    line(svg, box.x, box.bottom(), box.right(), box.bottom(), colours.frame);
  }
  for (std::size_t i = 0; i < plan.tableRows.size() && i < r.events.size(); ++i) {
    tableLine(svg, plan.tableRows[i], rowTexts(r, i, s));
  }
  svg += "</g>\n";
}

// The second title line: what was measured, when, and which fibre.
std::string subtitle(const AnalysisResult& r) {
  const TraceInfo info = r.trace.value_or(TraceInfo{});
  constexpr std::string_view dot = " \xC2\xB7 ";
  std::string s = fixed(wavelengthNm(info), 0) + " nm" + str(dot) + std::to_string(info.pulsewidth) + " ns";
  if (!r.header) return s;
  if (r.header->acquiredUnixTime) s.append(dot).append(formats::isoUtc(*r.header->acquiredUnixTime));
  if (const auto& g = r.header->general) {
    const std::string cable = headerText(g->cableId);
    const std::string fibre = headerText(g->fibreId);
    const std::string from = headerText(g->originatingLocation);
    const std::string to = headerText(g->terminatingLocation);
    if (!cable.empty()) s.append(dot).append("cable ").append(cable);
    if (!fibre.empty()) s.append(dot).append("fibre ").append(fibre);
    if (!from.empty() || !to.empty()) s.append(dot).append(from).append(" \xE2\x86\x92 ").append(to);
  }
  return s;
}

void titles(std::string& svg, const AnalysisResult& r, const std::string& title) {
  const std::string centre = pixels(geo.width / 2);
  element(svg, "text",
          {{"x", centre}, {"y", pixels(geo.titleLine1)}, {"font-family", "sans-serif"},
           {"font-size", str(titleFontSize)}, {"font-weight", "bold"}, {"text-anchor", "middle"}},
          xmlText(title) + " \xE2\x80\x94 " + str(detectorName(r.detector)) + " detector");
  element(svg, "text",
          {{"x", centre}, {"y", pixels(geo.titleLine2)}, {"font-family", "sans-serif"},
           {"font-size", str(subtitleFontSize)}, {"fill", str(colours.caption)},
           {"text-anchor", "middle"}},
          xmlText(subtitle(r)));
}

}  // namespace

std::string plotSvg(const AnalysisResult& result, const std::string& title,
                    const PlotOptions& options) {
  const PictureLayout plan = layoutPicture(result, options);
  const PlotData d = plotData(result, options.range);
  const Canvas canvas(plan.plotArea, 0.0, plan.xHi, plan.yLo, plan.yHi);

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string width = pixels(plan.width);
  const std::string height = pixels(plan.height);
  svg.append("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"").append(width);
  svg.append("\" height=\"").append(height).append("\" viewBox=\"0 0 ").append(width);
  svg.append(" ").append(height).append("\">\n");
  element(svg, "rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
  titles(svg, result, title);
  axes(svg, canvas, d);
  tracePath(svg, canvas, result, d);
  instrumentMarkers(svg, canvas, result, d);
  eventMarkers(svg, canvas, result, plan, d);
  legend(svg, plan);
  eventTable(svg, result, plan, d.scale);
  svg += "</svg>\n";
  return svg;
}

}  // namespace sift
