#include "sift/picture/plot_svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/sor/sor_header.h"
#include "sift/picture/captions.h"
#include "sift/picture/event_lanes.h"
#include "sift/picture/event_table.h"
#include "sift/picture/svg_text.h"

namespace sift::picture {

namespace {

// The level axis reaches this far beyond the lowest and highest level shown.
constexpr double levelMarginDb = 1.0;
// The default distance axis ends this share of the fibre length past its end.
constexpr double pastFibreEnd = 0.05;
constexpr double instrumentRowAbove = 4.0;  // tips of the instrument markers above the bottom
constexpr double instrumentMarkerHeight = 9.0;
constexpr double instrumentMarkerHalfWidth = 5.0;
constexpr double legendMarkHalf = 4.0;  // half size of a legend entry's shape
// The event table is split in two blocks of columns past 12 events.
constexpr std::size_t tableBlocks = 2;

// The table's columns: heading and width in characters (its text is right
// aligned one character inside, the type left aligned).
constexpr std::array<TableColumn, 6> tableColumns = {{{"No.", 4, false},
                                                      {"Distance", 11, false},
                                                      {"Type", 13, true},
                                                      {"Loss (dB)", 10, false},
                                                      {"Refl. (dB)", 11, false},
                                                      {"dB/km", 9, false}}};
constexpr std::size_t typeColumn = 2;
constexpr std::size_t lossColumn = 3;
constexpr std::size_t reflectanceColumn = 4;
constexpr std::size_t sectionColumn = 5;

// The legend's entries: their texts, in the order drawn.
constexpr std::array<std::string_view, 6> legendTexts = {
    "Start", "Reflective", "Non-Reflect", "End (fibre end)", "instrument event", "trace"};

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

// The picture's model, computed once: what is drawn and where it goes.
struct TracePicture {
  PlotData data;
  PictureLayout layout;
  std::vector<double> xs;  // each event's marker, pixels
};

TracePicture modelOf(const AnalysisResult& result, const PlotOptions& options) {
  TracePicture m;
  m.data = plotData(result, options.range);
  PictureLayout& plan = m.layout;
  plan.width = geo.width;
  plan.xHi = m.data.xHi;
  plan.yLo = m.data.yLo;
  plan.yHi = m.data.yHi;
  plan.title = {0.0, 0.0, geo.width, geo.titleHeight};
  // The lanes are counted at a provisional height, then moved below the title.
  PlotBox area{geo.left, 0.0, geo.width - geo.left - geo.right, geo.plotHeight};
  std::vector<double> widths;
  for (const EventRecord& e : result.events) widths.push_back(labelWidth(std::to_string(e.number)));
  const std::size_t lanes = planLabels(markerXs(result, m.data, area), widths, area, plan.labels);
  area.y = geo.titleHeight + static_cast<double>(lanes) * geo.labelLaneHeight + geo.leaderRoom;
  for (PlotBox& box : plan.labels) box.y += area.y;
  plan.plotArea = area;
  m.xs = markerXs(result, m.data, area);
  plan.legend = planLegend(legendTexts, area.bottom() + geo.legendAbove);
  const TablePlan table =
      planTable(tableColumns, result.events.size(), plan.legend.front().bottom() + geo.tableAbove, tableBlocks);
  plan.tableCaption = table.caption;
  plan.tableHeaders = table.headers;
  plan.tableRows = table.rows;
  plan.height = std::ceil(table.bottom + geo.bottomMargin);
  return m;
}

// ---- Drawing ----

// The level axis title names the scale: the report's levels lie this far
// below the trace as read.
std::string levelTitle(double shift) {
  constexpr int shiftDecimals = 2;
  if (shift == 0.0) return "Level (dB, report scale: 0 dB = the highest sample)";
  return "Level (dB, report scale: 0 dB = " + fixed(shift, shiftDecimals) +
         " dB below the highest sample)";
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
void eventMarkers(std::string& svg, const Canvas& c, const AnalysisResult& r, const TracePicture& m) {
  std::vector<std::string> texts;
  std::vector<std::string_view> inks;
  for (std::size_t i = 0; i < r.events.size(); ++i) {
    const EventRecord& e = r.events[i];
    const EventMark mark{m.xs[i], c.y(markerLevel(r, e, c, m.data.shift)), eventColour(e.type),
                         e.type == EventType::end};
    drawMarker(svg, c.area(), mark, m.layout.labels[i]);
    texts.push_back(std::to_string(e.number));
    inks.push_back(mark.colour);
  }
  drawLabels(svg, m.layout.labels, texts, inks);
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
                             {"fill", str(eventColour(e.type))}, {"stroke", str(colours.instrument)}});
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
    const std::string_view colour = eventColour(types[k]);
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

// One table row's texts in column order.
TableRow rowOf(const AnalysisResult& r, std::size_t i, const DistanceScale& s) {
  constexpr int distanceDecimals = 3;
  constexpr int dbDecimals = 3;
  const EventRecord& e = r.events[i];
  std::vector<std::string> t(tableColumns.size());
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
  return {t, {}};
}

void eventTable(std::string& svg, const AnalysisResult& r, const TracePicture& m) {
  const PictureLayout& plan = m.layout;
  const TablePlan table{plan.tableCaption, plan.tableHeaders, plan.tableRows, 0.0};
  std::vector<TableRow> rows;
  for (std::size_t i = 0; i < plan.tableRows.size() && i < r.events.size(); ++i) {
    rows.push_back(rowOf(r, i, m.data.scale));
  }
  drawTable(svg, tableColumns, table,
            "Events (distance in " + str(m.data.scale.unit) +
                "; loss positive for light lost; dB/km: the fibre up to the next event)",
            rows);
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

}  // namespace

PictureLayout layoutPicture(const AnalysisResult& result, const PlotOptions& options) {
  return modelOf(result, options).layout;
}

std::string plotSvg(const AnalysisResult& result, const std::string& title,
                    const PlotOptions& options) {
  const TracePicture m = modelOf(result, options);
  const PictureLayout& plan = m.layout;
  const Canvas canvas(plan.plotArea, 0.0, plan.xHi, plan.yLo, plan.yHi);
  std::string svg = openDocument(plan.width, plan.height);
  drawTitles(svg,
             xmlText(title) + " \xE2\x80\x94 " + str(detectorName(result.detector)) + " detector",
             xmlText(subtitle(result)));
  drawAxes(svg, canvas, "Distance (" + str(m.data.scale.unit) + ")", levelTitle(m.data.shift));
  const auto columns = static_cast<std::size_t>(plan.plotArea.width);
  drawTrace(svg, canvas, reduceColumns(result.levels, m.data.shownSamples, columns, m.data.shift),
            SampleAxis{0.0, m.data.unitsPerSample}, colours.trace);
  instrumentMarkers(svg, canvas, result, m.data);
  eventMarkers(svg, canvas, result, m);
  drawLegend(svg, plan.legend, legendTexts, legendSwatch);
  eventTable(svg, result, m);
  svg += "</svg>\n";
  return svg;
}

}  // namespace sift::picture
