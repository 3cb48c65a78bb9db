// A picture's words around the plot: the two centred title lines and the
// legend, a row of entries each with its sample (swatch) and text.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sift/picture/plot_frame.h"

namespace sift::picture {

// The bold title line and the smaller line below it (both valid XML).
void drawTitles(std::string& svg, const std::string& title, const std::string& subtitle);

// One box per entry, in a row from the plot area's left edge at `top`.
[[nodiscard]] std::vector<PlotBox> planLegend(std::span<const std::string_view> texts, double top);

// Draws entry k's sample into the swatch room at the left of its box.
using Swatch = std::function<void(std::string& svg, std::size_t k, const PlotBox& box)>;

void drawLegend(std::string& svg, const std::vector<PlotBox>& boxes,
                std::span<const std::string_view> texts, const Swatch& swatch);

}  // namespace sift::picture
