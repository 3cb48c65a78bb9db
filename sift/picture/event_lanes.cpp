#include "sift/picture/event_lanes.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "sift/picture/svg_text.h"

namespace sift::picture {

std::string_view eventColour(EventType type) {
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

namespace {

// A label shifted further than this from its marker goes to another lane,
// as long as there are fewer than `preferredLanes`.
constexpr double largestLabelShift = 30.0;
constexpr std::size_t preferredLanes = 4;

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

}  // namespace

double labelWidth(std::string_view text) {
  return static_cast<double>(text.size()) * geo.monoCharWidth + 2 * geo.labelPadding;
}

std::size_t planLabels(const std::vector<double>& xs, const std::vector<double>& widths,
                       const PlotBox& area, std::vector<PlotBox>& boxes) {
  std::vector<std::size_t> order(xs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&xs](std::size_t a, std::size_t b) { return xs[a] < xs[b]; });
  std::vector<double> laneEnds;
  std::vector<LabelSpot> spots(xs.size());
  for (const std::size_t i : order) {
    const double width = widths[i];
    const double want = std::max(area.x, std::min(xs[i] - width / 2, area.right() - width));
    spots[i] = placeLabel(laneEnds, want, width, std::max(area.right(), area.x + width));
    laneEnds[spots[i].lane] = spots[i].x + width;
  }
  boxes.clear();
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const double laneTop = area.y - geo.leaderRoom -
                           static_cast<double>(spots[i].lane + 1) * geo.labelLaneHeight;
    boxes.push_back({spots[i].x, laneTop, widths[i], geo.labelBoxHeight});
  }
  return laneEnds.size();
}

void drawMarker(std::string& svg, const PlotBox& area, const EventMark& mark,
                const PlotBox& label) {
  line(svg, mark.x, area.y, mark.x, area.bottom(), mark.colour, mark.solid ? "" : markerDashes);
  element(svg, "circle", {{"cx", pixels(mark.x)}, {"cy", pixels(mark.y)},
                          {"r", str(markerRadius)}, {"fill", str(mark.colour)}});
  line(svg, label.x + label.width / 2, label.bottom(), mark.x, area.y, mark.colour);
}

void drawLabels(std::string& svg, const std::vector<PlotBox>& boxes,
                const std::vector<std::string>& texts,
                const std::vector<std::string_view>& colours) {
  openGroup(svg, monoFontSize, {}, "monospace");
  for (std::size_t i = 0; i < boxes.size() && i < texts.size() && i < colours.size(); ++i) {
    const PlotBox& box = boxes[i];
    const std::string colour = str(colours[i]);
    element(svg, "rect", {{"x", pixels(box.x)}, {"y", pixels(box.y)}, {"width", pixels(box.width)},
                          {"height", pixels(box.height)}, {"fill", "white"}, {"stroke", colour}});
    element(svg, "text", {{"x", pixels(box.x + box.width / 2)}, {"y", pixels(box.y + geo.labelBaseline)},
                          {"text-anchor", "middle"}, {"fill", colour}},
            texts[i]);
  }
  svg += "</g>\n";
}

}  // namespace sift::picture
