/*
 * Reads whole files into memory, and writes files all at once through a temporary file that is
 * renamed over the target. readWholeFile collects the file in 64 KiB chunks. writeFileAtomically
 * creates the temporary with mkstemp in the target's folder, then in order fills it through
 * writeAll, gives it targetMode's permissions, flushes it to disk, closes it and renames it. Until
 * the rename the target is untouched.
 */
#include "formats/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace formats {

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
  std::error_code ec;
  // The error_code overload returns false rather than throwing for a missing or unreadable path,
  // so such paths go on to the open below.
  if (std::filesystem::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> data;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    const auto got = in.gcount();
    data.insert(data.end(), buffer, buffer + got);
  }
  // Reaching end of file also sets fail, so only bad(), an I/O error, rejects. A 70000-byte file
  // takes a full 65536-byte read, then a 4464-byte read that sets eof.
  if (in.bad()) return std::nullopt;
  return data;
}

namespace {

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop moves on by n; a call stopped by a signal
    // (EINTR) is retried.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The permissions a newly created file would get: those of the file being
// replaced, else 0666 less the process umask.
mode_t targetMode(const std::string& path) {
  struct stat st {};
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  // umask can only be read by setting it, so it is set to 0 and put back at once. A umask of 022
  // gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty() || fs::is_directory(path, ec)) return false;
  fs::path folder = fs::path(path).parent_path();
  // A bare name such as "out.sor" has an empty parent, and "." keeps the temporary in the same
  // folder as the target.
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / ".trace-write-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes) && ::fchmod(fd, targetMode(path)) == 0 && ::fsync(fd) == 0;
  // The descriptor is closed even after a failed step. A failed close also fails the whole write.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = std::rename(pattern.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(pattern.c_str());
  return ok;
}

}  // namespace formats
