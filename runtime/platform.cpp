/*
 * Puts Windows and POSIX behind one set of functions: UTF-8 arguments, environment variables and
 * paths, standard output setup, a read handle, and two ways to write a file. On Windows, UTF-8 and
 * UTF-16 are converted at each call; on POSIX, bytes pass through. replaceFile writes into a
 * temporary file in the target's folder, flushes it and renames it over the target, so the old
 * content stays until the new content is complete. overwriteFile truncates and rewrites the target
 * itself. On POSIX, an unnamed O_TMPFILE file is tried first and a named mkstemp file second.
 */
#include "runtime/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>


#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace runtime::platform {

namespace fs = std::filesystem;

// Reading the bytes as UTF-8 through u8string means non-ASCII names reach the Windows wide API
// intact rather than through the active code page.
fs::path nativePath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef _WIN32
namespace {

std::string utf8FromWide(const wchar_t* wide) {
  // The call with no buffer returns the size needed, including the terminating NUL; 1 or less
  // means an empty string or a failed conversion.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.pop_back();  // the terminating NUL
  return text;
}

}  // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  int count = 0;
  // argv holds the active code page's text, so the wide command line is split again to get every
  // argument as UTF-16; if that fails, argv is used as it is.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(utf8FromWide(wide[i]));
  LocalFree(static_cast<HLOCAL>(wide));
  return args;
}
#else
std::vector<std::string> utf8Arguments(int argc, char** argv) {
  return {argv, argv + argc};
}
#endif

#ifdef _WIN32
namespace {

UINT consoleCodePageAtStart = 0;

// The console keeps its output code page after the program ends: the one it
// had is put back, once the last text went out in UTF-8.
void restoreConsoleCodePage() {
  // Buffered text is flushed while the console is still in UTF-8, before the old code page
  // returns.
  std::fflush(stdout);
  std::fflush(stderr);
  SetConsoleOutputCP(consoleCodePageAtStart);
}

}  // namespace

void prepareStandardOutput() {
  _setmode(_fileno(stdout), _O_TEXT);
  // Only a console has an output code page; output to a file or pipe returns here.
  if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_CHAR) return;
  consoleCodePageAtStart = GetConsoleOutputCP();
  // The restore is registered only when the code page was actually changed, so a console already
  // in UTF-8 is left alone.
  if (consoleCodePageAtStart != 0 && consoleCodePageAtStart != CP_UTF8 &&
      SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(restoreConsoleCodePage);
  }
}
#else
// With SIGPIPE ignored, a write to a closed pipe fails with EPIPE (see isClosedPipeError) instead
// of ending the process.
void prepareStandardOutput() {
  ::signal(SIGPIPE, SIG_IGN);
}
#endif

#ifdef _WIN32
bool isClosedPipeError(int error) {
  // The C runtime reports a pipe without reader as EPIPE or, for a pipe
  // being closed, as EINVAL with the system's "no data" error.
  return error == EPIPE || (error == EINVAL && GetLastError() == ERROR_NO_DATA);
}
#else
bool isClosedPipeError(int error) {
  return error == EPIPE;
}
#endif

#ifdef _WIN32
std::optional<std::string> environmentVariable(const char* name) {
  const std::wstring wideName = nativePath(name).wstring();
  const wchar_t* value = _wgetenv(wideName.c_str());
  if (value == nullptr) return std::nullopt;
  return utf8FromWide(value);
}
#else
std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}
#endif

#ifdef _WIN32
// _O_BINARY reads bytes unchanged; text mode would turn CR LF into LF.
ReadHandle::ReadHandle(const std::string& path)
    : fd_(_wopen(nativePath(path).c_str(), _O_RDONLY | _O_BINARY)) {}

ReadHandle::~ReadHandle() {
  if (fd_ >= 0) _close(fd_);
}

std::optional<ReadHandle::Kind> ReadHandle::kind() const {
  struct _stat64 st {};
  if (_fstat64(fd_, &st) != 0) return std::nullopt;
  Kind k;
  k.directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  k.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  k.size = static_cast<std::uint64_t>(st.st_size);
  return k;
}

std::int64_t ReadHandle::read(std::span<std::uint8_t> buffer) const {
  // _read takes an unsigned count, so each request is capped at 1 GB; readUpToLimit keeps calling
  // until the end.
  constexpr std::size_t chunk = 1U << 30;
  const auto want = static_cast<unsigned>(std::min(buffer.size(), chunk));
  return _read(fd_, buffer.data(), want);
}
#else
ReadHandle::ReadHandle(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

ReadHandle::~ReadHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<ReadHandle::Kind> ReadHandle::kind() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  Kind k;
  k.directory = S_ISDIR(st.st_mode);
  k.regular = S_ISREG(st.st_mode);
  k.size = static_cast<std::uint64_t>(st.st_size);
  return k;
}

std::int64_t ReadHandle::read(std::span<std::uint8_t> buffer) const {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried; every other result, errors included, goes back to
    // the caller.
    if (n >= 0 || errno != EINTR) return n;
  }
}
#endif

// ---- All-or-nothing and in-place file writes ----

#ifdef _WIN32
namespace {

bool writeAll(HANDLE file, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t chunk = 1U << 30;
  while (!bytes.empty()) {
    const auto want = static_cast<DWORD>(std::min(bytes.size(), chunk));
    DWORD done = 0;
    // A write that reports zero bytes counts as a failure, so the loop cannot spin without
    // progress.
    if (!WriteFile(file, bytes.data(), want, &done, nullptr) || done == 0) return false;
    bytes = bytes.subspan(done);
  }
  return true;
}

}  // namespace

WriteResult replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.empty()) return WriteResult::cannotCreate;
  const fs::path target = nativePath(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return WriteResult::cannotCreate;
  }
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Names are ".trace-write-<pid>-<attempt>". CREATE_NEW fails on an existing name, which moves on
  // to the next attempt, up to 100; any other error, such as a folder the user may not write in,
  // stops at once.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = (folder / (".trace-write-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(attempt)))
               .wstring();
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return WriteResult::cannotCreate;

  bool ok = writeAll(file, bytes) && FlushFileBuffers(file);
  // CloseHandle comes first in its expression, so it runs even after a failed write; the move
  // happens only if everything before it succeeded.
  ok = CloseHandle(file) && ok;
  ok = ok && MoveFileExW(temp.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    DeleteFileW(temp.c_str());
    return WriteResult::cannotWrite;
  }
  return WriteResult::written;
}

WriteResult overwriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.empty()) return WriteResult::cannotCreate;
  // TRUNCATE_EXISTING fails when the file is missing, which gives cannotCreate; it empties the
  // file before the first byte is written.
  const HANDLE file = CreateFileW(nativePath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                  TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return WriteResult::cannotCreate;
  bool ok = writeAll(file, bytes) && FlushFileBuffers(file);
  ok = CloseHandle(file) && ok;
  return ok ? WriteResult::written : WriteResult::cannotWrite;
}
#else
namespace {

constexpr std::string_view tempPrefix = ".trace-write-";
constexpr int maxLinkHops = 40;

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// The file a chain of symbolic links finally names (the path itself when it
// is no link); nullopt for a loop or an unreadable link.
std::optional<fs::path> finalTarget(fs::path path) {
  // E.g. a link "dir/a" holding "b" continues at "dir/b", while an absolute target replaces the
  // path. More than 40 hops counts as a loop.
  for (int hop = 0; hop < maxLinkHops; ++hop) {
    std::error_code ec;
    // A missing path is no link and is returned as it is, so that a new file can be created there.
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

// The permissions the new content gets: those of the file it replaces, else
// 0666 less the process umask.
mode_t newFileMode(const fs::path& target) {
  struct stat st {};
  constexpr mode_t permissionBits = 07777;
  constexpr mode_t readWriteForAll = 0666;
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & permissionBits;
  // umask can only be read by setting it, so the old mask is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return readWriteForAll & ~mask;
}

bool writeFlushed(int fd, std::span<const std::uint8_t> bytes, mode_t mode) {
  // The mode is set before the file gets its final name, so the target never appears with the
  // temporary file's permissions.
  return writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
}

// Makes the rename itself durable.
void flushFolder(const fs::path& folder) {
  // Failing to open the folder is not treated as an error: the rename has already succeeded.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A writer killed between naming its finished unnamed file and the rename
// leaves that name behind ("<prefix><pid>-<attempt>"). Such a name whose
// process no longer exists is debris and goes; a live writer's name stays.
void removeDeadWritersNames(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(tempPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(tempPrefix.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos) continue;
    if (!std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const long pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
    // Signal 0 only tests whether the process exists. ESRCH means it is gone; EPERM means it runs
    // as another user, so its name is kept.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      ::unlink(it->path().c_str());
    }
  }
}

WriteResult moveOver(const fs::path& temp, const fs::path& target, const fs::path& folder) {
  // On failure the temporary name is removed and the target stays as it was.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return WriteResult::cannotWrite;
  }
  flushFolder(folder);
  return WriteResult::written;
}

// The content goes into an unnamed file that only gets a name once every byte
// is on disk, so a crash while writing leaves nothing behind. nullopt when the
// file system offers no unnamed files (the caller then uses a named one).
std::optional<WriteResult> replaceThroughUnnamedFile(const fs::path& target, const fs::path& folder,
                                                     std::span<const std::uint8_t> bytes,
                                                     mode_t mode) {
#ifdef O_TMPFILE
  // The file has no name in the folder and vanishes on close unless it is linked in below.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  if (!writeFlushed(fd, bytes, mode)) {
    ::close(fd);
    return WriteResult::cannotWrite;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::optional<fs::path> linked;
  constexpr int nameAttempts = 100;  // names already taken by stale files are skipped
  // linkat on the /proc/self/fd entry names the file. A name already taken (EEXIST) moves on to
  // the next attempt; any other error stops, and nullopt makes the caller write the content again
  // through a named file.
  for (int attempt = 0; attempt < nameAttempts && !linked; ++attempt) {
    const fs::path name = folder / (std::string(tempPrefix) + std::to_string(::getpid()) + "-" +
                                    std::to_string(attempt));
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      linked = name;
    } else if (errno != EEXIST) {
      break;
    }
  }
  ::close(fd);
  if (!linked) return std::nullopt;
  const WriteResult result = moveOver(*linked, target, folder);
  removeDeadWritersNames(folder);
  return result;
#else
  (void)target;
  (void)folder;
  (void)bytes;
  (void)mode;
  return std::nullopt;
#endif
}

WriteResult replaceThroughNamedFile(const fs::path& target, const fs::path& folder,
                                    std::span<const std::uint8_t> bytes, mode_t mode) {
  std::string pattern = (folder / (std::string(tempPrefix) + "XXXXXX")).string();
  // mkstemp replaces the XXXXXX with a unique string and creates the file for its owner only;
  // writeFlushed then applies the intended mode.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return WriteResult::cannotCreate;
  const bool ok = writeFlushed(fd, bytes, mode);
  if (::close(fd) != 0 || !ok) {
    ::unlink(pattern.c_str());
    return WriteResult::cannotWrite;
  }
  return moveOver(pattern, target, folder);
}

}  // namespace

WriteResult replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.empty()) return WriteResult::cannotCreate;
  const auto target = finalTarget(path);
  std::error_code ec;
  if (!target || fs::is_directory(*target, ec)) return WriteResult::cannotCreate;
  fs::path folder = target->parent_path();
  if (folder.empty()) folder = ".";
  const mode_t mode = newFileMode(*target);
  // A result, even a failure, ends here; only nullopt, meaning no unnamed file could be made or
  // named, falls back to a named file.
  if (const auto done = replaceThroughUnnamedFile(*target, folder, bytes, mode)) return *done;
  return replaceThroughNamedFile(*target, folder, bytes, mode);
}

WriteResult overwriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.empty()) return WriteResult::cannotCreate;
  // Without O_CREAT a missing file gives cannotCreate; O_NOCTTY stops a terminal from becoming the
  // controlling terminal.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return WriteResult::cannotCreate;
  struct stat st {};
  // Only a regular file is overwritten; a device or FIFO is refused as cannotCreate.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return WriteResult::cannotCreate;
  }
  bool ok = ::ftruncate(fd, 0) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  // close comes first in its expression, so it runs even when the truncate, write or fsync failed.
  ok = ::close(fd) == 0 && ok;
  return ok ? WriteResult::written : WriteResult::cannotWrite;
}
#endif

}  // namespace runtime::platform
