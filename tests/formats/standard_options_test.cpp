// --help and --version on the three programs: answered wherever they stand
// before "--", before any echo or PSin access; unknown options refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/program_info.h"
#include "runtime/psin_path.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// name is the program name expected in the output; exe is the path of the executable that gets
// run.
struct Program {
  const char* name;
  const char* exe;
};

// gtest calls PrintTo to show a parameter in failure messages; printing only the name keeps those
// messages short.
void PrintTo(const Program& p, std::ostream* os) {
  *os << p.name;
}

// Each test gets a fresh temporary directory and points the PSin path at a file inside it, so a
// test can check that no PSin was ever created.
class StandardOptions : public ::testing::TestWithParam<Program> {
 protected:
  testsupport::TempDir dir_;
  // This member must come after dir_: members initialise in declaration order, and psin_ is built
  // from dir_.
  fs::path psin_ = dir_ / "PSin";
  testsupport::ScopedPsinPath scopedPsin_{psin_};
};

TEST_P(StandardOptions, VersionNamesProgramProjectCopyrightAndLicence) {
  const auto run = testsupport::runProgram(GetParam().exe, {"--version"}, dir_.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  // Three lines: "<program> (<project>) <version>", the copyright, the licence.
  const std::string first = std::string(GetParam().name) + " (tracetools) 1.0.0\n";
  EXPECT_EQ(run.output.rfind(first + "Copyright (C) 2026 ", 0), 0U) << run.output;
  EXPECT_NE(run.output.find("\nLicense: "), std::string::npos) << run.output;
  // Exactly three newline-terminated lines, and nothing more.
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 3) << run.output;
  EXPECT_EQ(run.errors, "");
  EXPECT_FALSE(fs::exists(psin_));
}

TEST_P(StandardOptions, HelpDescribesUsagePsinAndStatuses) {
  const auto run = testsupport::runProgram(GetParam().exe, {"--help"}, dir_.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  const std::string& text = run.output;
  EXPECT_EQ(text.rfind(std::string("usage: ") + GetParam().name + " ", 0), 0U) << text;
  EXPECT_NE(text.find("Exit status:"), std::string::npos);
  EXPECT_NE(text.find("  2  refused input"), std::string::npos);
  // tracesift's help is exempt from the PSin text; the other two must name the variable and the
  // fixed path.
  if (std::string(GetParam().name) != "tracesift") {
    EXPECT_NE(text.find("TRACE_PSIN_PATH"), std::string::npos);
    EXPECT_NE(text.find("PSin is the file\n  " + std::string(runtime::psinFixedPath) + "\n"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(text.find("argc="), std::string::npos);
  EXPECT_FALSE(fs::exists(psin_));
  // The working directory must stay empty: --help writes no file of any kind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 0);
}

TEST_P(StandardOptions, AnsweredAnywhereBeforeDoubleDash) {
  const std::string name = GetParam().name;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"x", "--help"}, {"-h", "x", "y"}}) {
    const auto run = testsupport::runProgram(GetParam().exe, args, dir_.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.rfind("usage: " + name + " ", 0), 0U) << run.output;
  }
  const auto version = testsupport::runProgram(GetParam().exe, {"x", "-V"}, dir_.path());
  EXPECT_EQ(version.output, runtime::versionText(name));
  // After "--" it is a file name.
  const auto named = testsupport::runProgram(GetParam().exe, {"--", "--help"}, dir_.path());
  // Once "--" appears, "--help" is a file name: there is no usage text, and the output names that
  // argument.
  EXPECT_EQ(named.output.find("usage: "), std::string::npos) << named.output;
  EXPECT_NE(named.output.find("--help"), std::string::npos) << named.output;
}

TEST_P(StandardOptions, UnknownOptionIsOneLineOnStandardErrorAndNothingDone) {
  const std::string name = GetParam().name;
  const auto run = testsupport::runProgram(GetParam().exe, {"--hlep", "x.sor"}, dir_.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  // A single exact line on stderr naming the program and the bad option, with status 2 and nothing
  // on stdout.
  EXPECT_EQ(run.errors, name + ": unknown option --hlep (see " + name + " --help)\n");
  // The x.sor named after the bad option is never touched, so the directory stays empty.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 0);
}

// The name generator makes each program's name the suffix of its test names.
INSTANTIATE_TEST_SUITE_P(Programs, StandardOptions,
                         ::testing::Values(Program{"tracesift", TRACESIFT_EXE},
                                           Program{"tracepack", TRACEPACK_EXE},
                                           Program{"traceunpack", TRACEUNPACK_EXE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandardOptionsFile, AFileNamedHelpIsReachableAsDotSlash) {
  const testsupport::TempDir dir;
  testsupport::writeBytes(dir / "--help", {'x'});
  // "./--help" does not begin with "-", so it is taken as a file; the one-byte file is refused
  // with status 2, and the output starts with its name.
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {"./--help"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output.rfind("./--help : ", 0), 0U) << run.output;
}

TEST(StandardOptionsFile, StatusSixNamesFileAndReasonOnStandardError) {
  const fs::path samples = testsupport::samplesDir().value_or(fs::path());
  const fs::path big = samples / "demo_ab.sor";
  if (samples.empty() || !fs::exists(big)) GTEST_SKIP() << "real sample demo_ab.sor not found";
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {big.string()});
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.output, "");
  // 65536000 points exceed the 512000 limit, so the program exits with status 6 and puts the file
  // name and the reason on stderr.
  EXPECT_EQ(run.errors, big.string() + " : more than 512000 data points (65536000)\n");
}

}  // namespace
