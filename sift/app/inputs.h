// The files a batch command line names.
#pragma once

#include <string>
#include <vector>

#include "runtime/file_list.h"

namespace sift {

// The suffix of SOR files in folders (any case).
inline constexpr std::string_view sorSuffix = ".sor";

// The file argument that stands for the list of paths on standard input.
inline constexpr std::string_view standardInputName = "-";

// The files of a --json or --plot command line: each folder replaced by the
// SOR files below it (sorted), "-" by the paths read from standard input
// (one a line, or NUL-separated; folders among them walked too), every other
// argument kept as it is (a missing file gets its own refusal when it is
// read). Refused with one line when a folder cannot be walked or the list is
// empty; a folder link loop is left out with a line in `skipped`.
[[nodiscard]] runtime::PathList expandInputs(const std::vector<std::string>& args,
                                             runtime::ListSeparator separator);

}  // namespace sift
