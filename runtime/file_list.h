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
  std::vector<std::string> skipped;  // a line for each entry left out, the list kept
};

// Whether `path` names an existing folder (through symbolic links).
[[nodiscard]] bool isFolder(const std::string& path);

// Whether two paths name the same existing file (through links).
[[nodiscard]] bool sameFile(const std::string& a, const std::string& b);

// Creates `path` and the folders above it that are missing.
[[nodiscard]] bool createFolder(const std::string& path);

// The files below `folder`, at any depth, whose names end in `suffix` (ASCII
// letters in any case), sorted by path. Links to folders are followed; a
// link back to a folder on its own path is left out with a line in
// `skipped` (its files are listed where the walk met them first); a folder
// that cannot be read or more than maxFolderDepth levels refuse the whole
// list.
[[nodiscard]] PathList filesBelow(const std::string& folder, std::string_view suffix);

inline constexpr int maxFolderDepth = 64;

// How the entries of a list read from standard input are separated.
enum class ListSeparator {
  lineEnd,  // LF or CR LF, as a text file or `find -print` writes them
  nul,      // a NUL byte, as `find -print0` writes them (any name fits)
};

// The entries of standard input, empty ones left out; refused when it holds
// more than inputSizeLimit bytes.
[[nodiscard]] PathList standardInputList(ListSeparator separator);

// Whether `name` matches `pattern`: "*" any run of characters, "?" one
// character, ASCII letters in any case.
[[nodiscard]] bool matchesWildcard(std::string_view pattern, std::string_view name);

// The arguments with each one (after args[0]) whose last path component holds
// "*" or "?" replaced by the names it matches in its folder, sorted; an
// argument that matches nothing stays as it is. This is what the shells do on
// POSIX systems and leave to the programs on Windows.
[[nodiscard]] std::vector<std::string> expandWildcards(std::span<const std::string> args);

}  // namespace runtime
