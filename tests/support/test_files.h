// Files for tests: the shared real samples, golden files, temporary folders
// and running the built programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The folder of real SOR samples (the TRACE_SAMPLES_DIR environment variable,
// else the configured folder), when it is present on this machine.
[[nodiscard]] std::optional<std::filesystem::path> samplesDir();

// Every *.sor / *.SOR file below samplesDir(), sorted; empty when absent.
[[nodiscard]] std::vector<std::filesystem::path> sampleFiles();

// The folder of real two-way pairs beside the samples folder ("pairs"), when
// present, and its pairs (A's and B's file names, A first).
[[nodiscard]] std::optional<std::filesystem::path> pairsDir();
[[nodiscard]] std::vector<std::pair<std::string, std::string>> sharedPairs();

// tests/data/<name>
[[nodiscard]] std::filesystem::path testDataPath(const std::string& name);

[[nodiscard]] std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
[[nodiscard]] std::string readText(const std::filesystem::path& path);

// A fresh folder, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Sets TRACE_PSIN_PATH for the lifetime of the object, restoring it after.
class ScopedPsinPath {
 public:
  explicit ScopedPsinPath(const std::filesystem::path& path);
  ~ScopedPsinPath();
  ScopedPsinPath(const ScopedPsinPath&) = delete;
  ScopedPsinPath& operator=(const ScopedPsinPath&) = delete;

 private:
  std::optional<std::string> previous_;
};

struct ProgramRun {
  int status = -1;
  std::string output;         // CR LF line ends (Windows) read back as LF
  bool crLfLineEnds = false;  // Windows: every line ended with CR LF
  std::string errors;         // standard error
};

// Runs a built program with arguments (in `workDir` when given, with standard
// input read from `inputFile` when given, else empty) and returns its exit
// status, standard output and standard error.
[[nodiscard]] ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args,
                                    const std::filesystem::path& workDir = {},
                                    const std::filesystem::path& inputFile = {});

}  // namespace testsupport
