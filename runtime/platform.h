// The operating-system layer: everything that differs between POSIX systems
// and Windows lives behind these functions, each with its own two versions in
// platform.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/write_result.h"

namespace runtime::platform {

// The program's arguments as UTF-8 text. On Windows they are taken from the
// UTF-16 command line, so names outside the ANSI code page survive.
// Wildcards stay as typed (see shellExpandsWildcards).
[[nodiscard]] std::vector<std::string> utf8Arguments(int argc, char** argv);

// Whether the shells expand wildcards before a program starts: the POSIX
// shells do, the Windows shells hand "*.sor" over as it is.
#ifdef _WIN32
inline constexpr bool shellExpandsWildcards = false;
#else
inline constexpr bool shellExpandsWildcards = true;
#endif

// Standard output as the platform's programs have it: text mode (CR LF line
// ends on Windows) and UTF-8 on a Windows console. A write to a closed pipe
// fails with an error instead of ending the process.
void prepareStandardOutput();

// Whether the errno of a failed write says the reading end of a pipe closed.
[[nodiscard]] bool isClosedPipeError(int error);

// The value of an environment variable as UTF-8 text, nullopt when unset.
[[nodiscard]] std::optional<std::string> environmentVariable(const char* name);

// A path for the standard library from UTF-8 text.
[[nodiscard]] std::filesystem::path nativePath(const std::string& utf8);

// A file opened for reading, closed on destruction.
class ReadHandle {
 public:
  explicit ReadHandle(const std::string& path);
  ~ReadHandle();
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;

  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

  struct Kind {
    bool directory = false;
    bool regular = false;
    std::uint64_t size = 0;  // meaningful for regular files only
  };
  [[nodiscard]] std::optional<Kind> kind() const;

  // Reads up to buffer.size() bytes: the count read, 0 at the end, -1 on error.
  [[nodiscard]] std::int64_t read(std::span<std::uint8_t> buffer) const;

 private:
  int fd_ = -1;
};

// The writes behind runtime::replaceFile and runtime::overwriteFile
// (file_io.h, which describes them).
[[nodiscard]] WriteResult replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);
[[nodiscard]] WriteResult overwriteFile(const std::string& path,
                                        std::span<const std::uint8_t> bytes);

}  // namespace runtime::platform
