// Two-way analysis against synthetic fibres of known splice losses, measured
// from both ends: one direction sees a splice between fibres of different
// backscatter as a gain, the other as too much loss, and their mean is the
// splice's true loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>

#include "sift/classic/phases/analysis_state.h"
#include "sift/pipeline/analysis_result.h"
#include "sift/twoway/link_parts.h"
#include "sift/twoway/pairing.h"
#include "sift/twoway/twoway.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

using sift::twoway::LinkEvent;
using sift::twoway::LinkResult;

struct AnalysedPair {
  sift::AnalysisResult a;
  sift::AnalysisResult b;
};

AnalysedPair analysePair(const testsupport::LinkPair& pair, sift::Detector detector) {
  const testsupport::TempDir dir;
  testsupport::writeBytes(dir / "a.sor", pair.a);
  testsupport::writeBytes(dir / "b.sor", pair.b);
  sift::AnalyseRequest request;
  request.detector = detector;
  request.keepLevels = true;
  sift::Analysis work;
  AnalysedPair analysed;
  analysed.a = sift::analyseFile((dir / "a.sor").string(), request, work);
  analysed.b = sift::analyseFile((dir / "b.sor").string(), request, work);
  return analysed;
}

// Four fibres whose backscatter differs by up to half a dB: each splice shows
// a gain from one end; the last one's is too small for that end's detector
// (the files' 0.2 dB loss threshold), so only the fits measure it there.
testsupport::FibreLink cable(double noiseDb) {
  testsupport::FibreLink link;
  link.fibres = {{5000, 0.0, 0.0002},
                 {4000, 0.3, 0.00022},
                 {6000, -0.2, 0.0002},
                 {5000, -0.05, 0.00019}};
  link.spliceLossDb = {0.05, 0.15, 0.08};
  link.noiseDb = noiseDb;
  return link;
}

const LinkEvent* eventNear(const LinkResult& link, double atM, double toleranceM) {
  const LinkEvent* nearest = nullptr;
  for (const LinkEvent& e : link.events) {
    const double apart = std::abs(e.distanceM - atM);
    if (apart <= toleranceM && (!nearest || apart < std::abs(nearest->distanceM - atM)))
      nearest = &e;
  }
  return nearest;
}

struct Case {
  const char* name;
  double noiseDb;
  double lossToleranceDb;
};

// An n-sample line fit's end carries about 2 sigma / sqrt(n) of the noise;
// the losses come from fits of a few hundred samples on each side of each
// event, in both directions.
const Case cases[] = {
    {"noise-free", 0.0, 0.01},
    {"noisy", 0.03, 0.02},
};

TEST(TwoWayAnalysis, SpliceLossesComeBackFromBothDirections) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::LinkPair pair = testsupport::buildLinkPair(cable(c.noiseDb));
    const AnalysedPair analysed = analysePair(pair, sift::Detector::adaptive);
    ASSERT_EQ(analysed.a.status, 0) << analysed.a.error;
    ASSERT_EQ(analysed.b.status, 0) << analysed.b.error;
    const auto a = sift::twoway::viewOf(analysed.a);
    const auto b = sift::twoway::viewOf(analysed.b);
    const LinkResult link = sift::twoway::analyseLink(a, b);
    EXPECT_NEAR(link.lengthM, pair.samples * a.spacingM, 3.0 * a.pulseM);
    EXPECT_GE(link.anchors, 2U);
    for (const testsupport::LinkJoint& joint : pair.joints) {
      SCOPED_TRACE("joint at sample " + std::to_string(joint.sample));
      const LinkEvent* e = eventNear(link, joint.sample * a.spacingM, 2.0 * a.pulseM);
      ASSERT_NE(e, nullptr);
      // (A gain can look like the rise of a reflection; connectors reflect.)
      if (joint.reflective) {
        EXPECT_EQ(e->type, sift::EventType::reflective);
      }
      ASSERT_TRUE(e->lossADb && e->lossBDb && e->lossDb);
      EXPECT_NEAR(*e->lossDb, joint.lossDb, c.lossToleranceDb);
      // The mean of the one-way losses, each off by the backscatter step.
      EXPECT_NEAR(*e->lossDb, (*e->lossADb + *e->lossBDb) / 2.0, 1e-12);
      if (!joint.reflective) {
        EXPECT_GT(std::abs(*e->lossADb - *e->lossBDb), 0.25);
      }
    }
    ASSERT_TRUE(link.endToEndLossDb.has_value());
    // Every figure measured, the length where both fibre ends lie: nothing to warn of.
    EXPECT_TRUE(link.warnings.empty()) << link.warnings.front();
  }
}

// Losses measured at given places: a splice too small for either detector
// (between fibres of one backscatter) comes back at its place, plain fibre
// gives none, a place outside the link gets no value.
TEST(TwoWayAnalysis, LossesAtPlacesWithoutEvents) {
  testsupport::FibreLink quiet;
  quiet.fibres = {{5000, 0.0, 0.0002}, {4000, 0.0, 0.0002}, {6000, 0.3, 0.0002}};
  quiet.spliceLossDb = {0.03, 0.15};
  const testsupport::LinkPair pair = testsupport::buildLinkPair(quiet);
  const AnalysedPair analysed = analysePair(pair, sift::Detector::adaptive);
  const auto a = sift::twoway::viewOf(analysed.a);
  const auto b = sift::twoway::viewOf(analysed.b);
  const LinkResult link = sift::twoway::analyseLink(a, b);
  const double spliceM = pair.joints[1].sample * a.spacingM;
  ASSERT_EQ(eventNear(link, spliceM, 4.0 * a.pulseM), nullptr);
  const double plainFibreM = (pair.joints[1].sample + pair.joints[2].sample) / 2.0 * a.spacingM;
  const std::vector<double> places = {spliceM, plainFibreM, link.lengthM + 100.0};
  const auto losses = sift::twoway::lossesAt(a, b, places);
  ASSERT_EQ(losses.size(), places.size());
  ASSERT_TRUE(losses[0] && losses[1]);
  EXPECT_NEAR(*losses[0], 0.03, 0.01);
  EXPECT_NEAR(*losses[1], 0.0, 0.01);
  EXPECT_FALSE(losses[2].has_value());
}

// Echoes: reflections on one trace only, in pairs whose sums of distances lie
// 2.9 pulse lengths past the link's length, inside the step tolerance the
// length is fitted in. Averaged with the reel connectors they pulled the
// length 17 samples (1.7 pulse lengths) long; both fibre ends bound it, and
// the length the ends give, refined by the connectors, replaces it.
TEST(TwoWayAnalysis, FibreEndsBoundALengthPulledBySpuriousReflections) {
  for (const double noiseDb : {0.0, 0.03}) {
    SCOPED_TRACE(noiseDb);
    testsupport::FibreLink echoing = cable(noiseDb);
    const int length = echoing.launchReel + echoing.receiveReel + 20000;
    const int pastLength = 29;
    echoing.echoesA = {3000, 8000, 12000};
    for (const int at : echoing.echoesA) echoing.echoesB.push_back(length + pastLength - at);
    const testsupport::LinkPair pair = testsupport::buildLinkPair(echoing);
    ASSERT_EQ(pair.samples, length);
    const AnalysedPair analysed = analysePair(pair, sift::Detector::adaptive);
    const auto a = sift::twoway::viewOf(analysed.a);
    const auto b = sift::twoway::viewOf(analysed.b);
    const LinkResult link = sift::twoway::analyseLink(a, b);
    EXPECT_NEAR(link.lengthM, pair.samples * a.spacingM, 0.5 * a.pulseM);
    ASSERT_TRUE(link.rejectedLengthM.has_value());
    EXPECT_GT(*link.rejectedLengthM - pair.samples * a.spacingM, a.pulseM);
    ASSERT_FALSE(link.warnings.empty());
    EXPECT_NE(link.warnings.back().find("fibre ends' length"), std::string::npos)
        << link.warnings.back();
    // The connectors keep their losses.
    for (const testsupport::LinkJoint& joint : pair.joints) {
      if (!joint.reflective) continue;
      const LinkEvent* e = eventNear(link, joint.sample * a.spacingM, a.pulseM);
      ASSERT_NE(e, nullptr);
      ASSERT_TRUE(e->lossDb.has_value());
      EXPECT_NEAR(*e->lossDb, joint.lossDb, 0.02);
    }
  }
}

// The fit of the length from the events' places alone (10 m tolerance for
// reflections, 30 m for steps): a length farther than that from both fibre
// ends, when the ends agree, gives way to the ends' length; ends that
// disagree with each other, or a length near one of them, leave it.
TEST(TwoWayFrame, FibreEndsBoundTheFittedLength) {
  using sift::twoway::detail::Mark;
  const auto reflection = [](double atM) { return Mark{0, atM, true, false}; };
  const auto end = [](double atM) { return Mark{0, atM, true, true}; };
  struct FrameCase {
    const char* name;
    double endA;
    double endB;
    bool echoes;  // two pairs of echoes whose sums lie 29 m past 10 000 m
    double lengthM;
    std::optional<double> rejectedM;
  };
  const FrameCase frameCases[] = {
      {"echoes pull the mean; the connectors near the ends' length fix it", 10003, 9999, true,
       10000, 10014.5},
      {"no echo: the connectors' length", 10003, 9999, false, 10000, std::nullopt},
      {"ends that disagree with each other bound nothing", 10003, 10400, true, 10014.5,
       std::nullopt},
      {"a length near one end stays", 10020, 10025, true, 10014.5, std::nullopt},
  };
  const sift::twoway::detail::Tolerances tolerances{10.0, 30.0, 40.0};
  for (const FrameCase& c : frameCases) {
    SCOPED_TRACE(c.name);
    std::vector<Mark> marksA = {reflection(1000), reflection(9000)};
    std::vector<Mark> marksB = {reflection(1000), reflection(9000)};
    if (c.echoes) {
      marksA.insert(marksA.begin() + 1, {reflection(3000), reflection(6000)});
      marksB.insert(marksB.begin() + 1, {reflection(4029), reflection(7029)});
    }
    marksA.push_back(end(c.endA));
    marksB.push_back(end(c.endB));
    const auto frame = sift::twoway::detail::fitFrame(marksA, marksB, tolerances);
    EXPECT_NEAR(frame.lengthM, c.lengthM, 1e-9);
    EXPECT_EQ(frame.rejectedM.has_value(), c.rejectedM.has_value());
    if (frame.rejectedM && c.rejectedM) {
      EXPECT_NEAR(*frame.rejectedM, *c.rejectedM, 1e-9);
    }
  }
}

// A receive reel of 5 pulse lengths: after the far connector's reflection
// there is less fibre than the usual fits need (a 3-pulse zone, two guards,
// a 2-pulse fit), but enough for a fit of a pulse beside the detector's own
// zone; from B the connector lies just past the launch's zone. The connector
// is measured, and with it the end-to-end loss, as with a long reel.
TEST(TwoWayAnalysis, ReelConnectorsNextToTheEndsAreMeasured) {
  for (const int receiveReel : {1000, 50}) {
    SCOPED_TRACE(receiveReel);
    testsupport::FibreLink link = cable(0.0);
    link.receiveReel = receiveReel;
    const testsupport::LinkPair pair = testsupport::buildLinkPair(link);
    const AnalysedPair analysed = analysePair(pair, sift::Detector::adaptive);
    const auto a = sift::twoway::viewOf(analysed.a);
    const auto b = sift::twoway::viewOf(analysed.b);
    const LinkResult linkResult = sift::twoway::analyseLink(a, b);
    const testsupport::LinkJoint& far = pair.joints.back();
    const LinkEvent* e = eventNear(linkResult, far.sample * a.spacingM, a.pulseM);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->lossDb.has_value());
    EXPECT_NEAR(*e->lossDb, far.lossDb, 0.03);
    double total = 0.0;
    for (const testsupport::LinkJoint& joint : pair.joints) total += joint.lossDb;
    total += link.reelLossPerSample * (link.launchReel + link.receiveReel);
    for (const auto& fibre : link.fibres) total += fibre.lossPerSample * fibre.samples;
    ASSERT_TRUE(linkResult.endToEndLossDb.has_value());
    EXPECT_NEAR(*linkResult.endToEndLossDb, total, 0.05);
  }
}

// Merging hand-made event rows of a 10 km link measured with a 250 m pulse:
// a step A places in its launch's tail (680 m, zone to 1450 m) and one B
// places alone nearby are one event both found, placed midway; farther apart,
// or both from one side, they stay two.
TEST(TwoWayFrame, OneEventPlacedApartByBothDetectorsIsOneEvent) {
  using sift::EventRecord;
  using sift::EventType;
  const auto row = [](EventType type, double atM, std::optional<double> zoneEndM) {
    EventRecord e;
    e.type = type;
    e.distanceM = atM;
    e.zoneEndM = zoneEndM;
    return e;
  };
  struct MergeCase {
    const char* name;
    std::optional<double> secondFromA;  // a second step A found alone (A's frame)
    std::optional<double> stepFromB;    // the step B found alone (A's frame)
    std::vector<double> expectedM;      // the link's events between Start and End
  };
  const MergeCase mergeCases[] = {
      {"B's step 250 m past A's zone", std::nullopt, 1700, {1190}},
      {"B's step far past A's zone", std::nullopt, 3000, {680, 3000}},
      {"both steps from A", 1700, std::nullopt, {680, 1700}},
  };
  for (const MergeCase& c : mergeCases) {
    SCOPED_TRACE(c.name);
    std::vector<EventRecord> rowsA = {row(EventType::start, 0, 500),
                                      row(EventType::nonReflect, 680, 1450)};
    if (c.secondFromA) rowsA.push_back(row(EventType::nonReflect, *c.secondFromA, *c.secondFromA + 300));
    rowsA.push_back(row(EventType::end, 10000, std::nullopt));
    std::vector<EventRecord> rowsB = {row(EventType::start, 0, 500)};
    if (c.stepFromB) rowsB.push_back(row(EventType::nonReflect, 10000 - *c.stepFromB, 10300 - *c.stepFromB));
    rowsB.push_back(row(EventType::end, 10000, std::nullopt));
    sift::twoway::DirectionView a{{}, 5.0, 250.0, rowsA};
    sift::twoway::DirectionView b{{}, 5.0, 250.0, rowsB};
    const auto tolerances = sift::twoway::detail::tolerancesOf(a, b);
    sift::twoway::detail::Frame frame;
    frame.lengthM = 10000;
    const auto merged = sift::twoway::detail::mergeEvents(a, b, frame, tolerances);
    ASSERT_EQ(merged.size(), c.expectedM.size() + 2);
    for (std::size_t k = 0; k < c.expectedM.size(); ++k)
      EXPECT_NEAR(merged[k + 1].distanceM, c.expectedM[k], 1e-9);
    if (c.expectedM.size() == 1) {
      EXPECT_TRUE(merged[1].rowA && merged[1].rowB);
    }
    // Swapped, the same events mirrored.
    const auto swapped = sift::twoway::detail::mergeEvents(b, a, frame, tolerances);
    ASSERT_EQ(swapped.size(), merged.size());
    for (std::size_t k = 1; k + 1 < merged.size(); ++k)
      EXPECT_NEAR(swapped[merged.size() - 1 - k].distanceM, 10000 - merged[k].distanceM, 1e-9);
  }
}

TEST(TwoWayAnalysis, SwappingTheEndsMirrorsTheLink) {
  const testsupport::LinkPair pair = testsupport::buildLinkPair(cable(0.03));
  const AnalysedPair analysed = analysePair(pair, sift::Detector::adaptive);
  const auto a = sift::twoway::viewOf(analysed.a);
  const auto b = sift::twoway::viewOf(analysed.b);
  const LinkResult forward = sift::twoway::analyseLink(a, b);
  const LinkResult backward = sift::twoway::analyseLink(b, a);
  EXPECT_NEAR(forward.lengthM, backward.lengthM, 1e-9);
  ASSERT_EQ(forward.events.size(), backward.events.size());
  const std::size_t n = forward.events.size();
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const LinkEvent& f = forward.events[k];
    const LinkEvent& m = backward.events[n - 1 - k];
    EXPECT_NEAR(f.distanceM, backward.lengthM - m.distanceM, 1e-6);
    EXPECT_EQ(f.type, m.type);
    ASSERT_TRUE(f.lossDb && m.lossDb);
    EXPECT_NEAR(*f.lossDb, *m.lossDb, 1e-9);
    EXPECT_EQ(f.lossADb, m.lossBDb);
    EXPECT_EQ(f.lossBDb, m.lossADb);
  }
  ASSERT_TRUE(forward.endToEndLossDb && backward.endToEndLossDb);
  EXPECT_NEAR(*forward.endToEndLossDb, *backward.endToEndLossDb, 1e-6);
}

}  // namespace

namespace {

// The command line on a synthetic pair: one CSV line of four link fields and
// nine per event, and one JSON row whose events carry both one-way losses.
TEST(TwoWayCommandLine, ReportsTheLinkAsALineAndAsJson) {
  const testsupport::TempDir dir;
  const testsupport::LinkPair pair = testsupport::buildLinkPair(cable(0.0));
  const std::string a = (dir / "a.sor").string();
  const std::string b = (dir / "b.sor").string();
  testsupport::writeBytes(a, pair.a);
  testsupport::writeBytes(b, pair.b);

  const auto line = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", a, b});
  ASSERT_EQ(line.status, 0) << line.errors;
  EXPECT_EQ(line.errors, "");
  ASSERT_FALSE(line.output.empty());
  EXPECT_EQ(line.output.back(), '\n');
  const auto fields = std::count(line.output.begin(), line.output.end(), ',');
  constexpr std::ptrdiff_t linkFields = 4;
  constexpr std::ptrdiff_t eventFields = 9;
  EXPECT_EQ((fields - linkFields) % eventFields, 0) << line.output;
  // Start, two connectors, three splices, End.
  EXPECT_EQ((fields - linkFields) / eventFields, 7) << line.output;

  const auto rows = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", "--json", a, b});
  ASSERT_EQ(rows.status, 0) << rows.errors;
  EXPECT_EQ(rows.errors, "");
  const auto row = nlohmann::json::parse(rows.output);
  EXPECT_EQ(row["a"]["file"], a);
  EXPECT_EQ(row["b"]["file"], b);
  const auto& events = row["events"];
  ASSERT_EQ(events.size(), 7U);
  const auto& splice = events[2];  // the first splice, 0.05 dB, a gain from A
  EXPECT_NEAR(splice["loss_db"].get<double>(), 0.05, 0.01);
  EXPECT_LT(splice["loss_a_db"].get<double>(), 0.0);
  EXPECT_GT(splice["loss_b_db"].get<double>(), 0.0);
  const double spacing = row["length_m"].get<double>() / pair.samples;
  EXPECT_NEAR(splice["distance_m"].get<double>(), pair.joints[1].sample * spacing, 15.0);

  const auto missing = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", a, "no.sor"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output.rfind(a + ",no.sor,error,2,", 0), 0U) << missing.output;
  EXPECT_NE(missing.output.find("no.sor"), std::string::npos);
}

}  // namespace

namespace {

// Fibre identity from the file name: the first number (leading zeros aside)
// with what follows it.
TEST(TwoWayPairing, FilesOfOneFibrePairAcrossTheEnds) {
  using sift::twoway::fibreKeyOfName;
  EXPECT_EQ(fibreKeyOfName("ELMMIL0001_1550.sor"), fibreKeyOfName("dir/MILELM1_1550.SOR"));
  EXPECT_NE(fibreKeyOfName("ELMMIL0001_1550.sor"), fibreKeyOfName("MILELM0001_1310.sor"));
  EXPECT_NE(fibreKeyOfName("ELMMIL0001_1550.sor"), fibreKeyOfName("MILELM0010_1550.sor"));
  EXPECT_FALSE(fibreKeyOfName("trace.sor").has_value());

  using File = sift::twoway::FibreFile;
  const std::vector<File> a = {{"A/KAN150_1550.sor", "", 0, {}, {}, {}}, {"A/KAN151_1550.sor", "", 0, {}, {}, {}},
                               {"A/x.sor", "", 0, {}, {}, {}},          {"A/KAN7_1550.sor", "", 0, {}, {}, {}},
                               {"A/KAN007_1550.sor", "", 0, {}, {}, {}}};
  const std::vector<File> b = {{"B/LAN151_1550.sor", "", 0, {}, {}, {}}, {"B/LAN150_1550.sor", "", 0, {}, {}, {}},
                               {"B/LAN9_1550.sor", "", 0, {}, {}, {}}, {"B/LAN7_1550.sor", "", 0, {}, {}, {}}};
  const sift::twoway::FilePairs pairs = sift::twoway::pairByFibre(a, b);
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 1}, {1, 0}};
  EXPECT_EQ(pairs.pairs, expected);
  // No number, and two files of A claiming fibre 7, stay unpaired.
  EXPECT_EQ(pairs.unpairedA, (std::vector<std::size_t>{2, 3, 4}));
  EXPECT_EQ(pairs.unpairedB, (std::vector<std::size_t>{2, 3}));
}

// The header's fibre id comes before the file name: as written, then by its
// number (ids that name the direction too); the wavelength must agree; an id
// every file shares leaves the names to decide.
TEST(TwoWayPairing, HeaderFibreIdsPairBeforeFileNames) {
  using File = sift::twoway::FibreFile;
  const std::vector<File> a = {
      {"A/north_3.sor", "F12", 1550, {}, {}, {}},        // id as written, against the names
      {"A/north_12.sor", "ELMMIL0004", 1550, {}, {}, {}},  // the number in the id
      {"A/t5_1310.sor", "F5", 1310, {}, {}, {}},          // same id, each at its wavelength
      {"A/t5_1550.sor", "F5", 1550, {}, {}, {}},
      {"A/c21.sor", "fibre", 1550, {}, {}, {}},  // shared ids: by the names
      {"A/c22.sor", "fibre", 1550, {}, {}, {}},
      {"A/lone.sor", "F99", 1550, {}, {}, {}},
  };
  const std::vector<File> b = {
      {"B/c22.sor", "fibre", 1550, {}, {}, {}},        {"B/t5_1550.sor", "F5", 1550, {}, {}, {}},
      {"B/south_12.sor", "F12", 1550, {}, {}, {}},     {"B/south_3.sor", "MILELM4", 1550, {}, {}, {}},
      {"B/t5_1310.sor", "F5", 1310, {}, {}, {}},       {"B/c21.sor", "fibre", 1550, {}, {}, {}},
      {"B/other.sor", "F99", 1310, {}, {}, {}},
  };
  const sift::twoway::FilePairs pairs = sift::twoway::pairByFibre(a, b);
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {
      {0, 2}, {1, 3}, {2, 4}, {3, 1}, {4, 5}, {5, 0}};
  EXPECT_EQ(pairs.pairs, expected);
  EXPECT_EQ(pairs.unpairedA, (std::vector<std::size_t>{6}));
  EXPECT_EQ(pairs.unpairedB, (std::vector<std::size_t>{6}));
}

}  // namespace

namespace {

using sift::twoway::FibreFile;

FibreFile fibreFile(const char* path, const char* id, std::uint16_t nm, const char* origin = "",
                    const char* farEnd = "", const char* content = "") {
  return FibreFile{path, id, nm, origin, farEnd, content};
}

// What cannot be one fibre measured from both ends, and what can.
TEST(TwoWayPairing, RefusesFilesThatCannotBeOneFibre) {
  struct Case {
    const char* name;
    FibreFile a;
    FibreFile b;
    bool oneFolder;
    const char* refusal;  // a part of the reason; empty: they pair
  };
  const Case cases[] = {
      {"one path", fibreFile("x.sor", "F1", 1550), fibreFile("x.sor", "F1", 1550), false,
       "same file"},
      {"same bytes", fibreFile("x.sor", "", 0, "", "", "9:1"),
       fibreFile("y.sor", "", 0, "", "", "9:1"), false, "same file"},
      {"wavelengths", fibreFile("a.sor", "F1", 1310), fibreFile("b.sor", "F1", 1550), false,
       "wavelengths differ (1310 nm and 1550 nm)"},
      {"other fibre", fibreFile("a.sor", "ELMMIL0001", 1550),
       fibreFile("b.sor", "MILELM0005", 1550), false, "fibre ids differ"},
      {"other cable", fibreFile("a.sor", "ELMMIL0001", 1550), fibreFile("b.sor", "KANLAN1", 1550),
       false, "fibre ids differ"},
      {"same number, places not swapped", fibreFile("a.sor", "F1", 1550, "P", "Q"),
       fibreFile("b.sor", "G1", 1550, "P", "R"), false, "fibre ids differ"},
      {"letters swapped", fibreFile("a.sor", "ELMMIL0001", 1550),
       fibreFile("b.sor", "MILELM1", 1550), true, ""},
      {"locations swapped", fibreFile("a.sor", "F1", 1550, "P", "Q"),
       fibreFile("b.sor", "G1", 1550, "q", "p "), true, ""},
      {"one id as written", fibreFile("a.sor", "F1", 1550), fibreFile("b.sor", " f1 ", 1550),
       false, ""},
      {"one folder, one direction", fibreFile("a.sor", "F1", 1550, "P", "Q"),
       fibreFile("b.sor", "F1", 1550, "P", "Q"), true, "other end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = sift::twoway::pairRefusal(c.a, c.b, c.oneFolder);
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
  }
}

// One folder holding both ends' files (headers as the instruments wrote them:
// both ends name the same locations, the ids swap their letters): each fibre
// pairs once, never a file with itself, and another wavelength stays alone.
TEST(TwoWayPairing, OneFolderPairsFilesMeasuredTheOtherWay) {
  const std::vector<FibreFile> files = {
      fibreFile("d/ELMMIL0001_1550.sor", "ELMMIL0001", 1550, "ELM", "MIL", "1"),
      fibreFile("d/ELMMIL0001_1310.sor", "ELMMIL0001", 1310, "ELM", "MIL", "2"),
      fibreFile("d/KANLAN150_1550.sor", "KANLAN150", 1550, "LAN", "KAN", "3"),
      fibreFile("d/LANKAN150_1550.sor", "LANKAN150", 1550, "LAN", "KAN", "4"),
      fibreFile("d/MILELM0001_1550.sor", "MILELM0001", 1550, "ELM", "MIL", "5"),
  };
  const sift::twoway::FilePairs pairs = sift::twoway::pairInOneFolder(files);
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 4}, {2, 3}};
  EXPECT_EQ(pairs.pairs, expected);
  EXPECT_EQ(pairs.unpairedA, (std::vector<std::size_t>{1}));
  EXPECT_EQ(pairs.unpairedB, (std::vector<std::size_t>{1}));
  EXPECT_NE(sift::twoway::unpairedReason(files[1], files, true).find("wavelengths differ"),
            std::string::npos);
  // Ids that share only a number of the cable's name are other fibres: no
  // reason names them.
  const std::vector<FibreFile> cable = {fibreFile("a/F024.sor", "CABLE1-F024", 1550),
                                        fibreFile("b/F001.sor", "CABLE1-F001", 1550)};
  EXPECT_EQ(sift::twoway::unpairedReason(cable[0], cable, false), "");
}

struct CableFiles {
  testsupport::TempDir dir;
  std::string a;
  std::string b;
  std::string both;  // a folder holding both ends' files
};

// One fibre's files in folders A and B, an extra file of another fibre in A,
// and both ends' files together in a third folder.
void writeCable(CableFiles& files) {
  testsupport::FibreLink link = cable(0.0);
  link.fibreIdA = "ELMMIL0001";
  link.fibreIdB = "MILELM0001";
  const testsupport::LinkPair pair = testsupport::buildLinkPair(link);
  link.fibreIdA = "ELMMIL0002";
  const testsupport::LinkPair other = testsupport::buildLinkPair(link);
  for (const char* d : {"A", "B", "both"}) std::filesystem::create_directory(files.dir / d);
  files.a = (files.dir / "A").string();
  files.b = (files.dir / "B").string();
  files.both = (files.dir / "both").string();
  testsupport::writeBytes(files.dir / "A" / "f1.sor", pair.a);
  testsupport::writeBytes(files.dir / "A" / "f2.sor", other.a);
  testsupport::writeBytes(files.dir / "B" / "f1.sor", pair.b);
  testsupport::writeBytes(files.dir / "both" / "ELMMIL0001.sor", pair.a);
  testsupport::writeBytes(files.dir / "both" / "MILELM0001.sor", pair.b);
}

// Every refused, failed or unpaired pair is a line, a JSON row and a report
// row with its status and reason; the run ends with status 2.
TEST(TwoWayCommandLine, RefusedAndUnpairedFilesAreRows) {
  CableFiles files;
  writeCable(files);
  // Paths as a folder's listing gives them, with the system's separator.
  const std::string f1 = (std::filesystem::path(files.a) / "f1.sor").string();
  const std::string f2 = (std::filesystem::path(files.a) / "f2.sor").string();

  const auto self = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", f1, f1});
  EXPECT_EQ(self.status, 2);
  EXPECT_EQ(self.output, f1 + "," + f1 + ",refused,2,the same file given for both ends,\n");

  const std::string report = (files.dir / "cable.csv").string();
  const auto plain = testsupport::runProgram(
      TRACESIFT_EXE, {"--bidirectional", files.a, files.b, "--report", report});
  EXPECT_EQ(plain.status, 2);
  EXPECT_EQ(plain.errors, "");
  EXPECT_NE(plain.output.find(f2 + ",,unpaired,2,no file of the same fibre in " + files.b),
            std::string::npos)
      << plain.output;
  const std::string table = testsupport::readText(report);
  // The unpaired file is a link row of its own, named by its header's fibre
  // id as the paired fibres are: its verdict, reason and file.
  EXPECT_NE(table.find(",ELMMIL0002,"), std::string::npos) << table;
  EXPECT_NE(table.find(",unpaired,,,,no file of the same fibre in " + files.b + "," + f2 + ",\n"),
            std::string::npos)
      << table;

  const auto rows = testsupport::runProgram(TRACESIFT_EXE,
                                            {"--bidirectional", "--json", files.a, files.b});
  EXPECT_EQ(rows.status, 2);
  std::istringstream lines(rows.output);
  std::vector<nlohmann::json> parsed;
  for (std::string line; std::getline(lines, line);) parsed.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(parsed.size(), 2U);
  EXPECT_EQ(parsed[0]["status"], 0);
  EXPECT_TRUE(parsed[0]["error"].is_null());
  EXPECT_EQ(parsed[1]["schema"], parsed[0]["schema"]);
  EXPECT_EQ(parsed[1]["status"], 2);
  EXPECT_EQ(parsed[1]["file_a"], f2);
  EXPECT_TRUE(parsed[1]["file_b"].is_null());
  EXPECT_NE(parsed[1]["error"].get<std::string>().find("unpaired"), std::string::npos);

  // One folder given for both ends: the fibre once, A the earlier name.
  const auto both = testsupport::runProgram(TRACESIFT_EXE,
                                            {"--bidirectional", files.both, files.both});
  EXPECT_EQ(both.status, 0) << both.output;
  EXPECT_EQ(both.errors, "");
  EXPECT_EQ(std::count(both.output.begin(), both.output.end(), '\n'), 1);
  const std::filesystem::path bothFolder = files.both;
  EXPECT_EQ(both.output.rfind((bothFolder / "ELMMIL0001.sor").string() + "," +
                                  (bothFolder / "MILELM0001.sor").string() + ",",
                              0),
            0U);
}

}  // namespace
