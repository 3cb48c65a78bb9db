// tracesift's command-line options: what each command line asks for, and the
// refusals.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sift/options.h"

namespace sift {
namespace {

struct OptionCase {
  const char* name;
  std::vector<std::string> args;  // after the program name
  CommandMode mode;
  std::vector<std::string> files;
  unsigned jobs;
  std::string error;  // empty: accepted
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class OptionParsing : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionParsing, GivesModeFilesOrError) {
  const OptionCase& c = GetParam();
  std::vector<std::string> args = {"tracesift"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ParsedOptions parsed = parseOptions(args);
  EXPECT_EQ(parsed.error, c.error);
  if (!c.error.empty()) return;
  EXPECT_EQ(parsed.options.mode, c.mode);
  EXPECT_EQ(parsed.options.files, c.files);
  EXPECT_EQ(parsed.options.jobs, c.jobs);
}

const std::string needsJobs = "--jobs needs a whole number from 1 to 256";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionParsing,
    testing::Values(
        OptionCase{"PlainFile", {"a.sor"}, CommandMode::plain, {}, 0, ""},
        OptionCase{"PlainKeepsLaterArguments", {"a.sor", "--json"}, CommandMode::plain, {}, 0, ""},
        OptionCase{"UnknownDashArgumentIsAFile", {"--jsonx", "a"}, CommandMode::plain, {}, 0, ""},
        OptionCase{"NoArgument", {}, CommandMode::plain, {}, 0, ""},
        OptionCase{"JsonFiles", {"--json", "a", "b"}, CommandMode::json, {"a", "b"}, 0, ""},
        OptionCase{"JsonJobs", {"--json", "--jobs", "3", "a"}, CommandMode::json, {"a"}, 3, ""},
        OptionCase{"JobsFirst", {"--jobs", "1", "--json", "a"}, CommandMode::json, {"a"}, 1, ""},
        OptionCase{"DoubleDashEndsOptions",
                   {"--json", "--", "--jobs"},
                   CommandMode::json,
                   {"--jobs"},
                   0,
                   ""},
        OptionCase{"Plot", {"--plot", "o.svg", "a"}, CommandMode::plot, {"a"}, 0, ""},
        OptionCase{"ClassicDetector",
                   {"--detector", "classic", "--json", "a"},
                   CommandMode::json,
                   {"a"},
                   0,
                   ""},
        OptionCase{"JsonWithoutFiles", {"--json"}, {}, {}, 0, "no input file given"},
        OptionCase{"JobsZero", {"--json", "--jobs", "0", "a"}, {}, {}, 0, needsJobs},
        OptionCase{"JobsText", {"--json", "--jobs", "2x", "a"}, {}, {}, 0, needsJobs},
        OptionCase{"JobsTooMany", {"--json", "--jobs", "257", "a"}, {}, {}, 0, needsJobs},
        OptionCase{"JobsWithoutValue", {"--json", "--jobs"}, {}, {}, 0, "--jobs needs a value"},
        OptionCase{"JobsAlone",
                   {"--jobs", "2", "a"},
                   {},
                   {},
                   0,
                   "--json or --plot is needed with these options"},
        OptionCase{"PlotTwoFiles",
                   {"--plot", "o.svg", "a", "b"},
                   {},
                   {},
                   0,
                   "--plot takes one input file"},
        OptionCase{"PlotAndJson",
                   {"--plot", "o.svg", "--json", "a"},
                   {},
                   {},
                   0,
                   "--json and --plot cannot be combined"},
        OptionCase{"PlotWithJobs",
                   {"--plot", "o.svg", "--jobs", "2", "a"},
                   {},
                   {},
                   0,
                   "--jobs goes with --json"},
        OptionCase{"AdaptiveJson",
                   {"--detector", "adaptive", "--json", "a"},
                   CommandMode::json,
                   {"a"},
                   0,
                   ""},
        OptionCase{"AdaptiveReportLine",
                   {"--detector", "adaptive", "a"},
                   CommandMode::plain,
                   {"a"},
                   0,
                   ""},
        OptionCase{"ReportLineTwoFiles",
                   {"--detector", "classic", "a", "b"},
                   {},
                   {},
                   0,
                   "the report line takes one input file"},
        OptionCase{"ReportLineWithJobs",
                   {"--detector", "adaptive", "--jobs", "2", "a"},
                   {},
                   {},
                   0,
                   "--json or --plot is needed with these options"},
        OptionCase{"UnknownDetector",
                   {"--detector", "x", "--json", "a"},
                   {},
                   {},
                   0,
                   "--detector must be classic or adaptive"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sift
