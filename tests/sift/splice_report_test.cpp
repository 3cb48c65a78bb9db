// The splice report against cables of known splice losses: the fibres' events
// grouped into closures, their two-way losses and verdicts in the CSV; the
// grouping and judging on hand-made links; the report's target refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// One CSV row by its header's column names.
using Row = std::map<std::string, std::string>;

std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  return fields;
}

// The table's rows after its header, each as its columns by name.
std::vector<Row> csvRows(const std::string& text, std::vector<std::string>* header = nullptr) {
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> names = csvFields(line);
  if (header != nullptr) *header = names;
  std::vector<Row> rows;
  while (std::getline(lines, line)) {
    const std::vector<std::string> fields = csvFields(line);
    EXPECT_EQ(fields.size(), names.size()) << line;
    Row row;
    for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i) row[names[i]] = fields[i];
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

// The columns of the long table, in order (the documented layout).
const std::vector<std::string> reportColumns = {
    "cable",         "fibre",          "wavelength_nm",        "row",
    "closure",       "type",           "distance_a_m",         "distance_b_m",
    "loss_a_db",     "loss_b_db",      "loss_db",              "reflectance_db",
    "length_m",      "orl_a_db",       "orl_b_db",             "attenuation_db_km",
    "loss_limit_db", "reflectance_limit_db", "attenuation_limit_db_km", "verdict",
    "bend",          "shorter_nm",     "shorter_loss_db",      "reason",
    "file_a",        "file_b"};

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
  std::vector<std::string> header;
  const std::vector<Row> rows = csvRows(testsupport::readText(report), &header);
  EXPECT_EQ(header, reportColumns);
  // Per fibre its link row, then launch connector, two splices, receive connector.
  constexpr std::size_t rowsPerFibre = 5;
  ASSERT_EQ(rows.size(), std::size(cableFibres) * rowsPerFibre);

  const std::vector<const char*> expectedTypes = {"connector", "splice", "splice", "connector"};
  for (std::size_t k = 0; k < std::size(cableFibres); ++k) {
    SCOPED_TRACE(k);
    const Row& link = rows[k * rowsPerFibre];
    const testsupport::LinkPair& pair = pairs[k];
    EXPECT_EQ(link.at("row"), "link");
    EXPECT_EQ(link.at("fibre"), "ELMMIL000" + std::to_string(k + 1));
    EXPECT_EQ(std::filesystem::path(link.at("file_b")).filename(), cableFibres[k].fileB);
    const double lengthM = std::stod(link.at("length_m"));
    const double spacingM = lengthM / pair.samples;
    EXPECT_FALSE(link.at("orl_a_db").empty());
    EXPECT_FALSE(link.at("attenuation_db_km").empty());
    bool fails = false;
    std::string failing;
    for (std::size_t c = 0; c < pair.joints.size(); ++c) {
      SCOPED_TRACE(c);
      const Row& event = rows[k * rowsPerFibre + 1 + c];
      const testsupport::LinkJoint& joint = pair.joints[c];
      EXPECT_EQ(event.at("row"), "event");
      EXPECT_EQ(event.at("fibre"), link.at("fibre"));
      EXPECT_EQ(event.at("closure"), std::to_string(c + 1));
      const double fromA = std::stod(event.at("distance_a_m"));
      EXPECT_NEAR(fromA, joint.sample * spacingM, 15.0);
      EXPECT_NEAR(std::stod(event.at("distance_b_m")), lengthM - fromA, 0.002);
      EXPECT_EQ(event.at("type"), expectedTypes[c]);
      const double loss = std::stod(event.at("loss_db"));
      EXPECT_NEAR(loss, joint.lossDb, lossToleranceDb);
      // The two-way loss is the mean of both directions' (as written).
      EXPECT_NEAR(loss, (std::stod(event.at("loss_a_db")) + std::stod(event.at("loss_b_db"))) / 2,
                  0.0011);
      EXPECT_EQ(event.at("loss_limit_db"), joint.reflective ? "0.500" : "0.100");
      EXPECT_EQ(event.at("reflectance_limit_db"), joint.reflective ? "0.000" : "");
      const bool pass = loss <= (joint.reflective ? 0.5 : 0.1);
      EXPECT_EQ(event.at("verdict"), pass ? "pass" : "fail");
      EXPECT_EQ(event.at("reason").starts_with("loss "), !pass) << event.at("reason");
      if (!pass) failing += (failing.empty() ? "fails at closure " : ", ") + std::to_string(c + 1);
      fails = fails || !pass;
    }
    EXPECT_EQ(link.at("verdict"), fails ? "fail" : "pass");
    EXPECT_EQ(link.at("reason"), failing);
  }

  // A report of ours is replaced; looser limits pass the first fibre.
  const auto again = testsupport::runProgram(
      TRACESIFT_EXE, {"--bidirectional", (dir / "A").string(), (dir / "B").string(), "--report",
                      report, "--max-reflectance", "0", "--max-splice-loss", "0.2"});
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(again.errors, "");
  const std::vector<Row> looser = csvRows(testsupport::readText(report));
  ASSERT_EQ(looser.size(), rows.size());
  EXPECT_EQ(looser[0].at("verdict"), "pass");
  EXPECT_EQ(looser[2 * rowsPerFibre].at("verdict"), "fail");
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
  ASSERT_EQ(rows.size(), 5U);  // the link and its four events
  EXPECT_EQ(rows[0].at("fibre"), "ELMMIL0001");
  EXPECT_EQ(rows[0].at("verdict"), "fail");  // its second splice loses 0.15 dB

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
  ASSERT_EQ(named.size(), 10U);
  EXPECT_EQ(named[0].at("fibre"), "a1");
  EXPECT_EQ(named[5].at("fibre"), "a2");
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
