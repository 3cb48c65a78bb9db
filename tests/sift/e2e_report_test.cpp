// Whole runs of the analyser: the exact standard output for every real sample
// and for the bundled synthetic example is kept as an expected file, and so
// are the adaptive detector's report line and JSON row of each (any change
// of its tuning shows as a difference there).
//
// Set TRACE_UPDATE_GOLDEN=1 to rewrite the expected files from the current
// output (then review the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sift/kernels/filter_kernels.h"
#include "sift/output/json_output.h"
#include "sift/pipeline/analysis_result.h"
#include "tests/support/demo_trace.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

bool updating() {
  const char* flag = std::getenv("TRACE_UPDATE_GOLDEN");
  return flag != nullptr && std::string(flag) == "1";
}

// Standard output and status, as one text to compare.
std::string runText(const runtime::RunOutcome& outcome) {
  return "status " + std::to_string(outcome.status) + "\n" + outcome.output;
}

void compareWithGolden(const std::string& actual, const fs::path& golden) {
  if (updating()) {
    fs::create_directories(golden.parent_path());
    testsupport::writeBytes(golden, std::vector<std::uint8_t>(actual.begin(), actual.end()));
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " missing: run with TRACE_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, testsupport::readText(golden)) << golden;
}

// The golden runs are repeated with each filter kernel forced through the
// environment; one this CPU cannot run is skipped with this refusal.
std::string forcedKernelRefusal() { return sift::kernelRequestRefusal(sift::filterKernelChoice()); }

TEST(SiftEndToEnd, EveryRealSampleGivesItsExpectedReport) {
  if (!forcedKernelRefusal().empty()) GTEST_SKIP() << forcedKernelRefusal();
  const auto samples = testsupport::sampleFiles();
  if (samples.empty()) GTEST_SKIP() << "real sample files not present";
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.filename().string());
    const auto bytes = testsupport::readBytes(sample);
    const auto outcome = sift::runOnBytes("trace.sor", bytes);
    // The name joined as a path, not as narrow text: Windows' narrow text is
    // no UTF-8 to the path class.
    compareWithGolden(runText(outcome),
                      testsupport::testDataPath("sift_reports") / (sample.filename() += ".txt"));
  }
}

TEST(SiftEndToEnd, BundledExampleGivesItsExpectedReport) {
  if (!forcedKernelRefusal().empty()) GTEST_SKIP() << forcedKernelRefusal();
  const auto outcome = sift::runOnBytes("demo.sor", testsupport::demoSor());
  compareWithGolden(runText(outcome), testsupport::testDataPath("sift_reports") / "demo.sor.txt");
}

// The adaptive detector's report line (with its status) and JSON row.
std::string adaptiveText(const std::vector<std::uint8_t>& bytes) {
  sift::AnalyseRequest request;
  request.detector = sift::Detector::adaptive;
  return runText(sift::runOnBytes("trace.sor", bytes, sift::Detector::adaptive)) +
         sift::jsonLine(sift::analyse("trace.sor", bytes, request));
}

TEST(SiftEndToEnd, EveryRealSampleGivesItsExpectedAdaptiveLineAndRow) {
  const fs::path goldens = testsupport::testDataPath("sift_adaptive");
  compareWithGolden(adaptiveText(testsupport::demoSor()), goldens / "demo.sor.txt");
  const auto samples = testsupport::sampleFiles();
  if (samples.empty()) GTEST_SKIP() << "real sample files not present";
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.filename().string());
    compareWithGolden(adaptiveText(testsupport::readBytes(sample)),
                      goldens / (sample.filename() += ".txt"));
  }
}

// The example holds a connector at sample 3000, a 0.4 dB splice at 7000 and
// the fibre end at 12000, about 1 m apart per sample.
TEST(SiftEndToEnd, SyntheticEventsAreReportedNearWhereTheyWereBuilt) {
  const auto outcome = sift::runOnBytes("demo.sor", testsupport::demoSor());
  ASSERT_EQ(outcome.status, 0);
  std::vector<std::string> fields;
  std::stringstream line(outcome.output);
  for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
  ASSERT_EQ(fields.size() % 9, 1U) << outcome.output;  // nine fields a row, then the newline

  struct Row {
    std::string type;
    double distance;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i + 9 <= fields.size(); i += 9) {
    rows.push_back({fields[i + 1], std::stod(fields[i + 2])});
  }
  ASSERT_EQ(rows.size(), 4U) << outcome.output;
  EXPECT_EQ(rows[0].type, "Start");
  EXPECT_EQ(rows[1].type, "Reflective");
  EXPECT_NEAR(rows[1].distance, 3000, 5);
  EXPECT_EQ(rows[2].type, "Non-Reflect");
  EXPECT_NEAR(rows[2].distance, 7000, 5);
  EXPECT_EQ(rows[3].type, "End");
  EXPECT_NEAR(rows[3].distance, 12000, 5);
}

TEST(SiftEndToEnd, ProgramPrintsTheReportForTheBundledExample) {
  const auto example = fs::path(TRACE_EXAMPLES_DIR) / "demo.sor";
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {example.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, sift::runOnBytes("x", testsupport::demoSor()).output);
}

}  // namespace
