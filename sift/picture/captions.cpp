/*
 * Writes a picture's two centred title lines and its legend into an SVG string. planLegend lays
 * out legend boxes left to right, with widths estimated from the texts, and drawLegend takes those
 * boxes. It draws each entry's swatch through a caller-supplied callback and its text inside one
 * monospace group.
 */
#include "sift/picture/captions.h"

#include "sift/picture/svg_text.h"

namespace sift::picture {

void drawTitles(std::string& svg, const std::string& title, const std::string& subtitle) {
  const std::string centre = pixels(geo.width / 2);
  element(svg, "text",
          {{"x", centre}, {"y", pixels(geo.titleLine1)}, {"font-family", "sans-serif"},
           {"font-size", str(titleFontSize)}, {"font-weight", "bold"}, {"text-anchor", "middle"}},
          title);
  element(svg, "text",
          {{"x", centre}, {"y", pixels(geo.titleLine2)}, {"font-family", "sans-serif"},
           {"font-size", str(subtitleFontSize)}, {"fill", str(colours.caption)},
           {"text-anchor", "middle"}},
          subtitle);
}

std::vector<PlotBox> planLegend(std::span<const std::string_view> texts, double top) {
  std::vector<PlotBox> boxes;
  double x = geo.left;
  for (const std::string_view text : texts) {
    // The width counts characters times a fixed monospace advance, so multibyte UTF-8 text counts
    // each byte.
    const double width = geo.legendSwatch + geo.legendSwatchGap +
                         static_cast<double>(text.size()) * geo.monoCharWidth;
    boxes.push_back({x, top, width, geo.legendHeight});
    x += width + geo.legendEntryGap;
  }
  return boxes;
}

void drawLegend(std::string& svg, const std::vector<PlotBox>& boxes,
                std::span<const std::string_view> texts, const Swatch& swatch) {
  openGroup(svg, monoFontSize, colours.text, "monospace");
  // Stops at the shorter of boxes and texts, so a mismatch draws fewer entries.
  for (std::size_t k = 0; k < boxes.size() && k < texts.size(); ++k) {
    const PlotBox& box = boxes[k];
    swatch(svg, k, box);
    element(svg, "text", {{"x", pixels(box.x + geo.legendSwatch + geo.legendSwatchGap)},
                          {"y", pixels(box.bottom() - geo.tableBaseline)}},
            texts[k]);
  }
  svg += "</g>\n";
}

}  // namespace sift::picture
