// The fields of the comma-separated outputs (the link line, the comparison
// line, the splice report): numbers at their printed resolution, names quoted
// where they hold a comma, a quote or a line end. A value that does not exist
// is an empty field.
#pragma once

#include <optional>
#include <string>

namespace sift::csv {

// `v` in metres with two decimals; empty when there is no value.
[[nodiscard]] std::string metres(const std::optional<double>& v);

// `v` in dB with three decimals; empty when there is no value.
[[nodiscard]] std::string decibels(const std::optional<double>& v);

// `text` as one field, quoted (quotes doubled) when it holds a comma, a quote
// or a line end.
[[nodiscard]] std::string quoted(const std::string& text);

// The same fields followed by the comma that ends each field of the
// comma-terminated lines.
[[nodiscard]] inline std::string metresField(const std::optional<double>& v) {
  return metres(v) + ',';
}
[[nodiscard]] inline std::string decibelsField(const std::optional<double>& v) {
  return decibels(v) + ',';
}
[[nodiscard]] inline std::string textField(const std::string& text) { return quoted(text) + ','; }

}  // namespace sift::csv
