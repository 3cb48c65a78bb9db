// A comparison of a trace with its baseline as text: one CSV line, or one
// JSON row (docs/tracesift-compare.schema.json).
#pragma once

#include <string>
#include <vector>

#include "sift/compare/compare.h"

namespace sift {

// What became of one comparison: status 0 (nothing changed beyond the
// limits), 1 (changes) or 2 (trouble, with its reason in `error`).
struct CompareRow {
  std::string refFile;
  std::string newFile;
  int status = 0;
  std::string error;  // status 2: the one-line reason
  std::string detector = "adaptive";
  compare::Limits limits;
  std::optional<compare::Comparison> comparison;  // when both traces were compared
};

// The exit status of a row's comparison: 2 on trouble, 1 with changes, else 0.
[[nodiscard]] int compareStatus(const CompareRow& row);

// One line, newline included: REF, NEW, status, number of changes, then nine
// fields per change: kind, distance (m, NEW's frame), REF's loss, NEW's loss,
// loss change (dB, positive for more loss), REF's reflectance, NEW's
// reflectance (dB), landmark event number, metres after it. Every field is
// followed by a comma; a value that does not exist is empty. Distances with
// 2 decimals, dB values with 3.
[[nodiscard]] std::string compareCsvLine(const CompareRow& row);

// One JSON object on one line, newline included (schema in docs/).
[[nodiscard]] std::string compareJsonLine(const CompareRow& row);

// The landmark as words: "412 m after event 5".
[[nodiscard]] std::string landmarkText(const compare::Landmark& mark);

}  // namespace sift
