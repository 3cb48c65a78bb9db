// Standard output that cannot be written: a full disk ends every program with
// status 2 and one line on standard error, a closed pipe with status 2 and
// nothing more; neither writes PSin, an output file or a splice report.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

struct Ending {
  int status = -1;
  std::string errors;
};

// Runs `exe` in `dir` with standard output on `output` (closed here after
// the start) and standard error into a file.
Ending runWithOutput(const std::string& exe, const std::vector<std::string>& args,
                     const fs::path& dir, int output) {
  const fs::path errorFile = dir / "stderr.txt";
  std::vector<std::string> line = {exe};
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(line.size() + 1);
  for (auto& a : line) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string errorName = errorFile.string();
  const std::string folder = dir.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int errors = ::open(errorName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int input = ::open("/dev/null", O_RDONLY);
    if (errors < 0 || input < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(errors, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(output);
  Ending ending;
  int raw = 0;
  if (pid > 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) ending.status = WEXITSTATUS(raw);
  ending.errors = testsupport::readText(errorFile);
  fs::remove(errorFile);
  return ending;
}

int fullDisk() {
  return ::open("/dev/full", O_WRONLY);
}

// A pipe whose reader has gone before the program starts.
int closedPipe() {
  int fds[2] = {-1, -1};
  if (::pipe(fds) != 0) return -1;
  ::close(fds[0]);
  return fds[1];
}

struct Program {
  const char* name;
  const char* exe;
  std::vector<std::string> args;
  const char* fileNotWritten;  // in the run's folder, or nullptr
};

void PrintTo(const Program& p, std::ostream* os) {
  *os << p.name;
}

class StreamEndings : public testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(TRACE_EXAMPLES_DIR) / "demo.sor", dir_ / "demo.sor");
    // A PSin for traceunpack, made by tracepack.
    const testsupport::TempDir psinDir;
    const testsupport::ScopedPsinPath psin(psinDir / "PSin");
    const auto packed = testsupport::runProgram(TRACEPACK_EXE, {(dir_ / "demo.sor").string()});
    ASSERT_EQ(packed.status, 0);
    EXPECT_EQ(packed.errors, "");
    fs::copy_file(psinDir / "PSin", dir_ / "ready.psin");
  }
  void expectNothingWritten() const {
    if (GetParam().fileNotWritten != nullptr) {
      EXPECT_FALSE(fs::exists(dir_ / GetParam().fileNotWritten));
    }
  }
  testsupport::TempDir dir_;
  testsupport::ScopedPsinPath psin_{dir_ / "ready.psin"};
};

TEST_P(StreamEndings, FullDiskIsAFailureWithOneLine) {
  const Program& p = GetParam();
  // tracepack writes PSin: a fresh name shows whether it was written.
  const testsupport::ScopedPsinPath psin(dir_ / (p.exe == std::string(TRACEPACK_EXE)
                                                      ? "PSin.new"
                                                      : "ready.psin"));
  const Ending ending = runWithOutput(p.exe, p.args, dir_.path(), fullDisk());
  EXPECT_EQ(ending.status, 2);
  EXPECT_EQ(ending.errors,
            std::string(p.name) + ": cannot write standard output: No space left on device\n");
  expectNothingWritten();
}

TEST_P(StreamEndings, ClosedPipeEndsQuietly) {
  const Program& p = GetParam();
  const testsupport::ScopedPsinPath psin(dir_ / (p.exe == std::string(TRACEPACK_EXE)
                                                      ? "PSin.new"
                                                      : "ready.psin"));
  const Ending ending = runWithOutput(p.exe, p.args, dir_.path(), closedPipe());
  EXPECT_EQ(ending.status, 2);
  EXPECT_EQ(ending.errors, "");
  expectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StreamEndings,
    testing::Values(Program{"tracesift", TRACESIFT_EXE, {"demo.sor"}, nullptr},
                    Program{"tracesift", TRACESIFT_EXE, {"--json", "demo.sor", "demo.sor"}, nullptr},
                    Program{"tracesift", TRACESIFT_EXE, {"--help"}, nullptr},
                    Program{"tracesift", TRACESIFT_EXE,
                            {"--bidirectional", "--report", "r.csv", "demo.sor", "demo.sor"},
                            "r.csv"},
                    Program{"tracepack", TRACEPACK_EXE, {"demo.sor"}, "PSin.new"},
                    Program{"traceunpack", TRACEUNPACK_EXE, {"out.sor"}, "out.sor"}),
    [](const testing::TestParamInfo<Program>& info) {
      return std::string(info.param.name) + std::to_string(info.index);
    });
#endif

}  // namespace
