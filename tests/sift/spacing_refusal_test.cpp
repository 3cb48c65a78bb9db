// A trace whose sample spacing is 0 or not finite (group index or data
// spacing 0): every opt-in mode refuses it with one line and status 2 and
// writes nothing; the plain run keeps the line it has always printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct SpacingCase {
  const char* name;
  std::int32_t groupIndex;
  std::int32_t dataSpacing;
};

class SpacingRefusal : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(SpacingRefusal, EveryOptInModeRefusesWithOneLine) {
  const testsupport::TempDir dir;
  testsupport::SyntheticSor header;
  header.groupIndex = GetParam().groupIndex;
  header.dataSpacing = GetParam().dataSpacing;
  const fs::path input = dir / "flat.sor";
  testsupport::writeBytes(input, testsupport::buildSyntheticSor(testsupport::TraceShape{}, header));
  const std::string file = input.string();
  const std::string line = file + " : sample spacing is 0 or not finite (group index or data spacing 0): refused";

  for (const char* detector : {"classic", "adaptive"}) {
    const auto json = testsupport::runProgram(TRACESIFT_EXE, {"--json", "--detector", detector, file});
    EXPECT_EQ(json.status, 2) << detector;
    const auto row = nlohmann::json::parse(json.output);
    EXPECT_EQ(row.at("error"), line);
    EXPECT_TRUE(row.at("events").empty());

    const fs::path picture = dir / "out.svg";
    const auto plot =
        testsupport::runProgram(TRACESIFT_EXE, {"--plot", picture.string(), "--detector", detector, file});
    EXPECT_EQ(plot.status, 2) << detector;
    EXPECT_EQ(plot.errors, line + "\n");
    EXPECT_FALSE(fs::exists(picture));
  }
  const auto adaptiveLine = testsupport::runProgram(TRACESIFT_EXE, {"--detector", "adaptive", file});
  EXPECT_EQ(adaptiveLine.status, 2);
  EXPECT_EQ(adaptiveLine.output, line + "\n");

  // The plain run is not refused: it prints its report line as it always has.
  const auto plain = testsupport::runProgram(TRACESIFT_EXE, {file});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.errors, "");
  EXPECT_EQ(plain.output.find("refused"), std::string::npos);
  EXPECT_TRUE(plain.output.starts_with("1,Start,"));
}

INSTANTIATE_TEST_SUITE_P(ZeroOrInfinite, SpacingRefusal,
                         ::testing::Values(SpacingCase{"GroupIndexZero", 0, 489738},
                                           SpacingCase{"DataSpacingZero", 146820, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
