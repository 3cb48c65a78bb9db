// Comparing a trace with a later measurement of it: the helper that writes
// later measurements with known changes, the comparison on synthetic traces
// (each change found at its place with its size, noise alone found clean),
// the refusals and warnings, and the command line's line, row and status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <filesystem>

#include "sift/compare/compare.h"
#include "sift/pipeline/analysis_result.h"
#include "tests/support/later_measurement.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

using sift::compare::ChangeKind;

testsupport::TraceShape baselineShape() {
  testsupport::TraceShape shape;
  shape.reflections = {{7000, 3.0, 0.3}};
  return shape;
}

std::vector<std::uint8_t> baselineSor() { return testsupport::buildSyntheticSor(baselineShape()); }

std::vector<std::uint8_t> laterSor(const std::vector<std::uint8_t>& ref,
                                   testsupport::LaterChanges changes) {
  changes.pulseSamples = 10;
  const auto levels = testsupport::sorLevels(ref);
  return *testsupport::withSorLevels(ref, testsupport::laterLevels(*levels, changes));
}

sift::compare::Comparison compareBytes(const std::vector<std::uint8_t>& ref,
                                       const std::vector<std::uint8_t>& now) {
  const sift::AnalyseRequest request{sift::Detector::adaptive, true};
  const sift::AnalysisResult a = sift::analyse("ref", ref, request);
  const sift::AnalysisResult b = sift::analyse("new", now, request);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  return sift::compare::compareTraces(sift::compare::sideOf(a, sift::compare::acquisitionOf(ref)),
                                      sift::compare::sideOf(b, sift::compare::acquisitionOf(now)),
                                      {});
}

TEST(LaterMeasurement, RampsALossOverThePulseAndBreaksIntoTheFloor) {
  std::vector<double> levels(2000);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = -5.0 - 0.001 * static_cast<double>(i);
  std::fill(levels.end() - 200, levels.end(), -30.0);  // the floor past the end
  testsupport::LaterChanges changes;
  changes.freshNoise = false;
  changes.pulseSamples = 10;
  changes.losses = {{500, 0.4}};
  changes.breakAt = 1500;
  const auto later = testsupport::laterLevels(levels, changes);
  EXPECT_DOUBLE_EQ(later[499], levels[499]);
  EXPECT_NEAR(later[505], levels[505] - 0.2, 1e-9);
  EXPECT_NEAR(later[520], levels[520] - 0.4, 1e-9);
  EXPECT_NEAR(later[1400], levels[1400] - 0.4, 1e-9);
  EXPECT_DOUBLE_EQ(later[1500], -30.0);
}

TEST(LaterMeasurement, FreshNoiseHasTheTracesOwnSize) {
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0.0, 0.05);
  std::vector<double> levels(4096);
  for (double& x : levels) x = -10.0 + gauss(random);
  const auto noise = testsupport::localNoiseDb(levels);
  double mean = 0.0;
  for (const double sigma : noise) mean += sigma / static_cast<double>(noise.size());
  EXPECT_NEAR(mean, 0.05, 0.005);
  // A quiet trace that ends in a floor 30 times noisier within one block:
  // the trace just before the end keeps its own noise.
  std::vector<double> ending = levels;
  std::normal_distribution<double> floorNoise(0.0, 1.5);
  for (std::size_t i = 1100; i < ending.size(); ++i) ending[i] = -40.0 + floorNoise(random);
  const auto beforeEnd = testsupport::localNoiseDb(ending);
  EXPECT_LT(beforeEnd[1090], 0.1);
  EXPECT_NEAR(beforeEnd[1400], 1.5, 0.3);
  testsupport::LaterChanges changes;
  const auto later = testsupport::laterLevels(levels, changes);
  double sum = 0.0;
  for (std::size_t i = 0; i < levels.size(); ++i) sum += (later[i] - levels[i]) * (later[i] - levels[i]);
  EXPECT_NEAR(std::sqrt(sum / static_cast<double>(levels.size())), 0.05, 0.01);
}

TEST(LaterMeasurement, WritesTheLevelsBackIntoACopyOfTheFile) {
  const auto ref = baselineSor();
  const auto levels = testsupport::sorLevels(ref);
  ASSERT_TRUE(levels);
  std::vector<double> lower = *levels;
  for (double& x : lower) x -= 1.0;
  const auto copy = testsupport::withSorLevels(ref, lower);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->size(), ref.size());
  EXPECT_NEAR(testsupport::sorLevels(*copy)->at(100), levels->at(100) - 1.0, 1e-9);
  EXPECT_FALSE(testsupport::withSorLevels(ref, std::vector<double>(3, 0.0)));
}

// A file whose points step by more than 0.001 dB (scale factor 1470 in some
// writers' files): a loss the helper writes is the loss the analysis reads.
TEST(LaterMeasurement, KeepsTheFilesScaleFactor) {
  auto ref = baselineSor();
  const std::string id = "DataPts";
  const auto block = std::find_end(ref.begin(), ref.end(), id.begin(), id.end()) - ref.begin();
  const auto factorAt = static_cast<std::size_t>(block) + id.size() + 1 + 4 + 2 + 4;
  ASSERT_EQ(ref[factorAt] | (ref[factorAt + 1] << 8), 1000);
  ref[factorAt] = 1470 & 0xFF;
  ref[factorAt + 1] = 1470 >> 8;
  EXPECT_NEAR(*testsupport::lowestSorLevel(ref), -65535 * 0.00147, 1e-9);
  std::vector<double> lower = *testsupport::sorLevels(ref);
  for (std::size_t i = 5000; i < lower.size(); ++i) lower[i] -= 0.5;
  const auto now = *testsupport::withSorLevels(ref, lower);
  const sift::AnalyseRequest request{sift::Detector::adaptive, true};
  const auto a = sift::analyse("ref", ref, request);
  const auto b = sift::analyse("new", now, request);
  ASSERT_GT(a.levels.size(), 6000U);
  EXPECT_NEAR(a.levels[6000] - b.levels[6000], 0.5, 0.002);
  EXPECT_NEAR(a.levels[4000] - b.levels[4000], 0.0, 0.002);
}

// Each known change is found at its place (NEW's frame) with its size.
TEST(CompareTraces, FindsEachKnownChangeAtItsPlace) {
  struct Case {
    const char* name;
    testsupport::LaterChanges changes;
    ChangeKind kind;
    double atM;
    std::optional<double> lossDb;
  };
  const auto ref = baselineSor();
  const double spacingM = sift::compare::sideOf(sift::analyse("ref", ref, {sift::Detector::adaptive, true}), {}).spacingM;
  testsupport::LaterChanges newLoss;
  newLoss.losses = {{2500, 0.3}};
  testsupport::LaterChanges grown;
  grown.losses = {{7000, 0.5}};
  testsupport::LaterChanges broken;
  broken.breakAt = 9000;
  const Case cases[] = {
      {"new loss below the detector's view", newLoss, ChangeKind::newEvent, 2500 * spacingM, 0.3},
      {"connector grown", grown, ChangeKind::lossChange, 7000 * spacingM, 0.5},
      {"break", broken, ChangeKind::fibreEndMoved, 9000 * spacingM, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = compareBytes(ref, laterSor(ref, c.changes));
    ASSERT_EQ(result.changes.size(), 1U) << sift::compare::kindName(result.changes.front().kind);
    const auto& found = result.changes.front();
    EXPECT_EQ(found.kind, c.kind);
    EXPECT_NEAR(found.distanceM, c.atM, sift::compare::placeToleranceM(spacingM, 10 * spacingM));
    if (c.lossDb) {
      EXPECT_NEAR(found.lossChangeDb.value_or(0.0), *c.lossDb, 0.1);
    }
    EXPECT_TRUE(found.landmark);
  }
}

// A fibre only some 30 pulse lengths long (2 us pulses, the reflection at
// 7 km taken for its end at that pulse): the
// difference's windows shrink to fit the stretch, so a step still has room
// on both sides and does not fill the stretch its noise is judged by; noise
// alone stays clean.
TEST(CompareTraces, FindsChangesOnAFibreFewPulsesLong) {
  testsupport::SyntheticSor longPulse;
  longPulse.pulsewidth = 2000;
  const auto ref = testsupport::buildSyntheticSor(baselineShape(), longPulse);
  const auto analysed = sift::analyse("ref", ref, {sift::Detector::adaptive, true});
  const double spacingM = sift::compare::sideOf(analysed, {}).spacingM;
  const double toleranceM = sift::compare::placeToleranceM(spacingM, sift::compare::sideOf(analysed, {}).pulseM);
  struct Case {
    int at;
    bool breaks;
  };
  for (const Case c : {Case{3000, false}, Case{5500, true}}) {
    SCOPED_TRACE(c.at);
    testsupport::LaterChanges changes;
    if (c.breaks) changes.breakAt = c.at;
    else changes.losses = {{c.at, 0.3}};
    const auto result = compareBytes(ref, laterSor(ref, changes));
    const auto found = std::find_if(result.changes.begin(), result.changes.end(), [&](const auto& ch) {
      return std::abs(ch.distanceM - c.at * spacingM) <= toleranceM &&
             (c.breaks ? ch.kind == ChangeKind::fibreEndMoved
                       : std::abs(ch.lossChangeDb.value_or(0.0) - 0.3) <= 0.1);
    });
    std::ostringstream seen;
    for (const auto& ch : result.changes) seen << ' ' << sift::compare::kindName(ch.kind) << '@' << ch.distanceM;
    EXPECT_NE(found, result.changes.end()) << seen.str();
  }
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    testsupport::LaterChanges noise;
    noise.seed = seed;
    EXPECT_TRUE(compareBytes(ref, laterSor(ref, noise)).changes.empty()) << "seed " << seed;
  }
}

// Two hand-made traces of one fibre, 1 m per sample: a slope with noise,
// NEW with a loss ramped in over the pulse from `rampAt` and, when
// `newEventAt` is set, an event there in NEW's table. The launch's zone
// reaches a pulse, the fibre ends a pulse before the last sample.
struct HandMade {
  std::vector<float> ref;
  std::vector<float> now;
  std::vector<sift::EventRecord> refEvents;
  std::vector<sift::EventRecord> newEvents;
  double pulseM = 0.0;

  [[nodiscard]] sift::compare::TraceSide side(bool later) const {
    sift::compare::TraceSide s;
    s.levels = later ? now : ref;
    s.spacingM = 1.0;
    s.pulseM = pulseM;
    s.pulseWidthNs = 1000.0;
    s.ior = 1.5;
    s.wavelengthNm = 1550.0;
    s.events = later ? newEvents : refEvents;
    return s;
  }
};

HandMade handMade(int count, int pulse, int rampAt, float lossDb, float noiseDb, std::uint32_t seed,
                  std::optional<double> newEventAt = std::nullopt) {
  HandMade h;
  h.pulseM = pulse;
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0.0F, noiseDb);
  for (int i = 0; i < count; ++i) {
    const float level = -5.0F - 0.0002F * static_cast<float>(i);
    const float loss = lossDb * std::clamp(static_cast<float>(i - rampAt) / static_cast<float>(pulse), 0.0F, 1.0F);
    h.ref.push_back(level + gauss(random));
    h.now.push_back(level - loss + gauss(random));
  }
  const auto event = [](int number, sift::EventType type, double atM) {
    sift::EventRecord e;
    e.number = number;
    e.type = type;
    e.distanceM = atM;
    return e;
  };
  sift::EventRecord start = event(1, sift::EventType::start, 0.0);
  start.zoneEndM = pulse;
  const double endM = count - pulse;
  h.refEvents = {start, event(2, sift::EventType::end, endM)};
  h.newEvents = {start};
  if (newEventAt) h.newEvents.push_back(event(2, sift::EventType::nonReflect, *newEventAt));
  h.newEvents.push_back(event(static_cast<int>(h.newEvents.size()) + 1, sift::EventType::end, endM));
  return h;
}

// A new loss that NEW's detector places three pulse lengths before its step
// (a small loss seen through a long pulse): the step is still measured in
// full and placed where it is.
TEST(CompareTraces, MeasuresANewEventsStepWhereverTheDetectorPutIt) {
  const HandMade h = handMade(12000, 100, 6000, 0.3F, 0.01F, 3, 6000 - 3 * 100);
  const auto result = sift::compare::compareTraces(h.side(false), h.side(true), {});
  ASSERT_EQ(result.changes.size(), 1U);
  EXPECT_EQ(result.changes[0].kind, ChangeKind::newEvent);
  EXPECT_NEAR(result.changes[0].lossChangeDb.value_or(0.0), 0.3, 0.03);
  EXPECT_NEAR(result.changes[0].distanceM, 6000, 1.5 * 100);
}

// A fibre only 8 pulse lengths long: a step raises most of the steps the
// stretch holds, and is still judged by the noise, not by itself; without
// the step, nothing.
TEST(CompareTraces, JudgesAStepThatFillsAShortStretchByTheNoise) {
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    for (const float lossDb : {0.3F, 0.0F}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", loss " << lossDb);
      const HandMade h = handMade(520, 60, 260, lossDb, 0.005F, seed);
      const auto result = sift::compare::compareTraces(h.side(false), h.side(true), {});
      if (lossDb == 0.0F) {
        EXPECT_TRUE(result.changes.empty());
        continue;
      }
      ASSERT_EQ(result.changes.size(), 1U);
      EXPECT_NEAR(result.changes[0].lossChangeDb.value_or(0.0), 0.3, 0.05);
      EXPECT_NEAR(result.changes[0].distanceM, 260, 1.5 * 60);
    }
  }
}

TEST(CompareTraces, FreshNoiseAloneIsNoChange) {
  const auto ref = baselineSor();
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    testsupport::LaterChanges noise;
    noise.seed = seed;
    const auto result = compareBytes(ref, laterSor(ref, noise));
    EXPECT_TRUE(result.changes.empty()) << "seed " << seed << ": "
                                        << sift::compare::kindName(result.changes.front().kind) << " at "
                                        << result.changes.front().distanceM;
  }
}

TEST(CompareTraces, RefusesOtherWavelengthsAndWarnsOfOtherSettings) {
  testsupport::SyntheticSor other;
  other.wavelength = 13100;
  other.pulsewidth = 200;
  const auto ref = baselineSor();
  const auto refused = compareBytes(ref, testsupport::buildSyntheticSor(baselineShape(), other));
  EXPECT_NE(refused.refusal.find("wavelength"), std::string::npos);
  other.wavelength = 15500;
  const auto warned = compareBytes(ref, testsupport::buildSyntheticSor(baselineShape(), other));
  EXPECT_TRUE(warned.refusal.empty());
  ASSERT_EQ(warned.warnings.size(), 1U);
  EXPECT_NE(warned.warnings[0].find("pulse widths differ"), std::string::npos);
}

// The command line: the line's fields, the JSON row and diff's statuses.
TEST(CompareCommandLine, PrintsTheChangesWithDiffsStatuses) {
  const testsupport::TempDir dir;
  const std::string ref = (dir / "ref.sor").string();
  const std::string same = (dir / "same.sor").string();
  const std::string later = (dir / "later.sor").string();
  const auto refBytes = baselineSor();
  testsupport::writeBytes(ref, refBytes);
  testsupport::writeBytes(same, refBytes);
  testsupport::LaterChanges changes;
  changes.losses = {{2500, 0.3}};
  testsupport::writeBytes(later, laterSor(refBytes, changes));

  const auto unchanged = testsupport::runProgram(TRACESIFT_EXE, {"--compare", ref, same});
  EXPECT_EQ(unchanged.status, 0) << unchanged.errors;
  EXPECT_EQ(unchanged.output, ref + "," + same + ",0,0,\n");

  const auto line = testsupport::runProgram(TRACESIFT_EXE, {"--compare", ref, later});
  EXPECT_EQ(line.status, 1) << line.errors;
  EXPECT_TRUE(line.output.starts_with(ref + "," + later + ",1,1,new_event,")) << line.output;
  EXPECT_EQ(std::count(line.output.begin(), line.output.end(), ','), 4 + 9);

  const auto json = testsupport::runProgram(TRACESIFT_EXE, {"--compare", "--json", ref, later});
  EXPECT_EQ(json.status, 1);
  const auto row = nlohmann::json::parse(json.output);
  ASSERT_EQ(row["changes"].size(), 1U);
  EXPECT_EQ(row["changes"][0]["kind"], "new_event");
  EXPECT_NEAR(row["changes"][0]["loss_change_db"].get<double>(), 0.3, 0.1);
  EXPECT_TRUE(row["changes"][0]["ref_loss_db"].is_null());
  // NEW's own detector sees the new loss too: its loss is positive.
  EXPECT_GT(row["changes"][0]["new_loss_db"].get<double>(), 0.2);
  EXPECT_TRUE(row["changes"][0]["null_reasons"].contains("ref_loss_db"));

  const auto stricter = testsupport::runProgram(TRACESIFT_EXE, {"--compare", "--min-loss-change", "0.5", ref, later});
  EXPECT_EQ(stricter.status, 0);

  const auto missing = testsupport::runProgram(TRACESIFT_EXE, {"--compare", "--json", ref, (dir / "no.sor").string()});
  EXPECT_EQ(missing.status, 2);
  const auto failed = nlohmann::json::parse(missing.output);
  EXPECT_EQ(failed["status"], 2);
  EXPECT_FALSE(failed["error"].is_null());
  EXPECT_NE(missing.errors.find("no.sor"), std::string::npos);
}

// Two folders: a row per fibre paired by the number in the file name, in
// the baselines' order, then the files left without a partner as rows of
// status 2; the status the worst of all.
TEST(CompareCommandLine, PairsTwoFoldersByFibre) {
  const testsupport::TempDir dir;
  std::filesystem::create_directories(dir / "ref");
  std::filesystem::create_directories(dir / "new");
  const auto refBytes = baselineSor();
  testsupport::LaterChanges changes;
  changes.losses = {{2500, 0.3}};
  for (const char* name : {"f_0001.sor", "f_0002.sor", "f_0003.sor"}) testsupport::writeBytes(dir / "ref" / name, refBytes);
  testsupport::writeBytes(dir / "new" / "F1.sor", laterSor(refBytes, changes));
  testsupport::writeBytes(dir / "new" / "F2.sor", refBytes);
  testsupport::writeBytes(dir / "new" / "F7.sor", refBytes);
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--compare", "--json", (dir / "ref").string(), (dir / "new").string()});
  EXPECT_EQ(run.status, 2);
  std::vector<nlohmann::json> rows;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 4U) << run.output;
  EXPECT_EQ(rows[0]["status"], 1);
  EXPECT_TRUE(rows[0]["new_file"].get<std::string>().ends_with("F1.sor"));
  EXPECT_EQ(rows[1]["status"], 0);
  EXPECT_TRUE(rows[2]["ref_file"].get<std::string>().ends_with("f_0003.sor"));
  EXPECT_EQ(rows[2]["status"], 2);
  EXPECT_TRUE(rows[3]["new_file"].get<std::string>().ends_with("F7.sor"));
  EXPECT_NE(run.errors.find("no file of the same fibre"), std::string::npos);
}

// --plot beside the line: the picture holds both traces, their difference
// and a marker per change; never written over an input.
TEST(CompareCommandLine, DrawsBothTracesTheDifferenceAndTheChanges) {
  const testsupport::TempDir dir;
  const std::string ref = (dir / "ref.sor").string();
  const std::string later = (dir / "later.sor").string();
  const auto refBytes = baselineSor();
  testsupport::writeBytes(ref, refBytes);
  testsupport::LaterChanges changes;
  changes.losses = {{2500, 0.3}};
  changes.breakAt = 9000;
  testsupport::writeBytes(later, laterSor(refBytes, changes));
  const std::string picture = (dir / "cmp.svg").string();
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--compare", "--plot", picture, ref, later});
  EXPECT_EQ(run.status, 1) << run.errors;
  const std::string svg = testsupport::readText(picture);
  ASSERT_TRUE(svg.ends_with("</svg>\n"));
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (auto at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<polyline"), 3U);  // REF, NEW, the difference
  EXPECT_EQ(count("stroke-dasharray"), 2U);  // the new loss and the break
  EXPECT_NE(svg.find("fibre_end_moved"), std::string::npos);
  const auto overInput = testsupport::runProgram(TRACESIFT_EXE, {"--compare", "--plot", later, ref, later});
  EXPECT_EQ(overInput.status, 2);
  EXPECT_EQ(testsupport::readBytes(later).size(), laterSor(refBytes, changes).size());
}

}  // namespace
