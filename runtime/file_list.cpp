/*
 * Builds lists of file paths in three ways: a recursive walk that collects files whose names end
 * in a suffix, entries read from standard input, and wildcard arguments expanded against their
 * folder. FolderWalk's walk and visit call each other once per nested folder, and take is called
 * last to sort the result and hand it over. Paths stay UTF-8 strings until a file-system call
 * needs a native path.
 */
#include "runtime/file_list.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "runtime/file_io.h"
#include "runtime/platform.h"

namespace runtime {

namespace {

namespace fs = std::filesystem;
using platform::nativePath;

// u8string holds char8_t; its bytes are copied unchanged into a plain std::string.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

// UTF-8 continuation bytes (10xxxxxx) belong to the character before them.
bool continuesCharacter(char c) {
  constexpr unsigned char topTwoBits = 0xC0;
  constexpr unsigned char continuation = 0x80;
  return (static_cast<unsigned char>(c) & topTwoBits) == continuation;
}

// One step of a walk below a folder: the folders above (resolved) guard
// against links that lead back up.
class FolderWalk {
 public:
  explicit FolderWalk(std::string_view suffix) : suffix_(suffix) {}

  // Canonical paths make a link back to an ancestor equal to that ancestor. A loop is only noted
  // in skipped and the walk goes on; a depth or read error ends the whole walk through fail.
  // above_ holds just the folders on the current path, pushed before the entries and popped after
  // them.
  bool walk(const fs::path& folder, int depth) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec) return fail(folder, "cannot read folder");
    if (std::find(above_.begin(), above_.end(), resolved) != above_.end()) {
      list_.skipped.push_back(printablePath(utf8(folder)) + " : folder link loop, left out");
      return true;
    }
    if (depth > maxFolderDepth) return fail(folder, "folders nested too deep");
    above_.push_back(resolved);
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(folder, "cannot read folder");
    // increment with an error code ends the loop on a listing error instead of throwing; the error
    // is reported after the loop.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (!visit(it->path(), depth)) return false;
    }
    above_.pop_back();
    return ec ? fail(folder, "cannot read folder") : true;
  }

  PathList take() {
    std::sort(list_.paths.begin(), list_.paths.end());
    return std::move(list_);
  }

 private:
  bool visit(const fs::path& entry, int depth) {
    std::error_code ec;
    const fs::file_status status = fs::status(entry, ec);  // through links
    if (fs::is_directory(status)) return walk(entry, depth + 1);
    if (fs::is_regular_file(status) && endsWithIgnoringCase(utf8(entry.filename()), suffix_)) {
      list_.paths.push_back(utf8(entry));
    }
    return true;
  }

  // Clears the paths found so far, so a refused list carries none; it returns false so callers can
  // pass it straight up.
  bool fail(const fs::path& folder, std::string_view reason) {
    list_.paths.clear();
    list_.error = printablePath(utf8(folder)) + " : " + std::string(reason);
    return false;
  }

  std::string_view suffix_;
  std::vector<fs::path> above_;
  PathList list_;
};

// The matches of one wildcard argument, sorted; empty when nothing matches
// or the wildcard stands in a folder part (not expanded).
std::vector<std::string> wildcardMatches(const std::string& arg) {
  const auto cut = arg.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string() : arg.substr(0, cut + 1);
  const std::string_view pattern = std::string_view(arg).substr(folder.size());
  if (folder.find_first_of("*?") != std::string::npos) return {};
  std::vector<std::string> matches;
  std::error_code ec;
  fs::directory_iterator it(nativePath(folder.empty() ? "." : folder), ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = utf8(it->path().filename());
    if (matchesWildcard(pattern, name)) matches.push_back(folder + name);
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace

bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(nativePath(path), ec);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(nativePath(a), nativePath(b), ec);
}

bool createFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(nativePath(path), ec);
  return !ec && isFolder(path);
}

// walk's result is not needed: on failure, fail has already set error and cleared paths, and take
// returns that state.
PathList filesBelow(const std::string& folder, std::string_view suffix) {
  FolderWalk walk(suffix);
  walk.walk(nativePath(folder), 0);
  return walk.take();
}

PathList standardInputList(ListSeparator separator) {
  PathList list;
  std::string text;
  constexpr std::size_t chunk = std::size_t{1} << 16;
  std::array<char, chunk> buffer{};
  std::size_t n = 0;
  // The limit is checked after each 64 KB chunk, so at most one chunk beyond the limit is held
  // before the input is refused.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    text.append(buffer.data(), n);
    if (text.size() > inputSizeLimit) {
      list.error = "standard input : more than " + std::to_string(inputSizeLimit) + " bytes";
      return list;
    }
  }
  if (std::ferror(stdin) != 0) {
    list.error = "standard input : cannot read";
    return list;
  }
  const char end = separator == ListSeparator::nul ? '\0' : '\n';
  std::size_t start = 0;
  // E.g. "a\r\n\nb" with lineEnd gives "a" (CR dropped), an empty entry that is skipped, and "b";
  // a trailing separator ends the loop without an extra entry.
  while (start < text.size()) {
    std::size_t stop = text.find(end, start);
    if (stop == std::string::npos) stop = text.size();
    std::string entry = text.substr(start, stop - start);
    if (separator == ListSeparator::lineEnd && entry.ends_with('\r')) entry.pop_back();
    if (!entry.empty()) list.paths.push_back(std::move(entry));
    start = stop + 1;
  }
  return list;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  // Greedy match with one backtrack point: the last "*" seen.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t resumeAt = 0;
  // E.g. "*.sor" against "a.sor": the star sets starAt 0 and resumeAt 0, and "." fails against
  // "a". The star then absorbs one byte (resumeAt 1), the rest matches, and p ends at 5, the
  // pattern's size.
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || lowerAscii(pattern[p]) == lowerAscii(name[n]))) {
      const bool anyCharacter = pattern[p] == '?';
      ++p;
      ++n;
      while (anyCharacter && n < name.size() && continuesCharacter(name[n])) ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      // The star absorbs one more character, skipping continuation bytes so that a retry never
      // starts inside a multi-byte character.
      do {
        ++resumeAt;
      } while (resumeAt < name.size() && continuesCharacter(name[resumeAt]));
      n = resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the name is used up, only trailing stars may remain in the pattern.
  return p == pattern.size();
}

std::vector<std::string> expandWildcards(std::span<const std::string> args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::vector<std::string> matches;
    // args[0], the program's name, is never expanded.
    if (i > 0 && arg.find_first_of("*?") != std::string::npos) matches = wildcardMatches(arg);
    if (matches.empty()) {
      out.push_back(arg);
    } else {
      out.insert(out.end(), matches.begin(), matches.end());
    }
  }
  return out;
}

}  // namespace runtime
