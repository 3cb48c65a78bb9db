/*
 * Draws one fibre measured from both ends as a single SVG picture, in two stages. twowayTraces
 * reduces both analysed traces to a compact model: a distance scale from A's unit, B's samples
 * placed from the link's far end back towards 0 with a negative step, each trace shifted to read 0
 * dB at its first event, a shared level span and one dot level per link event. twowayPlotSvg then
 * lays everything out with layoutOf, which must run first because the number of label lanes
 * decides where the plot area starts. It then draws the titles, axes, both traces, markers, legend
 * and, when asked, the event table. The overload taking two analyses judges each event against the
 * splice limits and runs both stages.
 */
#include "sift/picture/twoway_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "sift/picture/captions.h"
#include "sift/picture/event_lanes.h"
#include "sift/picture/event_table.h"
#include "sift/picture/svg_text.h"

namespace sift::picture {

namespace {

// The level axis reaches this far beyond the lowest and highest level shown.
constexpr double levelMarginDb = 1.0;
// The distance axis ends this share of the link's length past B's end.
constexpr double pastLinkEnd = 0.05;
// Distances and dB values in the table and the subtitle print with three decimals.
constexpr int distanceDecimals = 3;
constexpr int dbDecimals = 3;
constexpr double failMarkHalf = 5.0;  // half size of a failing event's square

// There is one column for each cell that rowOf builds, in the same order, so adding or moving a
// column means changing rowOf to match.
constexpr std::array<TableColumn, 9> tableColumns = {{{"No.", 4, false},
                                                      {"From A", 11, false},
                                                      {"From B", 11, false},
                                                      {"Type", 13, true},
                                                      {"Loss A", 9, false},
                                                      {"Loss B", 9, false},
                                                      {"Two-way", 9, false},
                                                      {"Refl. (dB)", 11, false},
                                                      {"Verdict", 12, true}}};

constexpr std::array<std::string_view, 7> legendTexts = {
    "trace from A", "trace from B (mirrored)", "Start", "Reflective", "Non-Reflect", "End",
    "fails the limits"};
// The entries' order matters. legendSwatch draws the entries below firstTypeEntry as trace lines,
// those from firstTypeEntry up to failEntry as event types in the order of its own type list, and
// failEntry as the failing square.
constexpr std::size_t firstTypeEntry = 2;
constexpr std::size_t failEntry = 6;

// One direction's trace as read: where its samples lie on A's axis and the
// level subtracted so that it reads 0 dB where it enters the fibre.
struct Direction {
  // Borrowed: a Direction is used only inside twowayTraces, while both analyses are alive.
  const AnalysisResult* result = nullptr;
  SampleAxis axis;
  double shift = 0.0;
  std::size_t shown = 0;  // samples inside the distance axis
};

// Takes the level at the first event's sample, where a negative index counts as 0, or at sample 0
// when there are no events. It returns 0 when that sample is missing or not finite, which leaves
// the trace unshifted.
double startLevel(const AnalysisResult& r) {
  const auto at = r.events.empty() ? std::size_t{0}
                                   : static_cast<std::size_t>(std::max(r.events.front().sampleIndex, 0));
  if (at >= r.levels.size()) return 0.0;
  const auto v = static_cast<double>(r.levels[at]);
  return std::isfinite(v) ? v : 0.0;
}

// The samples of `r` whose place on A's axis lies within [0, xHi], a sample
// past either end included so the line reaches it.
Direction directionOf(const AnalysisResult& r, double originUnits, double stepUnits, double xHi) {
  Direction d{&r, {originUnits, stepUnits}, startLevel(r), r.levels.size()};
  // A's step is positive, so A needs its samples up to xHi; B's step is negative from the link
  // length, so B needs its samples from its origin down to 0. A zero or non-finite step, or a
  // negative reach, keeps every sample.
  const double reach = stepUnits > 0.0 ? xHi : originUnits;
  const double step = std::abs(stepUnits);
  if (step > 0.0 && std::isfinite(step) && reach >= 0.0) {
    // Example: xHi 10.5 with step 0.002 gives ceil(5250) + 1 = 5251 samples for A. B on a 10 km
    // link with step -0.002 gives 5001 samples, the last one at 0.
    const double last = std::ceil(reach / step) + 1.0;
    if (last < static_cast<double>(d.shown)) d.shown = static_cast<std::size_t>(last);
  }
  return d;
}

// Widens lo and hi using only the shown samples, after the shift, and skips non-finite levels. It
// is called once for each direction, so the span covers both traces.
void levelSpan(const Direction& d, double& lo, double& hi) {
  for (std::size_t i = 0; i < d.shown; ++i) {
    const double v = static_cast<double>(d.result->levels[i]) - d.shift;
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

// The level of A's trace (else B's) at `units` along A's axis, for a marker's dot.
double levelAt(const Direction& a, const Direction& b, double units, double yLo, double yHi) {
  // Rounds to the nearest sample of A; if that index falls outside A's levels or its level is not
  // finite, B is tried the same way. With neither, the dot sits at the axis bottom, and clamping
  // always keeps it inside the plot.
  for (const Direction* d : {&a, &b}) {
    const double step = d->axis.step;
    if (step == 0.0 || !std::isfinite(step)) continue;
    const double at = std::round((units - d->axis.origin) / step);
    // The test is negated so that a NaN index, which comes from a non-finite `units`, is rejected
    // too.
    if (!(at >= 0.0 && at < static_cast<double>(d->result->levels.size()))) continue;
    const double v = static_cast<double>(d->result->levels[static_cast<std::size_t>(at)]) - d->shift;
    if (std::isfinite(v)) return std::clamp(v, yLo, yHi);
  }
  return yLo;
}

// The layout of the picture, computed once from the model.
struct LinkPicture {
  PlotBox area;
  std::vector<double> xs;  // each event's marker, pixels
  std::vector<PlotBox> labels;
  std::vector<PlotBox> legend;
  TablePlan table;
  double height = 0.0;
};

// Event numbers are 1-based: the event at index 0 is labelled 1.
std::string numberOf(std::size_t k) {
  return std::to_string(k + 1);
}

LinkPicture layoutOf(const TwowayTraces& t, const twoway::LinkResult& link, bool table) {
  LinkPicture m;
  // The lanes are counted at a provisional height, then moved below the title.
  m.area = {geo.left, 0.0, geo.width - geo.left - geo.right, geo.plotHeight};
  // Only x matters here. The provisional canvas differs from the final one only in the area's y,
  // so the marker positions stay valid after the move. A non-finite event distance is placed at 0.
  const Canvas provisional(m.area, 0.0, t.xHi, t.yLo, t.yHi);
  std::vector<double> widths;
  for (std::size_t k = 0; k < link.events.size(); ++k) {
    const double units = link.events[k].distanceM / t.scale.metresPerUnit;
    m.xs.push_back(std::clamp(provisional.x(std::isfinite(units) ? units : 0.0), m.area.x, m.area.right()));
    widths.push_back(labelWidth(numberOf(k)));
  }
  const std::size_t lanes = planLabels(m.xs, widths, m.area, m.labels);
  // The plot area starts below the title, one lane height per label lane and the room for leader
  // lines. The labels were planned from y 0 and move down by the same amount.
  m.area.y = geo.titleHeight + static_cast<double>(lanes) * geo.labelLaneHeight + geo.leaderRoom;
  for (PlotBox& box : m.labels) box.y += m.area.y;
  m.legend = planLegend(legendTexts, m.area.bottom() + geo.legendAbove);
  const double below = m.legend.front().bottom();
  if (table) m.table = planTable(tableColumns, link.events.size(), below + geo.tableAbove, 1);
  // The height is rounded up to a whole pixel, below the table when there is one and below the
  // legend otherwise.
  m.height = std::ceil((table ? m.table.bottom : below) + geo.bottomMargin);
  return m;
}

}  // namespace

TwowayTraces twowayTraces(const AnalysisResult& a, const AnalysisResult& b,
                          const twoway::LinkResult& link) {
  TwowayTraces t;
  const TraceInfo infoA = a.trace.value_or(TraceInfo{});
  const TraceInfo infoB = b.trace.value_or(TraceInfo{});
  t.scale = distanceScale(infoA.distanceUnit);
  const double lengthM = link.lengthM;
  t.lengthUnits = std::isfinite(lengthM) && lengthM > 0.0 ? lengthM / t.scale.metresPerUnit : 0.0;
  // A non-finite or non-positive link length gives a 0-to-1 axis. Otherwise the axis ends 5% past
  // the link, so 12 km reaches 12.6 km.
  t.xHi = t.lengthUnits > 0.0 ? t.lengthUnits * (1.0 + pastLinkEnd) : 1.0;
  // Both directions use A's distance unit. B's sample spacing is negated, so it counts back from
  // the link's far end towards A.
  const Direction da = directionOf(a, 0.0, static_cast<double>(infoA.resolution) / t.scale.metresPerUnit, t.xHi);
  const Direction db =
      directionOf(b, t.lengthUnits, -static_cast<double>(infoB.resolution) / t.scale.metresPerUnit, t.xHi);
  double lo = INFINITY;
  double hi = -INFINITY;
  levelSpan(da, lo, hi);
  levelSpan(db, lo, hi);
  // Levels round outward to whole dB and then add the 1 dB margin: a span of -23.4 to 0.3 dB gives
  // an axis of -25 to 2. With no finite sample the axis runs from -1 to 1.
  t.yLo = std::isfinite(lo) ? std::floor(lo) - levelMarginDb : -levelMarginDb;
  t.yHi = std::isfinite(hi) ? std::ceil(hi) + levelMarginDb : levelMarginDb;
  t.axisA = da.axis;
  t.axisB = db.axis;
  // One column per whole pixel of plot width, the same width that layoutOf gives the plot area.
  const auto columns = static_cast<std::size_t>(geo.width - geo.left - geo.right);
  t.columnsA = reduceColumns(a.levels, da.shown, columns, da.shift);
  t.columnsB = reduceColumns(b.levels, db.shown, columns, db.shift);
  for (const twoway::LinkEvent& e : link.events)
    t.eventLevels.push_back(levelAt(da, db, e.distanceM / t.scale.metresPerUnit, t.yLo, t.yHi));
  t.detector = detectorName(a.detector);
  t.wavelengthNm = wavelengthNm(infoA);
  t.pulseA = infoA.pulsewidth;
  t.pulseB = infoB.pulsewidth;
  return t;
}

namespace {

// A square around a failing event's label, in the failing colour.
void failMark(std::string& svg, double cx, double cy) {
  element(svg, "rect", {{"x", pixels(cx - failMarkHalf)}, {"y", pixels(cy - failMarkHalf)},
                        {"width", pixels(2 * failMarkHalf)}, {"height", pixels(2 * failMarkHalf)},
                        {"fill", "none"}, {"stroke", str(colours.failing)}, {"stroke-width", "2"}});
}

// A missing verdict counts as not failing, so `verdicts` may be shorter than the event list.
bool failing(std::span<const twoway::Verdict> verdicts, std::size_t k) {
  return k < verdicts.size() && verdicts[k] == twoway::Verdict::fail;
}

void eventMarkers(std::string& svg, const Canvas& c, const twoway::LinkResult& link,
                  const TwowayTraces& t, const LinkPicture& m,
                  std::span<const twoway::Verdict> verdicts) {
  std::vector<std::string> texts;
  std::vector<std::string_view> inks;
  for (std::size_t k = 0; k < link.events.size(); ++k) {
    const twoway::LinkEvent& e = link.events[k];
    const bool fails = failing(verdicts, k);
    // When the model holds fewer dot levels than the link has events, the missing dots go to the
    // axis bottom.
    const double level = k < t.eventLevels.size() ? t.eventLevels[k] : t.yLo;
    // A failing event takes the failing colour instead of its type's colour. The mark's last field
    // is set for failing events and for the end event.
    const EventMark mark{m.xs[k], c.y(level), fails ? colours.failing : eventColour(e.type),
                         fails || e.type == EventType::end};
    drawMarker(svg, c.area(), mark, m.labels[k]);
    if (fails) failMark(svg, mark.x, mark.y);
    texts.push_back(numberOf(k));
    inks.push_back(mark.colour);
  }
  drawLabels(svg, m.labels, texts, inks);
}

void legendSwatch(std::string& svg, std::size_t k, const PlotBox& box) {
  const double mid = box.y + box.height / 2;
  const double centre = box.x + geo.legendSwatch / 2;
  constexpr std::array<EventType, 4> types = {EventType::start, EventType::reflective,
                                              EventType::nonReflect, EventType::end};
  // Entry 0 uses A's trace colour and entry 1 B's. Entries 2 to 5 follow the type list in legend
  // order, each a vertical marker line (dashed except for End) with a dot at its middle. The last
  // entry is the failing square.
  if (k < firstTypeEntry) {
    line(svg, box.x, mid, box.x + geo.legendSwatch, mid, k == 0 ? colours.trace : colours.traceB);
  } else if (k < failEntry) {
    const EventType type = types[k - firstTypeEntry];
    line(svg, centre, box.y, centre, box.bottom(), eventColour(type),
         type == EventType::end ? "" : markerDashes);
    element(svg, "circle", {{"cx", pixels(centre)}, {"cy", pixels(mid)}, {"r", str(markerRadius)},
                            {"fill", str(eventColour(type))}});
  } else {
    failMark(svg, centre, mid);
  }
}

std::string optionalDb(const std::optional<double>& v) {
  // An absent or non-finite value leaves the cell empty.
  if (!v || !std::isfinite(*v)) return {};
  return fixed(*v, dbDecimals);
}

std::optional<double> higherOf(const std::optional<double>& x, const std::optional<double>& y) {
  // Gives the higher of the two reflectances, or the only one given: -45 and -52 dB give -45.
  if (x && y) return std::max(*x, *y);
  return x ? x : y;
}

TableRow rowOf(const twoway::LinkResult& link, std::size_t k, const TwowayTraces& t,
               std::span<const twoway::Verdict> verdicts) {
  const twoway::LinkEvent& e = link.events[k];
  // The distance from B is the link length less the distance from A, so an event 3000 m along a
  // 12000 m link lies 9000 m from B.
  const double fromB = link.lengthM - e.distanceM;
  // An event without a verdict shows as absent.
  const twoway::Verdict verdict = k < verdicts.size() ? verdicts[k] : twoway::Verdict::absent;
  return {{numberOf(k), fixed(e.distanceM / t.scale.metresPerUnit, distanceDecimals),
           fixed(fromB / t.scale.metresPerUnit, distanceDecimals), str(eventTypeName(e.type)),
           optionalDb(e.lossADb), optionalDb(e.lossBDb), optionalDb(e.lossDb),
           optionalDb(higherOf(e.reflectanceA.db(), e.reflectanceB.db())),
           str(twoway::verdictName(verdict))},
          failing(verdicts, k) ? colours.failing : std::string_view{}};
}

std::string subtitle(const TwowayTraces& t, const twoway::LinkResult& link,
                     std::span<const twoway::Verdict> verdicts) {
  constexpr std::string_view dot = " \xC2\xB7 ";
  std::string s = fixed(t.wavelengthNm, 0) + " nm" + str(dot) + std::to_string(t.pulseA) + " / " +
                  std::to_string(t.pulseB) + " ns" + str(dot) + "length " +
                  fixed(t.lengthUnits, distanceDecimals) + " " + str(t.scale.unit);
  // The end-to-end loss appears only when the link has one. The failure count always follows, in
  // the singular for exactly one.
  if (link.endToEndLossDb) s.append(dot).append("end to end ").append(optionalDb(link.endToEndLossDb)).append(" dB");
  const auto fails = std::count(verdicts.begin(), verdicts.end(), twoway::Verdict::fail);
  s.append(dot).append(std::to_string(fails)).append(fails == 1 ? " event fails" : " events fail");
  return s;
}

}  // namespace

std::string twowayPlotSvg(const TwowayTraces& t, const twoway::LinkResult& link,
                          std::span<const twoway::Verdict> verdicts, const std::string& titleA,
                          const std::string& titleB, const TwowayPlotOptions& options) {
  // Layout comes first, because the canvas must use the plot area after it has moved below the
  // label lanes.
  const LinkPicture m = layoutOf(t, link, options.table);
  const Canvas canvas(m.area, 0.0, t.xHi, t.yLo, t.yHi);
  std::string svg = openDocument(geo.width, m.height);
  // Each title is escaped on its own, so file names may hold any bytes; the subtitle is escaped
  // too.
  drawTitles(svg,
             xmlText(titleA) + " \xE2\x87\x84 " + xmlText(titleB) + " \xE2\x80\x94 two-way, " +
                 xmlText(t.detector) + " detector",
             xmlText(subtitle(t, link, verdicts)));
  drawAxes(svg, canvas, "Distance from A (" + str(t.scale.unit) + ")",
           "Level (dB, 0 dB = each trace where it enters the fibre)");
  drawTrace(svg, canvas, t.columnsA, t.axisA, colours.trace);
  drawTrace(svg, canvas, t.columnsB, t.axisB, colours.traceB);
  eventMarkers(svg, canvas, link, t, m, verdicts);
  drawLegend(svg, m.legend, legendTexts, legendSwatch);
  if (options.table) {
    std::vector<TableRow> rows;
    for (std::size_t k = 0; k < link.events.size(); ++k) rows.push_back(rowOf(link, k, t, verdicts));
    drawTable(svg, tableColumns, m.table,
              "Link events (distance in " + str(t.scale.unit) +
                  " from each end; losses in dB, positive for light lost; two-way: the mean of both)",
              rows);
  }
  svg += "</svg>\n";
  return svg;
}

std::string twowayPlotSvg(const AnalysisResult& a, const AnalysisResult& b,
                          const twoway::LinkResult& link, const twoway::SpliceLimits& limits,
                          const std::string& titleA, const std::string& titleB) {
  std::vector<twoway::Verdict> verdicts;
  // One verdict per link event, in event order, as twowayPlotSvg expects.
  for (const twoway::LinkEvent& e : link.events) verdicts.push_back(twoway::judgeEvent(e, limits));
  return twowayPlotSvg(twowayTraces(a, b, link), link, verdicts, titleA, titleB);
}

}  // namespace sift::picture
