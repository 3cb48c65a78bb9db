// The trace table: header line, one line per sample in the file's distance
// unit, and the separator chosen by the output name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "sift/output/trace_export.h"
#include "tests/support/test_files.h"

namespace sift {
namespace {

TEST(TraceExport, OneLinePerSampleInTheFilesUnit) {
  AnalysisResult r;
  TraceInfo info;
  info.resolution = 2.5F;
  r.trace = info;
  r.header = formats::SorHeader{};
  r.header->distanceUnit = "km";
  r.levels = {0.0F, -0.25F, -35.999F};
  EXPECT_EQ(traceTable(r, ','), "distance_km,level_db\n0,0\n0.0025,-0.25\n0.005,-35.999\n");
  r.header->distanceUnit = "mt";
  EXPECT_EQ(traceTable(r, '\t'), "distance_m\tlevel_db\n0\t0\n2.5\t-0.25\n5\t-35.999\n");
  // A spacing held as a float: its multiples read to the millimetre, not as
  // 0.30000000447034836; a level below the classic reader's floor as stored.
  r.trace->resolution = 0.1F;
  r.levels = {0.0F, -0.5F, -41.25F, -52.125F};
  EXPECT_EQ(traceTable(r, ','), "distance_m,level_db\n0,0\n0.1,-0.5\n0.2,-41.25\n0.3,-52.125\n");
}

TEST(TraceExport, SeparatorFromTheName) {
  EXPECT_EQ(traceSeparator("a.csv"), ',');
  EXPECT_EQ(traceSeparator("A.CSV"), ',');
  EXPECT_EQ(traceSeparator("b.tsv"), '\t');
  EXPECT_EQ(traceSeparator("c.sor"), std::nullopt);
  EXPECT_EQ(traceSeparator("csv"), std::nullopt);
}

}  // namespace
}  // namespace sift

namespace sift {
namespace {

TEST(TraceExport, WrittenWholeAndNeverOverTheInput) {
  const testsupport::TempDir dir;
  const auto example = std::filesystem::path(TRACE_EXAMPLES_DIR) / "demo.sor";
  const std::string table = (dir / "trace.TSV").string();
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--trace", table, example.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  const auto bytes = testsupport::readBytes(table);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_TRUE(text.starts_with("distance_m\tlevel_db\n0\t"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16001);

  // The input itself, under a .csv name, and a name of another kind: refused, untouched.
  const auto copy = dir / "input.csv";
  std::filesystem::copy_file(example, copy);
  const auto before = testsupport::readBytes(copy);
  // A device is no table name either: it is refused for its name, not as the input.
  struct Case {
    std::string target, input, says;
  };
  for (const Case& c : {Case{copy.string(), copy.string(), "never over the input"},
                        Case{(dir / "out.sor").string(), example.string(),
                             "give a name ending in .csv or .tsv"},
                        Case{"/dev/full", example.string(), "give a name ending in .csv or .tsv"}}) {
    const auto refused = testsupport::runProgram(TRACESIFT_EXE, {"--trace", c.target, c.input});
    EXPECT_EQ(refused.status, 2) << c.target;
    EXPECT_NE(refused.errors.find(c.says), std::string::npos) << refused.errors;
  }
  EXPECT_EQ(testsupport::readBytes(copy), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.sor"));
}

// A file the classic reader refuses (more than 512000 points by its reading)
// that the adaptive reader reads through the file's Map is read by every
// opt-in output: the table and the picture are written.
TEST(TraceExport, FilesOnlyTheAdaptiveReaderReadsAreDrawnAndTabled) {
  const auto samples = testsupport::sampleFiles();
  if (samples.empty()) GTEST_SKIP() << "real sample files not present";
  const testsupport::TempDir dir;
  int onlyAdaptive = 0;
  for (const auto& sample : samples) {
    const auto bytes = testsupport::readBytes(sample);
    if (analyse("t.sor", bytes, {Detector::classic}).status == 0 ||
        analyse("t.sor", bytes, {Detector::adaptive}).status != 0) {
      continue;
    }
    ++onlyAdaptive;
    SCOPED_TRACE(sample.filename().string());
    const std::string table = (dir / "t.csv").string();
    const std::string picture = (dir / "t.svg").string();
    for (const auto& args : {std::vector<std::string>{"--trace", table, sample.string()},
                             std::vector<std::string>{"--plot", picture, sample.string()}}) {
      const auto run = testsupport::runProgram(TRACESIFT_EXE, args);
      EXPECT_EQ(run.status, 0) << args[0] << ": " << run.errors;
      EXPECT_EQ(run.errors, "");
    }
    EXPECT_TRUE(std::filesystem::exists(table));
    EXPECT_TRUE(std::filesystem::exists(picture));
  }
  EXPECT_GE(onlyAdaptive, 1);  // demo_ab.sor and example1-noyes-ofl280.sor among the samples
}

}  // namespace
}  // namespace sift
