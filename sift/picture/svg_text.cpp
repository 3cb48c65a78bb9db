/*
 * Turns numbers and raw byte strings into text that SVG and XML accept, and appends whole elements
 * to a growing document string. `fixed` underlies `pixels`, which formats every coordinate that
 * `line` and `openDocument` write. `element` copies keys, values and content as given, so callers
 * must pass texts through `xmlText` or `headerText` first, or give it only numbers. `openDocument`
 * starts the string that the other functions append to, and it leaves the `<svg>` element open.
 */
#include "sift/picture/svg_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace sift::picture {

namespace {

// Room for any number printed with std::to_chars in fixed notation; larger
// magnitudes print in scientific notation.
constexpr std::size_t numberTextCapacity = 64;
// Magnitudes at or above this print in scientific notation with four digits after the point, so
// 2e15 prints as "2.0000e+15". This keeps the text well inside numberTextCapacity.
constexpr double largestFixedNumber = 1e15;
constexpr int scientificDigits = 4;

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
  // Continuation bytes, 0xC0, 0xC1 and bytes above 0xF4 all land here. As lone non-ASCII bytes,
  // validAt then rejects them.
  return 1;
}

// True when the `length` bytes at `i` form one character that XML allows: the lead is at least
// 0x20 and not DEL, a single byte is ASCII, and each following byte exists and is a continuation
// byte. A sequence cut off by the end of `raw`, such as a trailing lone 0xE2, fails.
bool validAt(std::string_view raw, std::size_t i, std::size_t length) {
  const auto c = static_cast<unsigned char>(raw[i]);
  bool valid = c >= firstPrintable && c != deleteCharacter && (c < firstNonAscii || length > 1);
  for (std::size_t k = 1; valid && k < length; ++k) {
    valid = i + k < raw.size() &&
            (static_cast<unsigned char>(raw[i + k]) & continuationMask) == continuationBits;
  }
  return valid;
}

}  // namespace

std::string fixed(double v, int decimals) {
  // Non-finite values get fixed words and never reach to_chars.
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  std::array<char, numberTextCapacity> text{};
  const bool large = std::abs(v) >= largestFixedNumber;
  const auto [end, ec] =
      large ? std::to_chars(text.data(), text.data() + text.size(), v,
                            std::chars_format::scientific, scientificDigits)
            : std::to_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed,
                            decimals);
  // A conversion error prints the number as "?".
  if (ec != std::errc()) return "?";
  std::string s(text.data(), end);
  // A text made only of '-', '0' and '.' is a negative value that rounded to zero, so -0.04 with
  // one decimal becomes "0.0" instead of "-0.0".
  if (s.find_first_not_of("-0.") == std::string::npos && s.front() == '-') s.erase(0, 1);
  return s;
}

std::string pixels(double v) {
  constexpr int pixelDecimals = 1;
  return fixed(v, pixelDecimals);
}

std::string xmlText(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(raw[i]));
    if (!validAt(raw, i, length)) {
      out += '?';
      // Only the one bad byte is replaced and the walk resumes at the next byte, so a bad lead
      // byte never swallows the characters after it.
      ++i;
      continue;
    }
    // Only ASCII markup characters are replaced; a multi-byte lead byte never matches a case, so
    // the whole character is copied. Quotes are escaped because element writes attribute values
    // inside double quotes.
    switch (raw[i]) {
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

std::string headerText(std::string_view raw) {
  constexpr std::size_t limit = 40;
  const auto first = raw.find_first_not_of(' ');
  // Blank or empty input gives an empty string; otherwise blanks are trimmed at both ends.
  if (first == std::string_view::npos) return {};
  raw = raw.substr(first, raw.find_last_not_of(' ') - first + 1);
  if (raw.size() > limit) {
    std::size_t cut = limit;
    // Steps back from byte 40 while that byte is a continuation byte, so the cut falls on a
    // character's lead byte. The kept part may therefore be shorter than 40 bytes.
    while (cut > 0 && (static_cast<unsigned char>(raw[cut]) & continuationMask) == continuationBits) {
      --cut;
    }
    return std::string(raw.substr(0, cut)) + "\xE2\x80\xA6";
  }
  return std::string(raw);
}

void element(std::string& svg, std::string_view name, Attributes attributes,
             std::string_view content) {
  svg.append("<").append(name);
  for (const auto& [key, value] : attributes) {
    svg.append(" ").append(key).append("=\"").append(value).append("\"");
  }
  // Empty content always writes a self-closing element.
  if (content.empty()) {
    svg.append("/>");
  } else {
    svg.append(">").append(content).append("</").append(name).append(">");
  }
  svg.append("\n");
}

void openGroup(std::string& svg, std::string_view size, std::string_view fill,
               std::string_view family) {
  svg.append("<g font-family=\"").append(family).append("\" font-size=\"").append(size).append("\"");
  if (!fill.empty()) svg.append(" fill=\"").append(fill).append("\"");
  svg += ">\n";
}

void line(std::string& svg, double x1, double y1, double x2, double y2, std::string_view colour,
          std::string_view dashes) {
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

std::string openDocument(double width, double height) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string w = pixels(width);
  const std::string h = pixels(height);
  svg.append("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"").append(w);
  svg.append("\" height=\"").append(h).append("\" viewBox=\"0 0 ").append(w);
  svg.append(" ").append(h).append("\">\n");
  // The rectangle fills the whole view, so the picture has a white background rather than a
  // transparent one.
  element(svg, "rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
  return svg;
}

}  // namespace sift::picture
