// Lists of files from folders, from standard input and from wildcards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

struct PathList {
  std::vector<std::string> paths;
  std::string error;  // not empty: the one line that refuses the list
};

// Whether `path` names an existing folder (through symbolic links).
[[nodiscard]] bool isFolder(const std::string& path);

// Whether two paths name the same existing file (through links).
[[nodiscard]] bool sameFile(const std::string& a, const std::string& b);

// Creates `path` and the folders above it that are missing.
[[nodiscard]] bool createFolder(const std::string& path);

// The files below `folder`, at any depth, whose names end in `suffix` (ASCII
// letters in any case), sorted by path. Links to folders are followed; a
// link back to a folder on its own path, a folder that cannot be read, or
// more than maxFolderDepth levels refuse the whole list.
[[nodiscard]] PathList filesBelow(const std::string& folder, std::string_view suffix);

inline constexpr int maxFolderDepth = 64;

// The lines of standard input without their line ends (LF or CR LF), empty
// lines left out; refused when it holds more than inputSizeLimit bytes.
[[nodiscard]] PathList standardInputLines();

// Whether `name` matches `pattern`: "*" any run of characters, "?" one
// character, ASCII letters in any case.
[[nodiscard]] bool matchesWildcard(std::string_view pattern, std::string_view name);

// The arguments with each one (after args[0]) whose last path component holds
// "*" or "?" replaced by the names it matches in its folder, sorted; an
// argument that matches nothing stays as it is. This is what the shells do on
// POSIX systems and leave to the programs on Windows.
[[nodiscard]] std::vector<std::string> expandWildcards(std::span<const std::string> args);

}  // namespace runtime
