// The splice report against cables of known splice losses: the fibres' events
// grouped into closures, their two-way losses and verdicts in the CSV; the
// grouping and judging on hand-made links; the report's target refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sift/twoway/splice_report.h"
#include "tests/support/link_fixture.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

using sift::twoway::LinkEvent;
using sift::twoway::LinkResult;
using sift::twoway::Verdict;

using Row = std::vector<std::string>;

std::vector<Row> csvRows(const std::string& text) {
  std::vector<Row> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    Row row;
    std::size_t from = 0;
    for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
      row.push_back(line.substr(from, comma - from));
    row.push_back(line.substr(from));
    rows.push_back(row);
  }
  return rows;
}

// One fibre of a three-fibre cable: reels, three fibres of different
// backscatter (each splice a gain from one end), the splices' true losses.
struct CableFibre {
  int firstFibreSamples;  // the fibres' lengths differ a little along one cable
  std::vector<double> spliceLossDb;
  const char* fileA;
  const char* fileB;
};

// The files' names pair them wrongly: only the headers' fibre ids (which name
// the direction too) pair them right.
const CableFibre cableFibres[] = {
    {5000, {0.05, 0.15}, "a1.sor", "b2.sor"},
    {5004, {0.08, 0.04}, "a2.sor", "b3.sor"},
    {4997, {0.30, 0.06}, "a3.sor", "b1.sor"},
};
constexpr double connectorLossDb = 0.3;
constexpr double lossToleranceDb = 0.01;  // noise-free pairs

testsupport::LinkPair buildFibre(std::size_t k) {
  testsupport::FibreLink link;
  link.fibres = {{cableFibres[k].firstFibreSamples, 0.0, 0.0002},
                 {4000, 0.3, 0.00022},
                 {6000, -0.2, 0.0002}};
  link.spliceLossDb = cableFibres[k].spliceLossDb;
  link.connectorLossDb = connectorLossDb;
  link.fibreIdA = "ELMMIL000" + std::to_string(k + 1);
  link.fibreIdB = "MILELM000" + std::to_string(k + 1);
  link.seed = 100 + static_cast<std::uint32_t>(k);
  return testsupport::buildLinkPair(link);
}

constexpr std::size_t fixedColumns = 7;
constexpr std::size_t closureColumns = 5;

std::string cell(const Row& row, std::size_t closure, std::size_t column) {
  return row.at(fixedColumns + closure * closureColumns + column);
}

TEST(SpliceReport, ThreeFibreCableGivesClosuresLossesAndVerdicts) {
  const testsupport::TempDir dir;
  std::filesystem::create_directory(dir / "A");
  std::filesystem::create_directory(dir / "B");
  std::vector<testsupport::LinkPair> pairs;
  for (std::size_t k = 0; k < std::size(cableFibres); ++k) {
    pairs.push_back(buildFibre(k));
    testsupport::writeBytes(dir.path() / "A" / cableFibres[k].fileA, pairs.back().a);
    testsupport::writeBytes(dir.path() / "B" / cableFibres[k].fileB, pairs.back().b);
  }
  const std::string report = (dir / "cable.csv").string();
  const auto run = testsupport::runProgram(
      TRACESIFT_EXE, {"--bidirectional", (dir / "A").string(), (dir / "B").string(), "--report",
                      report, "--max-reflectance", "0"});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::vector<Row> rows = csvRows(testsupport::readText(report));
  ASSERT_EQ(rows.size(), std::size(cableFibres) + 3);  // header, fibres, mean, worst
  // Launch connector, two splices, receive connector.
  ASSERT_EQ(rows[0].size(), fixedColumns + 4 * closureColumns);
  EXPECT_EQ(rows[0][0], "fibre");
  EXPECT_EQ(rows[0][fixedColumns + 2], "c1_loss_db");

  const std::vector<const char*> expectedTypes = {"connector", "splice", "splice", "connector"};
  for (std::size_t k = 0; k < std::size(cableFibres); ++k) {
    SCOPED_TRACE(k);
    const Row& row = rows[k + 1];
    const testsupport::LinkPair& pair = pairs[k];
    EXPECT_EQ(row[0], "ELMMIL000" + std::to_string(k + 1));
    EXPECT_EQ(std::filesystem::path(row[2]).filename(), cableFibres[k].fileB);
    const double spacingM = std::stod(row[3]) / pair.samples;
    bool fails = false;
    for (std::size_t c = 0; c < pair.joints.size(); ++c) {
      SCOPED_TRACE(c);
      const testsupport::LinkJoint& joint = pair.joints[c];
      EXPECT_NEAR(std::stod(cell(row, c, 0)), joint.sample * spacingM, 15.0);
      EXPECT_EQ(cell(row, c, 1), expectedTypes[c]);
      const double loss = std::stod(cell(row, c, 2));
      EXPECT_NEAR(loss, joint.lossDb, lossToleranceDb);
      const bool pass = loss <= (joint.reflective ? 0.5 : 0.1);
      EXPECT_EQ(cell(row, c, 4), pass ? "pass" : "fail");
      fails = fails || !pass;
    }
    EXPECT_EQ(row[5], fails ? "fail" : "pass");
  }
  // First splice: 0.05, 0.08 and 0.30 dB; the third fibre the worst and failing.
  const Row& mean = rows[4];
  const Row& worst = rows[5];
  EXPECT_EQ(mean[0], "mean");
  EXPECT_NEAR(std::stod(cell(mean, 1, 2)), (0.05 + 0.08 + 0.30) / 3.0, lossToleranceDb);
  EXPECT_EQ(cell(mean, 1, 4), "1");
  EXPECT_EQ(cell(mean, 2, 4), "1");  // second splice: 0.15 dB on the first fibre
  EXPECT_EQ(cell(mean, 0, 4), "0");
  EXPECT_EQ(worst[0], "worst");
  EXPECT_EQ(cell(worst, 1, 4), "ELMMIL0003");
  EXPECT_EQ(cell(worst, 2, 4), "ELMMIL0001");
  EXPECT_NEAR(std::stod(cell(worst, 1, 2)), 0.30, lossToleranceDb);

  // A report of ours is replaced; looser limits pass the first fibre.
  const auto again = testsupport::runProgram(
      TRACESIFT_EXE, {"--bidirectional", (dir / "A").string(), (dir / "B").string(), "--report",
                      report, "--max-reflectance", "0", "--max-splice-loss", "0.2"});
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(again.errors, "");
  const std::vector<Row> looser = csvRows(testsupport::readText(report));
  ASSERT_EQ(looser.size(), rows.size());
  EXPECT_EQ(looser[1][5], "pass");
  EXPECT_EQ(looser[3][5], "fail");
}

// A single pair's report, and the targets it refuses before reading anything:
// an input, another suffix, a file it did not write (left as it was).
TEST(SpliceReport, SinglePairAndRefusedTargets) {
  const testsupport::TempDir dir;
  const testsupport::LinkPair pair = buildFibre(0);
  const std::string a = (dir / "a.sor").string();
  const std::string b = (dir / "b.csv").string();  // any name reads as a trace
  testsupport::writeBytes(a, pair.a);
  testsupport::writeBytes(b, pair.b);
  const std::string foreign = (dir / "foreign.csv").string();
  testsupport::writeBytes(foreign, {'x', ',', 'y', '\n'});

  struct Refusal {
    std::string target;
    std::string reason;
  };
  const Refusal refusals[] = {
      {b, "that is an input file"},
      {(dir / "report.txt").string(), "give a name ending in .csv"},
      {foreign, "an existing file that tracesift did not write"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.target);
    const auto run = testsupport::runProgram(TRACESIFT_EXE,
                                             {"--bidirectional", a, b, "--report", r.target});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.output.empty());
    EXPECT_NE(run.errors.find(r.reason), std::string::npos) << run.errors;
  }
  EXPECT_EQ(testsupport::readBytes(b), pair.b);
  EXPECT_EQ(testsupport::readText(foreign), "x,y\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "report.txt"));

  const std::string report = (dir / "report.csv").string();
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", a, b, "--report", report});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_FALSE(run.output.empty());  // the link's line still goes to standard output
  const std::vector<Row> rows = csvRows(testsupport::readText(report));
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows[1][0], "ELMMIL0001");
  EXPECT_EQ(rows[1][5], "fail");  // its second splice loses 0.15 dB

  // Two fibres whose files carry one fibre id: paired and named by their files.
  std::filesystem::create_directory(dir / "A");
  std::filesystem::create_directory(dir / "B");
  for (const char* n : {"1", "2"}) {
    testsupport::writeBytes(dir.path() / "A" / (std::string("a") + n + ".sor"), pair.a);
    testsupport::writeBytes(dir.path() / "B" / (std::string("b") + n + ".sor"), pair.b);
  }
  const auto cable = testsupport::runProgram(
      TRACESIFT_EXE,
      {"--bidirectional", (dir / "A").string(), (dir / "B").string(), "--report", report});
  ASSERT_EQ(cable.status, 0) << cable.errors;
  EXPECT_EQ(cable.errors, "");
  const std::vector<Row> named = csvRows(testsupport::readText(report));
  ASSERT_EQ(named.size(), 5U);
  EXPECT_EQ(named[1][0], "a1");
  EXPECT_EQ(named[2][0], "a2");
}

// Hand-made links: events within the tolerance of each other are one closure;
// a fibre's second event in a closure gives way to the one losing more;
// values are judged as written, to 0.001 dB.
using testsupport::linkEvent;
using testsupport::linkOf;

TEST(SpliceReport, GroupsAndJudgesEvents) {
  using sift::EventType;
  const LinkResult first = linkOf({linkEvent(1000.0, EventType::reflective, 0.5, -40.0),
                                   linkEvent(2000.0, EventType::nonReflect, 0.1004),
                                   linkEvent(3000.0, EventType::nonReflect, std::nullopt)});
  const LinkResult second = linkOf({linkEvent(1008.0, EventType::reflective, 0.2, -39.9),
                                    linkEvent(2015.0, EventType::nonReflect, 0.1006),
                                    linkEvent(2020.0, EventType::nonReflect, 0.02)});
  const LinkResult* links[] = {&first, nullptr, &second};
  const sift::twoway::SpliceReport report =
      sift::twoway::buildSpliceReport(links, 20.0, sift::twoway::SpliceLimits{});
  ASSERT_EQ(report.closures.size(), 3U);
  ASSERT_EQ(report.fibres.size(), 3U);
  EXPECT_FALSE(report.fibres[1].analysed);

  const auto& a = report.fibres[0].cells;
  const auto& b = report.fibres[2].cells;
  EXPECT_EQ(a[0].verdict, Verdict::pass);  // at the limits: 0.5 dB, -40 dB
  EXPECT_EQ(b[0].verdict, Verdict::fail);  // reflects above -40 dB
  EXPECT_EQ(a[1].verdict, Verdict::pass);  // 0.1004 written as 0.100
  EXPECT_EQ(b[1].verdict, Verdict::fail);  // 0.1006 written as 0.101
  EXPECT_DOUBLE_EQ(b[1].distanceM, 2015.0);
  EXPECT_EQ(a[2].verdict, Verdict::unmeasured);
  EXPECT_EQ(b[2].verdict, Verdict::absent);
  EXPECT_EQ(report.fibres[0].verdict, Verdict::unmeasured);
  EXPECT_EQ(report.fibres[2].verdict, Verdict::fail);

  const sift::twoway::Closure& connectors = report.closures[0];
  EXPECT_TRUE(connectors.connector);
  EXPECT_DOUBLE_EQ(connectors.distanceM, 1004.0);
  EXPECT_EQ(connectors.failed, 1U);
  EXPECT_EQ(connectors.worstFibre, 0U);
  EXPECT_NEAR(*connectors.meanLossDb, 0.35, 1e-12);
  EXPECT_NEAR(*connectors.worstReflectanceDb, -39.9, 1e-12);
  EXPECT_FALSE(report.closures[1].connector);
  EXPECT_EQ(report.closures[2].events, 1U);

  // Measured where the second fibre has no event: at the closure's place,
  // judged as a splice; the closure's place and count stay its events'.
  std::vector<double> asked;
  const sift::twoway::MeasureAt measureAt = [&asked](std::size_t fibre,
                                                     std::span<const double> atM) {
    EXPECT_EQ(fibre, 2U);
    asked.assign(atM.begin(), atM.end());
    return std::vector<std::optional<double>>{0.2};
  };
  const sift::twoway::SpliceReport measured =
      sift::twoway::buildSpliceReport(links, 20.0, sift::twoway::SpliceLimits{}, measureAt);
  EXPECT_EQ(asked, std::vector<double>{3000.0});
  const sift::twoway::ClosureCell& filled = measured.fibres[2].cells[2];
  EXPECT_FALSE(filled.found);
  EXPECT_EQ(filled.verdict, Verdict::fail);
  EXPECT_DOUBLE_EQ(*filled.lossDb, 0.2);
  EXPECT_EQ(measured.closures[2].events, 1U);
  EXPECT_EQ(measured.closures[2].failed, 1U);
  EXPECT_DOUBLE_EQ(measured.closures[2].distanceM, 3000.0);
}

}  // namespace
