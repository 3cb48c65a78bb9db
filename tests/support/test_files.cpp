#include "tests/support/test_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "formats/psin_path.h"

namespace testsupport {

namespace fs = std::filesystem;

std::optional<fs::path> samplesDir() {
  // The environment variable, when set, overrides the configured folder.
  const char* fromEnvironment = std::getenv("TRACE_SAMPLES_DIR");
  const fs::path dir = (fromEnvironment != nullptr && *fromEnvironment != '\0')
                           ? fs::path(fromEnvironment)
                           : fs::path(TRACE_SAMPLES_DIR);
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return dir;
  return std::nullopt;
}

std::vector<fs::path> sampleFiles() {
  std::vector<fs::path> files;
  const auto dir = samplesDir();
  if (!dir) return files;
  for (const auto& entry : fs::recursive_directory_iterator(*dir)) {
    if (!entry.is_regular_file()) continue;
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext == ".sor") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

fs::path testDataPath(const std::string& name) {
  return fs::path(TRACE_TEST_DATA_DIR) / name;
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readText(const fs::path& path) {
  const auto bytes = readBytes(path);
  return {bytes.begin(), bytes.end()};
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tracetools-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedPsinPath::ScopedPsinPath(const fs::path& path) {
  if (const char* old = std::getenv(formats::psinPathVariable)) previous_ = old;
  ::setenv(formats::psinPathVariable, path.c_str(), 1);
}

ScopedPsinPath::~ScopedPsinPath() {
  if (previous_) {
    ::setenv(formats::psinPathVariable, previous_->c_str(), 1);
  } else {
    ::unsetenv(formats::psinPathVariable);
  }
}

namespace {

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace

ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args,
                      const fs::path& workDir) {
  std::string command;
  if (!workDir.empty()) {
    command.append("cd ").append(shellQuote(workDir.string())).append(" && ");
  }
  command += shellQuote(exe);
  for (const auto& a : args) command.append(" ").append(shellQuote(a));
  const TempDir errorDir;
  const fs::path errorFile = errorDir / "stderr";
  command.append(" </dev/null 2>").append(shellQuote(errorFile.string()));
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.output.append(buffer.data(), n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::error_code ec;
  if (fs::exists(errorFile, ec)) run.errors = readText(errorFile);
  return run;
}

}  // namespace testsupport
