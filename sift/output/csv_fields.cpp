/*
 * Formats CSV fields: numbers through snprintf with two or three decimals, empty when missing or
 * not finite, and texts quoted only when they hold a comma, a quote or a line end.
 */
#include "sift/output/csv_fields.h"

#include <cmath>
#include <cstdio>

namespace sift::csv {

namespace {

constexpr std::size_t fieldCapacity = 64;

std::string fixed(const std::optional<double>& v, const char* format) {
  if (!v || !std::isfinite(*v)) return {};
  char text[fieldCapacity];
  std::snprintf(text, sizeof text, format, *v);
  return text;
}

}  // namespace

std::string metres(const std::optional<double>& v) { return fixed(v, "%.2f"); }

std::string decibels(const std::optional<double>& v) { return fixed(v, "%.3f"); }

std::string quoted(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char ch : text) {
    // Each quote is doubled: a"b becomes "a""b".
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + '"';
}

}  // namespace sift::csv
