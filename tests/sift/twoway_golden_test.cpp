// The two-way outputs of the real shared pairs against golden files (the
// plain line, the JSON row, the cable report of the folder given for both
// ends), every successful run quiet on standard error, and swapped ends
// giving the same two-way losses. Regenerate with TRACE_UPDATE_GOLDEN=1
// after a reviewed change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool updating() {
  const char* v = std::getenv("TRACE_UPDATE_GOLDEN");
  return v != nullptr && *v != '\0';
}

void compareWithGolden(const std::string& actual, const std::string& name) {
  const fs::path golden = testsupport::testDataPath("twoway") / name;
  if (updating()) {
    fs::create_directories(golden.parent_path());
    testsupport::writeBytes(golden, std::vector<std::uint8_t>(actual.begin(), actual.end()));
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " missing: run with TRACE_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, testsupport::readText(golden)) << golden;
}

std::string stem(const std::string& file) { return fs::path(file).stem().string(); }

std::string withSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

TEST(TwoWayGolden, SharedPairsGiveTheirLinesRowsAndReport) {
  const auto pairs = testsupport::pairsDir();
  if (!pairs) GTEST_SKIP() << "shared pairs folder not present";
  for (const auto& [a, b] : testsupport::sharedPairs()) {
    SCOPED_TRACE(a);
    const auto line = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", a, b}, *pairs);
    EXPECT_EQ(line.status, 0);
    EXPECT_EQ(line.errors, "");
    compareWithGolden(line.output, stem(a) + ".line.txt");
    const auto row = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", "--json", a, b}, *pairs);
    EXPECT_EQ(row.status, 0);
    EXPECT_EQ(row.errors, "");
    compareWithGolden(row.output, stem(a) + ".json.txt");
  }
  // The folder holding both ends, given for both: each fibre once.
  const testsupport::TempDir dir;
  const std::string report = (dir / "cable.csv").string();
  const auto cable =
      testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", ".", ".", "--report", report}, *pairs);
  EXPECT_EQ(cable.status, 0);
  EXPECT_EQ(cable.errors, "");
  // The folder's files are named with the system's separator (a backslash on Windows).
  compareWithGolden(withSlashes(cable.output), "cable.lines.txt");
  compareWithGolden(withSlashes(testsupport::readText(report)), "cable.report.csv");
}

// The picture of the first shared pair (--bidirectional --plot), byte for byte.
TEST(TwoWayGolden, SharedPairGivesItsPicture) {
  const auto pairs = testsupport::pairsDir();
  if (!pairs) GTEST_SKIP() << "shared pairs folder not present";
  const auto all = testsupport::sharedPairs();
  ASSERT_FALSE(all.empty());
  const auto& [a, b] = all.front();
  const testsupport::TempDir dir;
  const std::string picture = (dir / "pair.svg").string();
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", "--plot", picture, a, b}, *pairs);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  compareWithGolden(testsupport::readText(picture), stem(a) + ".plot.svg");
}

// A and B swapped: the same events (mirrored), the same two-way losses and
// end-to-end loss, each one-way loss now the other side's.
TEST(TwoWayGolden, SwappedEndsGiveTheSameTwoWayLosses) {
  const auto pairs = testsupport::pairsDir();
  if (!pairs) GTEST_SKIP() << "shared pairs folder not present";
  for (const auto& [a, b] : testsupport::sharedPairs()) {
    SCOPED_TRACE(a);
    const auto forward = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", "--json", a, b}, *pairs);
    const auto backward = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", "--json", b, a}, *pairs);
    ASSERT_EQ(forward.status, 0);
    ASSERT_EQ(backward.status, 0);
    const json f = json::parse(forward.output);
    const json r = json::parse(backward.output);
    ASSERT_EQ(f["end_to_end_loss_db"].is_null(), r["end_to_end_loss_db"].is_null());
    if (!f["end_to_end_loss_db"].is_null()) {
      EXPECT_NEAR(f["end_to_end_loss_db"].get<double>(), r["end_to_end_loss_db"].get<double>(), 1e-9);
    }
    const json& fe = f["events"];
    const json& re = r["events"];
    ASSERT_EQ(fe.size(), re.size());
    for (std::size_t k = 1; k + 1 < fe.size(); ++k) {
      const json& x = fe[k];
      const json& y = re[fe.size() - 1 - k];
      SCOPED_TRACE(x.dump());
      EXPECT_EQ(x["type"], y["type"]);
      EXPECT_EQ(x["loss_a_db"], y["loss_b_db"]);
      EXPECT_EQ(x["loss_b_db"], y["loss_a_db"]);
      if (x["loss_db"].is_null() || y["loss_db"].is_null()) {
        EXPECT_EQ(x["loss_db"], y["loss_db"]);
      } else {
        EXPECT_NEAR(x["loss_db"].get<double>(), y["loss_db"].get<double>(), 1e-12);
      }
    }
  }
}

}  // namespace
