// tracesift's command-line options: what each command line asks for, and the
// refusals (one line naming the option or the fault).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sift/app/options.h"

namespace sift {
namespace {

// A command line the parser must take, with the mode, files, job count and detector it should
// yield; a jobs value of 0 is expected wherever the line gives no --jobs, and `name` doubles as
// the GoogleTest case name.
struct Accepted {
  const char* name;
  std::vector<std::string> args;  // after the program name
  CommandMode mode;
  std::vector<std::string> files;
  unsigned jobs;
  Detector detector;
};

// A command line the parser must refuse, with the exact one-line error it must give, so any change
// to the parser's wording breaks these cases.
struct Refused {
  const char* name;
  std::vector<std::string> args;
  std::string error;
};

// GoogleTest finds these PrintTo overloads by argument-dependent lookup when it prints a failing
// parameter; printing only the name keeps the message short, where the fallback would dump the
// struct's bytes.
void PrintTo(const Accepted& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const Refused& c, std::ostream* os) {
  *os << c.name;
}

// The parse of `args` after the program name.
ParsedOptions parse(const std::vector<std::string>& args) {
  // parseOptions takes the whole command line with the program name first; the expected file lists
  // never contain "tracesift", so that first element is not taken as a file.
  std::vector<std::string> line = {"tracesift"};
  line.insert(line.end(), args.begin(), args.end());
  return parseOptions(line);
}

// GoogleTest accepts only letters, digits and underscores in parameterised test names, and each
// must be unique within a suite, so every case's `name` must follow both rules or the suite fails
// to register.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

class AcceptedOptions : public testing::TestWithParam<Accepted> {};

// All four fields are checked for every line; an unexpected error is reported but the remaining
// checks still run, because EXPECT rather than ASSERT is used.
TEST_P(AcceptedOptions, GiveModeFilesJobsAndDetector) {
  const Accepted& c = GetParam();
  const ParsedOptions parsed = parse(c.args);
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.mode, c.mode);
  EXPECT_EQ(parsed.options.files, c.files);
  EXPECT_EQ(parsed.options.jobs, c.jobs);
  EXPECT_EQ(parsed.options.detector, c.detector);
}

// Short aliases keep each table row on a single line.
const auto plain = CommandMode::plain;
const auto json = CommandMode::json;
const auto plot = CommandMode::plot;
const auto trace = CommandMode::trace;
const auto classic = Detector::classic;
const auto adaptive = Detector::adaptive;

// In the help and version cases the expected files are empty and the detector is classic whatever
// else the line held: "a", "b" and --json are all dropped once help or version is asked for.
const auto help = CommandMode::help;
const auto version = CommandMode::version;

// Notable rows: "-" and "" are files; after "--" even "--json", "-h" and "/?" are files; the last
// -j wins; -h beats the unknown --hlep; the plain report line keeps the classic detector unless
// one is named, while --json, --plot, --trace and --bidirectional switch the default to adaptive.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, AcceptedOptions,
    testing::Values(
        Accepted{"PlainFile", {"a.sor"}, plain, {"a.sor"}, 0, classic},
        Accepted{"NoArgument", {}, plain, {}, 0, classic},
        Accepted{"DashIsAFile", {"-"}, plain, {"-"}, 0, classic},
        Accepted{"EmptyName", {""}, plain, {""}, 0, classic},
        Accepted{"DoubleDashBeforeAFile", {"--", "--json"}, plain, {"--json"}, 0, classic},
        // The opt-in modes: the adaptive detector unless one is named.
        Accepted{"JsonFiles", {"--json", "a", "b"}, json, {"a", "b"}, 0, adaptive},
        Accepted{"JsonAfterFiles", {"a", "b", "--json"}, json, {"a", "b"}, 0, adaptive},
        Accepted{"JsonJobs", {"--json", "--jobs", "3", "a"}, json, {"a"}, 3, adaptive},
        Accepted{"JobsWithEquals", {"--json", "--jobs=2", "a"}, json, {"a"}, 2, adaptive},
        Accepted{"ShortJobs", {"a", "-j", "4", "--json"}, json, {"a"}, 4, adaptive},
        Accepted{"ShortJobsJoined", {"-j4", "--json", "a"}, json, {"a"}, 4, adaptive},
        Accepted{"LastJobsWins", {"--json", "-j", "2", "-j", "5", "a"}, json, {"a"}, 5, adaptive},
        Accepted{"JobsFirst", {"--jobs", "1", "--json", "a"}, json, {"a"}, 1, adaptive},
        Accepted{"DoubleDashEndsOptions",
                 {"--json", "--", "--jobs", "-h"},
                 json,
                 {"--jobs", "-h"},
                 0,
                 adaptive},
        Accepted{"Plot", {"--plot", "o.svg", "a"}, plot, {"a"}, 0, adaptive},
        Accepted{"PlotWithEqualsAfterFile", {"a", "--plot=o.svg"}, plot, {"a"}, 0, adaptive},
        Accepted{"PlotSeveralFilesWithJobs",
                 {"--plot", "d/", "-j", "2", "a", "b"},
                 plot,
                 {"a", "b"},
                 2,
                 adaptive},
        Accepted{
            "ClassicDetector", {"--detector", "classic", "--json", "a"}, json, {"a"}, 0, classic},
        Accepted{
            "AdaptiveJson", {"--detector=adaptive", "--json", "a"}, json, {"a"}, 0, adaptive},
        Accepted{"AdaptivePlot",
                 {"--plot", "o.svg", "--detector", "adaptive", "a"},
                 plot,
                 {"a"},
                 0,
                 adaptive},
        Accepted{"ClassicPlot", {"--plot", "o.svg", "a", "--detector=classic"}, plot, {"a"}, 0, classic},
        Accepted{"Trace", {"--trace", "o.csv", "a"}, trace, {"a"}, 0, adaptive},
        Accepted{"ClassicTrace",
                 {"--trace", "o.csv", "--detector", "classic", "a"},
                 trace,
                 {"a"},
                 0,
                 classic},
        Accepted{"AdaptiveReportLine", {"--detector", "adaptive", "a"}, plain, {"a"}, 0, adaptive},
        Accepted{"DetectorAfterFile", {"a", "--detector", "adaptive"}, plain, {"a"}, 0, adaptive},
        // Two ends of one fibre: the adaptive detector unless one is named.
        Accepted{"Bidirectional", {"--bidirectional", "a", "b"}, plain, {"a", "b"}, 0, adaptive},
        Accepted{"BidirectionalJson",
                 {"a", "--json", "b", "--bidirectional"},
                 json,
                 {"a", "b"},
                 0,
                 adaptive},
        Accepted{"BidirectionalClassic",
                 {"--bidirectional", "--detector", "classic", "a", "b"},
                 plain,
                 {"a", "b"},
                 0,
                 classic},
        Accepted{"HelpAfterFiles", {"a", "b", "--help"}, help, {}, 0, classic},
        Accepted{"ShortHelpBeatsBadOption", {"--hlep", "-h"}, help, {}, 0, classic},
        Accepted{"VersionAmongOptions", {"--json", "-V", "a"}, version, {}, 0, classic},
        Accepted{"LongVersion", {"--version"}, version, {}, 0, classic},
        // A path that begins with "/" is a file on every platform; "/?" asks
        // for the help as Windows programs are asked, unless after "--".
        Accepted{"RootedPathIsAFile", {"/data/x.sor"}, plain, {"/data/x.sor"}, 0, classic},
        Accepted{"RootedPathsInABatch",
                 {"--json", "/data/a.sor", "/b"},
                 json,
                 {"/data/a.sor", "/b"},
                 0,
                 adaptive},
        Accepted{"SlashQuestionIsHelp", {"a.sor", "/?"}, help, {}, 0, classic},
        Accepted{"SlashQuestionAfterEndOfOptionsIsAFile", {"--", "/?"}, plain, {"/?"}, 0,
                 classic}),
    caseName<Accepted>);

// Each refused line is compared only on its error text; what else the parse returns is not
// checked.
class RefusedOptions : public testing::TestWithParam<Refused> {};

// The parse runs once per GetParam call here; both calls read the same parameter.
TEST_P(RefusedOptions, GiveTheirOneLineReason) {
  EXPECT_EQ(parse(GetParam().args).error, GetParam().error);
}

// One message covers zero, text, a negative and 257, so the accepted range is 1 to 256; "-j -1"
// reaches this range check, so "-1" is taken as the value, while "--plot --json" refuses the
// option-looking value instead.
const std::string needsJobs = "--jobs needs a whole number from 1 to 256";
// Given for --jobs in plain mode, including alongside --detector; a --bidirectional line with
// --jobs is accepted (see ReportOptions).
const std::string needsJsonOrPlot = "--json or --plot is needed with these options";

// Some refusals show which check comes first: "--detector adaptive" with no file gives "no input
// file given", and "--report --json" complains that --report needs a value rather than treating
// --json as the mode.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RefusedOptions,
    testing::Values(
        Refused{"JsonWithoutFiles", {"--json"}, "no input file given"},
        Refused{"BidirectionalOneFile",
                {"--bidirectional", "a"},
                "--bidirectional takes two input files: A.sor B.sor"},
        Refused{"BidirectionalPlotOneFile",
                {"--bidirectional", "--plot", "o.svg", "a"},
                "--bidirectional takes two input files: A.sor B.sor"},
        Refused{"ReportWithoutBidirectional", {"--report", "r.csv", "a"},
                "--report goes with --bidirectional"},
        Refused{"LimitWithoutReport", {"--bidirectional", "--max-splice-loss", "0.2", "a", "b"},
                "--max-splice-loss goes with --report"},
        Refused{"LimitNotANumber",
                {"--bidirectional", "--report", "r.csv", "--max-connector-loss", "1dB", "a", "b"},
                "--max-connector-loss needs a number of dB, 0 or more"},
        Refused{"LossLimitNegative",
                {"--bidirectional", "--report", "r.csv", "--max-splice-loss=-0.1", "a", "b"},
                "--max-splice-loss needs a number of dB, 0 or more"},
        Refused{"ReflectanceNotFinite",
                {"--bidirectional", "--report", "r.csv", "--max-reflectance", "nan", "a", "b"},
                "--max-reflectance needs a number of dB"},
        Refused{"LinkLossWithoutReport", {"--bidirectional", "--max-link-loss", "9", "a", "b"},
                "--max-link-loss goes with --report"},
        Refused{"AttenuationNotANumber",
                {"--bidirectional", "--report", "r.csv", "--max-attenuation", "low", "a", "b"},
                "--max-attenuation needs a number of dB/km, 0 or more"},
        Refused{"WavelengthListItemWithoutValue",
                {"--bidirectional", "--report", "r.csv", "--max-attenuation", "1310=0.35,1550",
                 "a", "b"},
                "--max-attenuation 1310=0.35,1550: item '1550' is not WL=VALUE"},
        Refused{"WavelengthListNamesOneTwice",
                {"--bidirectional", "--report", "r.csv", "--max-reflectance=1550=-45,1550=-50",
                 "a", "b"},
                "--max-reflectance 1550=-45,1550=-50: 1550 nm is named twice"},
        Refused{"ReportValueIsAnOption",
                {"--bidirectional", "--report", "--json", "a", "b"},
                "--report needs a value"},
        Refused{"DetectorWithoutFile", {"--detector", "adaptive"}, "no input file given"},
        Refused{"UnknownOption", {"--hlep", "a"}, "unknown option --hlep"},
        Refused{"OptionsAreCaseSensitive", {"--JSON", "a"}, "unknown option --JSON"},
        Refused{"UnknownShortOption", {"a", "-x"}, "unknown option -x"},
        Refused{"UnknownOptionWithValue", {"--jsonx=1", "a"}, "unknown option --jsonx=1"},
        Refused{"FlagWithValue", {"--json=yes", "a"}, "--json takes no value"},
        Refused{"EmptyValue", {"--plot=", "a"}, "--plot needs a value"},
        Refused{"JobsZero", {"--json", "--jobs", "0", "a"}, needsJobs},
        Refused{"JobsText", {"--json", "--jobs", "2x", "a"}, needsJobs},
        Refused{"JobsNegative", {"--json", "-j", "-1", "a"}, needsJobs},
        Refused{"JobsTooMany", {"--json", "--jobs=257", "a"}, needsJobs},
        Refused{"JobsWithoutValue", {"--json", "--jobs"}, "--jobs needs a value"},
        Refused{"ShortJobsWithoutValue", {"a", "--json", "-j"}, "--jobs needs a value"},
        Refused{"PlotValueIsAnOption", {"--plot", "--json", "a"}, "--plot needs a value"},
        Refused{"JobsAlone", {"--jobs", "2", "a"}, needsJsonOrPlot},
        Refused{"PlotAndJson",
                {"--plot", "o.svg", "--json", "a"},
                "--json and --plot cannot be combined"},
        Refused{"ReportLineTwoFiles", {"a", "b"}, "the report line takes one input file"},
        Refused{"ReportLineTwoFilesWithDetector",
                {"--detector", "classic", "a", "b"},
                "the report line takes one input file"},
        Refused{
            "ReportLineWithJobs", {"--detector", "adaptive", "--jobs", "2", "a"}, needsJsonOrPlot},
        Refused{"UnknownDetector",
                {"--detector", "x", "--json", "a"},
                "--detector must be classic or adaptive"},
        Refused{"PlotRangeWithoutPlot", {"--plot-range", "whole", "a"}, "--plot-range goes with --plot"},
        Refused{"PlotRangeWithJson",
                {"--json", "--plot-range=fibre", "a"},
                "--plot-range goes with --plot"},
        Refused{"UnknownPlotRange",
                {"--plot", "o.svg", "--plot-range", "all", "a"},
                "--plot-range must be fibre or whole"},
        Refused{"PlotRangeWithoutValue", {"--plot", "o.svg", "a", "--plot-range"},
                "--plot-range needs a value"}),
    caseName<Refused>);

// --plot-range: the fibre by default, the last one given wins.
TEST(PlotRangeOption, FibreByDefaultWholeOnRequest) {
  // An unnamed local struct keeps these cases out of the parameterised suites; each line must also
  // reach plot mode with the single file "a".
  const struct {
    std::vector<std::string> args;
    picture::PlotRange range;
  } cases[] = {
      {{"--plot", "o.svg", "a"}, picture::PlotRange::fibre},
      {{"--plot", "o.svg", "--plot-range", "whole", "a"}, picture::PlotRange::whole},
      {{"a", "--plot-range=whole", "--plot=o.svg"}, picture::PlotRange::whole},
      {{"--plot-range", "whole", "--plot", "o.svg", "--plot-range", "fibre", "a"}, picture::PlotRange::fibre},
  };
  // The third case puts the file and --plot-range before --plot=o.svg; the fourth gives whole
  // before --plot and fibre after it and expects fibre, so the last --plot-range wins regardless
  // of where --plot appears.
  for (const auto& c : cases) {
    const ParsedOptions parsed = parse(c.args);
    // Every case ends in "a", so this tag does not tell the cases apart, while the argument count
    // on the range check separates all but the first and third.
    EXPECT_EQ(parsed.error, "") << c.args.back();
    EXPECT_EQ(parsed.options.mode, plot);
    EXPECT_EQ(parsed.options.plotRange, c.range) << c.args.size();
    EXPECT_EQ(parsed.options.files, std::vector<std::string>{"a"});
  }
}

}  // namespace
namespace {

// The splice report's target and limits: defaults, values in any form the
// parser takes (a negative reflectance after a blank or an "=").
TEST(ReportOptions, GiveTargetAndLimits) {
  // limits.at(0) asks for a wavelength that no list names, so it returns the defaults: 0.1 dB per
  // splice, 0.5 dB per connector and -40 dB reflectance.
  const ParsedOptions defaults = parse({"--bidirectional", "--report", "r.csv", "a", "b"});
  ASSERT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.options.reportPath, "r.csv");
  EXPECT_EQ(defaults.options.limits.at(0).maxSpliceLossDb, 0.1);
  EXPECT_EQ(defaults.options.limits.at(0).maxConnectorLossDb, 0.5);
  EXPECT_EQ(defaults.options.limits.at(0).maxReflectanceDb, -40.0);

  // Options come after the files here, "-55.5" after --max-reflectance is taken as its value
  // rather than an unknown short option, and --jobs 2 is accepted because --bidirectional is
  // given, unlike the refused JobsAlone line.
  const ParsedOptions set =
      parse({"a", "b", "--max-reflectance", "-55.5", "--bidirectional", "--max-splice-loss=0.05",
             "--max-connector-loss", "0.75", "--report=r.csv", "--jobs", "2"});
  ASSERT_EQ(set.error, "");
  EXPECT_EQ(set.options.files, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(set.options.limits.at(0).maxSpliceLossDb, 0.05);
  EXPECT_EQ(set.options.limits.at(0).maxConnectorLossDb, 0.75);
  EXPECT_EQ(set.options.limits.at(0).maxReflectanceDb, -55.5);

  // Limits per wavelength, and the link's own limits.
  const ParsedOptions lists =
      parse({"--bidirectional", "--report", "r.csv", "--max-splice-loss", "1310=0.08,1550=0.12",
             "--max-link-loss", "20", "--max-attenuation=1310=0.35,1550=0.25", "a", "b"});
  ASSERT_EQ(lists.error, "");
  EXPECT_EQ(lists.options.limits.at(1310).maxSpliceLossDb, 0.08);
  EXPECT_EQ(lists.options.limits.at(1550).maxSpliceLossDb, 0.12);
  EXPECT_EQ(lists.options.limits.at(1625).maxSpliceLossDb, 0.1);
  EXPECT_EQ(lists.options.limits.at(1550).maxLinkLossDb, 20.0);
  EXPECT_EQ(lists.options.limits.at(1310).maxAttenuationDbPerKm, 0.35);
  EXPECT_FALSE(lists.options.limits.at(1625).maxAttenuationDbPerKm);

  // Without --report the report path stays empty.
  const ParsedOptions none = parse({"--bidirectional", "a", "b"});
  ASSERT_EQ(none.error, "");
  EXPECT_EQ(none.options.reportPath, "");
}

}  // namespace
}  // namespace sift
