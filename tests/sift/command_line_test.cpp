// The built tracesift on whole command lines: the status, standard output and
// standard error of each, run in a folder holding the bundled example.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/program_info.h"
#include "sift/app/options.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The example's report line (tests/data/sift_reports/demo.sor.txt).
const std::string demoReport =
    "1,Start,0,,,,84.9999,-8.98747,,2,Reflective,2999,-0.497735,-52.728,3002,3030,-9.572,,"
    "3,Non-Reflect,6998.99,-0.395624,,,6999.99,,-10.869,4,End,12000,,,,,-12.2673,,\n";

// One whole command line and what it must give: `args` are passed to the program as they stand,
// and `status`, `output` and `errors` must match its exit status, standard output and standard
// error exactly.
struct Line {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string output;
  std::string errors;
};

// Failure messages show only the case's name.
void PrintTo(const Line& c, std::ostream* os) {
  *os << c.name;
}

// Builds the whole standard-error line expected for a refused command line; for example,
// refusal("--jobs needs a value") gives "tracesift: --jobs needs a value (see tracesift
// --help)\n".
std::string refusal(const std::string& reason) {
  return "tracesift: " + reason + " (see tracesift --help)\n";
}

class CommandLines : public testing::TestWithParam<Line> {
 protected:
  // Each case starts from a fresh folder holding only demo.sor, so the bare name "demo.sor" in
  // `args` resolves there and the file count checked after the run starts at one.
  void SetUp() override {
    fs::copy_file(fs::path(TRACE_EXAMPLES_DIR) / "demo.sor", dir_ / "demo.sor");
  }
  // The program runs with this folder as its working directory.
  testsupport::TempDir dir_;
};

TEST_P(CommandLines, GiveTheirStatusOutputAndErrors) {
  const Line& c = GetParam();
  const auto run = testsupport::runProgram(TRACESIFT_EXE, c.args, dir_.path());
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.errors, c.errors);
  // Nothing but the example is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// Taken from the same help text and version function the program uses, so these cases do not need
// editing when that text or version changes.
const std::string help(sift::helpText);
const std::string version = runtime::versionText("tracesift");

// The lambda turns each case's `name` into its test name, so every name must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tracesift, CommandLines,
    testing::Values(
        Line{"PlainRun", {"demo.sor"}, 0, demoReport, ""},
        Line{"NoArgument", {}, 2, "usage: tracesift <file.sor>\n", ""},
        Line{"MissingFile", {"none.sor"}, 2, "none.sor : cannot open file\n", ""},
        Line{"DashIsAPlainFileName", {"-"}, 2, "- : cannot open file\n", ""},
        Line{"DoubleDashThenFile", {"--", "demo.sor"}, 0, demoReport, ""},
        Line{"DoubleDashThenDashName", {"--", "--help"}, 2, "--help : cannot open file\n", ""},
        Line{"ClassicDetectorAfterFile", {"demo.sor", "--detector=classic"}, 0, demoReport, ""},
        Line{"SecondFileRefused",
             {"demo.sor", "demo.sor"},
             2,
             "",
             refusal("the report line takes one input file")},
        Line{"Help", {"--help"}, 0, help, ""},
        Line{"ShortHelpAfterFile", {"demo.sor", "-h"}, 0, help, ""},
        Line{"Version", {"--version"}, 0, version, ""},
        Line{"ShortVersionAmongOptions", {"--json", "-V", "demo.sor"}, 0, version, ""},
        Line{"Misspelt", {"--hlep"}, 2, "", refusal("unknown option --hlep")},
        Line{"WrongCase", {"--JSON", "demo.sor"}, 2, "", refusal("unknown option --JSON")},
        Line{"MissingValue", {"demo.sor", "--jobs"}, 2, "", refusal("--jobs needs a value")},
        Line{"BadDetector",
             {"--detector=fast", "demo.sor"},
             2,
             "",
             refusal("--detector must be classic or adaptive")},
        Line{"JsonWithoutFile", {"--json"}, 2, "", refusal("no input file given")}),
    [](const testing::TestParamInfo<Line>& info) { return std::string(info.param.name); });

}  // namespace
