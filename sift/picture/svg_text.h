// The SVG writer's primitives: numbers and texts as SVG and XML take them,
// and single elements appended to a document.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace sift::picture {

// A number with `decimals` digits after the point, independent of the
// locale; very large magnitudes in scientific notation, and "inf" or "nan".
[[nodiscard]] std::string fixed(double v, int decimals);

// A coordinate in pixels: one decimal.
[[nodiscard]] std::string pixels(double v);

// Text for XML character data and attribute values: markup escaped, bytes that
// are not valid UTF-8 or not allowed in XML replaced by '?'.
[[nodiscard]] std::string xmlText(std::string_view raw);

// A header text without its padding blanks, cut to 40 bytes at a character
// boundary (an ellipsis marks the cut).
[[nodiscard]] std::string headerText(std::string_view raw);

[[nodiscard]] inline std::string str(std::string_view s) { return std::string(s); }

using Attributes = std::initializer_list<std::pair<std::string_view, std::string>>;

// Appends one element: <name key="value" ...>content</name>, or <name .../>
// without content. Values and content are already valid XML text.
void element(std::string& svg, std::string_view name, Attributes attributes,
             std::string_view content = {});

// Opens a group of texts and shapes in `family` at `size` pixels.
void openGroup(std::string& svg, std::string_view size, std::string_view fill = {},
               std::string_view family = "sans-serif");

// A straight line, dashed when `dashes` is given.
void line(std::string& svg, double x1, double y1, double x2, double y2, std::string_view colour,
          std::string_view dashes = {});

// The document's opening: the XML declaration, the <svg> element of this
// size (pixels, one decimal) and a white background.
[[nodiscard]] std::string openDocument(double width, double height);

}  // namespace sift::picture
