// Numbered event labels in lanes above the plot area: placed so that no two
// overlap, each near its marker and joined to it by a leader line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sift/picture/plot_frame.h"
#include "sift/trace/trace.h"

namespace sift::picture {

// The colour of an event of `type`: its marker, its lane line and its label.
[[nodiscard]] std::string_view eventColour(EventType type);

// The width of a label box holding `text` (monospace, padded).
[[nodiscard]] double labelWidth(std::string_view text);

// The label boxes of markers at `xs` (pixels) with these widths, in lanes
// counted from the one next to `area` upwards, lane 0's box bottom
// `leaderRoom` above the area's top; gives the number of lanes.
std::size_t planLabels(const std::vector<double>& xs, const std::vector<double>& widths,
                       const PlotBox& area, std::vector<PlotBox>& boxes);

// One event's marker: a line through the plot area (dashed unless `solid`),
// a dot at level `y` (pixels) and a leader from its label box to the line's top.
struct EventMark {
  double x = 0.0;
  double y = 0.0;
  std::string_view colour;
  bool solid = false;
};
void drawMarker(std::string& svg, const PlotBox& area, const EventMark& mark,
                const PlotBox& label);

// The label boxes with their texts, each in its colour.
void drawLabels(std::string& svg, const std::vector<PlotBox>& boxes,
                const std::vector<std::string>& texts,
                const std::vector<std::string_view>& colours);

}  // namespace sift::picture
