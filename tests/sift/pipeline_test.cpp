// One file's analysis as a record: every failure carried as a value with its
// status and its one line, the plain run's bytes as a view of the record, and
// one outcome whether the file comes as bytes, parsed or by its path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/sor/sor_file.h"
#include "sift/classic/report_text.h"
#include "sift/pipeline/analysis_result.h"
#include "tests/support/demo_trace.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace sift {
namespace {

// Every sample sits at the same level, so only the count decides whether a detector accepts the
// trace.
std::vector<std::uint8_t> flatTrace(std::size_t points) {
  testsupport::SyntheticSor synthetic;
  synthetic.points.assign(points, 10000);
  return buildSor(synthetic);
}

// Ten samples are stored but the declared count is 512001, one above the 512000 limit named in the
// expected message, so the refusal comes from the declared count.
std::vector<std::uint8_t> tooManyPoints() {
  testsupport::SyntheticSor synthetic;
  synthetic.points.assign(10, 1000);
  synthetic.pointCountStored = 512001;
  return buildSor(synthetic);
}

// Uses the file name t.sor, which begins every expected error line.
AnalysisResult analyseAs(Detector detector, const std::vector<std::uint8_t>& bytes) {
  AnalyseRequest request;
  request.detector = detector;
  return analyse("t.sor", bytes, request);
}

TEST(Pipeline, EveryFailureIsAValueWithItsStatusAndLine) {
  struct Case {
    const char* name;
    Detector detector;
    std::vector<std::uint8_t> bytes;
    Failure failure;
    int status;
    std::string error;
  };
  // Five bytes: the Map name, its terminator and one more byte, so the file ends inside the Map
  // header.
  const std::string noMap = "t.sor : file ends inside the Map header";
  const std::string points = "t.sor : more than 512000 data points (512001)";
  const std::vector<std::uint8_t> cutMap = {'M', 'a', 'p', 0, 200};
  // The size cases pin each detector's minimum: classic refuses 599 samples and accepts 600,
  // adaptive refuses 20 and accepts 599.
  const std::vector<Case> cases = {
      {"cut Map, classic", Detector::classic, cutMap, Failure::refused, 2, noMap},
      {"cut Map, adaptive", Detector::adaptive, cutMap, Failure::refused, 2, noMap},
      {"too many points, classic", Detector::classic, tooManyPoints(), Failure::tooManyPoints, 6,
       points},
      {"too many points, adaptive", Detector::adaptive, tooManyPoints(), Failure::tooManyPoints, 6,
       points},
      {"599 samples, classic", Detector::classic, flatTrace(599), Failure::tooShort, 1,
       "t.sor : trace too short for analysis (599 samples)"},
      {"20 samples, adaptive", Detector::adaptive, flatTrace(20), Failure::tooShort, 1,
       "t.sor : trace too short for analysis (20 samples)"},
      {"599 samples, adaptive", Detector::adaptive, flatTrace(599), Failure::none, 0, ""},
      {"600 samples, classic", Detector::classic, flatTrace(600), Failure::none, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnalysisResult result = analyseAs(c.detector, c.bytes);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.detector, c.detector);
    // Events exist exactly when nothing failed.
    EXPECT_EQ(result.events.empty(), c.failure != Failure::none);
    // Only a refused file has no trace; a short one keeps what was read.
    EXPECT_EQ(result.trace.has_value(),
              c.failure != Failure::refused && c.failure != Failure::tooManyPoints);

    // The plain run's outcome is derived from the record alone, with the same status.
    const runtime::RunOutcome plain = plainRunOutcome(result);
    EXPECT_EQ(plain.status, c.status);
    if (c.failure == Failure::none) {
      EXPECT_EQ(plain.output, result.diagnostics + reportText(result.events));
    } else if (c.failure == Failure::tooManyPoints) {
      EXPECT_EQ(plain.output, "");
      EXPECT_EQ(plain.errorOutput, c.error + '\n');
    } else {
      EXPECT_EQ(plain.output, c.error + '\n');
      EXPECT_EQ(plain.errorOutput, "");
    }
  }
}

// The same file as bytes, as a parsed file and by path, with one work object serving all three
// calls in turn; each detector must give the same output and levels every way.
TEST(Pipeline, BytesParsedFileAndPathGiveTheSameRecord) {
  const auto bytes = testsupport::demoSor();
  const testsupport::TempDir dir;
  const std::string path = (dir / "demo.sor").string();
  testsupport::writeBytes(path, bytes);
  for (const Detector detector : {Detector::classic, Detector::adaptive}) {
    SCOPED_TRACE(detectorName(detector));
    AnalyseRequest request;
    request.detector = detector;
    request.keepLevels = true;
    Analysis work;
    const AnalysisResult fromBytes = analyse(path, bytes, request, work);
    const AnalysisResult fromFile = analyse(path, formats::parseSor(bytes), request, work);
    const AnalysisResult fromPath = analyseFile(path, request, work);
    ASSERT_EQ(fromBytes.status, 0);
    ASSERT_FALSE(fromBytes.events.empty());
    // 16000 stored levels are kept only because keepLevels is set.
    EXPECT_EQ(fromBytes.levels.size(), 16000U);
    for (const AnalysisResult* other : {&fromFile, &fromPath}) {
      EXPECT_EQ(plainRunOutcome(*other).output, plainRunOutcome(fromBytes).output);
      EXPECT_EQ(other->levels, fromBytes.levels);
      // Instrument events are compared by count only.
      EXPECT_EQ(other->instrumentEvents.size(), fromBytes.instrumentEvents.size());
    }
  }
  Analysis work;
  // A default request on a missing path gives unreadable, status 2 and the cannot open file line.
  const AnalysisResult missing = analyseFile((dir / "none.sor").string(), {}, work);
  EXPECT_EQ(missing.failure, Failure::unreadable);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.error, (dir / "none.sor").string() + " : cannot open file");
}

// The opt-in outputs measure and show the levels as the file stores them,
// whichever detector runs: a noise floor 45 dB down stays 45 dB down, where
// the classic reader's own samples stop at 36 dB.
TEST(Pipeline, OptInLevelsAreTheStoredLevelsWhicheverDetectorRuns) {
  testsupport::TraceShape shape;
  // 45 dB down is below the 36 dB where the classic reader's own samples stop, so levels under -40
  // show the stored values were not clipped.
  shape.noiseFloorDb = -45.0;
  const auto bytes = testsupport::buildSyntheticSor(shape);
  AnalyseRequest request;
  request.keepLevels = true;
  std::vector<float> adaptiveLevels;
  // Adaptive runs first so its levels are saved before classic compares with them; the other order
  // would compare with an empty vector.
  for (const Detector detector : {Detector::adaptive, Detector::classic}) {
    SCOPED_TRACE(detectorName(detector));
    // The request is reused; only the detector changes between runs.
    request.detector = detector;
    const AnalysisResult r = analyse("t.sor", bytes, request);
    ASSERT_EQ(r.status, 0);
    ASSERT_FALSE(r.levels.empty());
    EXPECT_LT(*std::min_element(r.levels.begin(), r.levels.end()), -40.0F);
    ASSERT_TRUE(r.link.noiseFloorDb.has_value());
    EXPECT_LT(*r.link.noiseFloorDb, -40.0);
    if (detector == Detector::adaptive) {
      adaptiveLevels = r.levels;
    } else {
      EXPECT_EQ(r.levels, adaptiveLevels);
    }
  }
}

}  // namespace
}  // namespace sift
