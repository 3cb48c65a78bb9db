// tracesift's run flow: usage, refused input, short traces, the catch-all
// failure handler and complete runs on synthetic and real traces.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "sift/app/command_line.h"
#include "sift/pipeline/analysis_result.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace sift {
namespace {

// Calls run in-process with an argument vector whose first entry is the program name, so path is
// the only argument.
runtime::RunOutcome runOn(const std::string& path) {
  const std::vector<std::string> args = {"tracesift", path};
  return run(args);
}

// Always writes to trace.sor, replacing any earlier file, so a loop can reuse one path for several
// traces.
runtime::RunOutcome runOnBytes(const testsupport::TempDir& dir,
                               const std::vector<std::uint8_t>& bytes) {
  const auto path = dir / "trace.sor";
  testsupport::writeBytes(path, bytes);
  return runOn(path.string());
}

// Builds a synthetic SOR file whose samples all hold the raw value 10000. Only the point count
// changes between the too-short and the analysed cases.
std::vector<std::uint8_t> flatTrace(std::size_t points) {
  testsupport::SyntheticSor synthetic;
  synthetic.points.assign(points, 10000);
  return buildSor(synthetic);
}

// The usage line goes to standard output, not error output, with status 2.
TEST(SiftRun, WithoutArgumentPrintsUsage) {
  const std::vector<std::string> args = {"tracesift"};
  const auto outcome = run(args);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.output, "usage: tracesift <file.sor>\n");
}

// A missing file gives status 2 and "cannot open file". The five-byte truncated file is checked
// only for a message that starts with its path.
TEST(SiftRun, RefusedInputEndsWithStatus2) {
  const testsupport::TempDir dir;
  const std::string missing = (dir / "missing.sor").string();
  const auto outcome = runOn(missing);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.output, missing + " : cannot open file\n");

  const auto truncated = runOnBytes(dir, std::vector<std::uint8_t>{'M', 'a', 'p', 0, 200});
  EXPECT_EQ(truncated.status, 2);
  EXPECT_EQ(truncated.output.rfind((dir / "trace.sor").string() + " : ", 0), 0U);
}

// The stored count 512001 is one above the 512000 limit, although only 10 points are present. The
// run gives status 6, prints nothing on standard output and writes only the error line.
TEST(SiftRun, TooManyPointsEndsWithStatus6AndOnlyAnErrorLine) {
  const testsupport::TempDir dir;
  testsupport::SyntheticSor synthetic;
  synthetic.points.assign(10, 1000);
  synthetic.pointCountStored = 512001;
  const auto outcome = runOnBytes(dir, buildSor(synthetic));
  EXPECT_EQ(outcome.status, 6);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.errorOutput,
            (dir / "trace.sor").string() + " : more than 512000 data points (512001)\n");
}

// 0, 1 and 599 samples are too short and give status 1; 600 is the shortest trace analysed.
TEST(SiftRun, ShortTracesAreNotAnalysed) {
  const testsupport::TempDir dir;
  const std::string path = (dir / "trace.sor").string();
  for (const std::size_t points : {0U, 1U, 599U}) {
    const auto outcome = runOnBytes(dir, flatTrace(points));
    EXPECT_EQ(outcome.status, 1) << points;
    EXPECT_EQ(outcome.output,
              path + " : trace too short for analysis (" + std::to_string(points) + " samples)\n");
  }
  // A negative stored count of -4 is reported as 0 samples.
  testsupport::SyntheticSor negative;
  negative.pointCountStored = -4;
  EXPECT_EQ(runOnBytes(dir, buildSor(negative)).output,
            path + " : trace too short for analysis (0 samples)\n");
}

TEST(SiftRun, ShortestAnalysedTraceRunsToTheEnd) {
  const testsupport::TempDir dir;
  EXPECT_EQ(runOnBytes(dir, flatTrace(600)).status, 0);
}

TEST(SiftRun, SyntheticTraceRunsToTheEnd) {
  const testsupport::TempDir dir;
  testsupport::TraceShape shape;
  shape.reflections = {{4000, 4.0, 0.5}};
  shape.splices = {{8000, 0.3}};
  const auto outcome = runOnBytes(dir, testsupport::buildSyntheticSor(shape));
  EXPECT_EQ(outcome.status, 0);
  // A trace whose start is decided prints no "Max element" diagnostic line.
  EXPECT_EQ(outcome.output.find("Max element"), std::string::npos);
  EXPECT_FALSE(outcome.output.empty());
}

// Raw values 20000 down to 17000 at 10, 30, 60 and 200, against a 30000 baseline, leave the start
// undecided. The output must therefore begin with the diagnostic line, ahead of the report.
TEST(SiftRun, UndecidedStartPrintsItsLinesBeforeTheReport) {
  // Window maxima at 10, 30, 60 and 200 decide no start.
  testsupport::SyntheticSor synthetic;
  synthetic.points.assign(2000, 30000);
  synthetic.points[10] = 20000;
  synthetic.points[30] = 19000;
  synthetic.points[60] = 18000;
  synthetic.points[200] = 17000;
  const testsupport::TempDir dir;
  const auto outcome = runOnBytes(dir, buildSor(synthetic));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output.rfind("Max element 0 at 200 Min element -13 at 0\n", 0), 0U)
      << outcome.output;
}

// Each step throws a different kind of failure: std::bad_alloc, std::length_error or a plain int.
// All three must reach the same failure line, and diagnostics written before the throw stay in
// front of it.
TEST(SiftRun, FailureDuringTheAnalysisPrintsTheFailureLine) {
  struct Case {
    const char* name;
    ClassicSteps steps;
    std::string diagnostics;
  };
  const std::vector<Case> cases = {
      {"memory exhausted",
       [](Analysis& a) -> std::vector<EventRecord> {
         a.diagnostics += "Max element 1 at 2 Min element 3 at 4\n";
         throw std::bad_alloc();
       },
       "Max element 1 at 2 Min element 3 at 4\n"},
      {"length error",
       [](Analysis&) -> std::vector<EventRecord> { throw std::length_error("vector"); }, ""},
      {"not a standard exception", [](Analysis&) -> std::vector<EventRecord> { throw 42; }, ""},
  };
  const auto bytes = flatTrace(600);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Analysis a;
    // analyse must succeed first, so the trace is read before analyseClassic runs the throwing
    // steps.
    AnalysisResult result = analyse("t.sor", bytes, AnalyseRequest{}, a);
    ASSERT_EQ(result.status, 0);
    analyseClassic("t.sor", a, c.steps, result);
    EXPECT_EQ(result.failure, Failure::analysisFailed);
    EXPECT_EQ(result.error, "File problem  . Aborting...");
    EXPECT_TRUE(result.events.empty());
    EXPECT_TRUE(result.trace.has_value());  // the trace was read: JSON still shows it
    // plainRunOutcome turns the failed result into status 1, printing the diagnostics followed by
    // the error line.
    const auto outcome = plainRunOutcome(result);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, c.diagnostics + "File problem  . Aborting...\n");
  }
}

// Runs the built executable as a separate process. With no arguments it prints usage with status
// 2; the default synthetic shape completes with status 0 and nothing on standard error.
TEST(SiftRun, ProgramExitStatus) {
  const auto usage = testsupport::runProgram(TRACESIFT_EXE, {});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.output, "usage: tracesift <file.sor>\n");

  const testsupport::TempDir dir;
  testsupport::TraceShape shape;
  testsupport::writeBytes(dir / "trace.sor", testsupport::buildSyntheticSor(shape));
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {(dir / "trace.sor").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
}

// Skipped when no real samples are present. Otherwise every sample must end with status 0 or 6.
TEST(SiftRun, EveryRealSampleRunsToAnOutcome) {
  const auto files = testsupport::sampleFiles();
  if (files.empty()) GTEST_SKIP() << "real sample files not present";
  for (const auto& file : files) {
    const auto outcome = runOn(file.string());
    // 6: a layout the tag scan does not recognise read as a huge point count.
    EXPECT_TRUE(outcome.status == 0 || outcome.status == 6)
        << file << ": " << outcome.status << " " << outcome.output;
  }
}

}  // namespace
}  // namespace sift
