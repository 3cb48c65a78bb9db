// The three programs together: OC3 -> traceunpack -> SOR -> tracepack gives
// back the first OC3 file byte for byte, whatever made it.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/support/demo_trace.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::runProgram;

// Same fixture pattern as elsewhere: psin is built from dir, so it must be declared after it, and
// PSin is redirected into the temporary directory.
struct RoundTrip : ::testing::Test {
  testsupport::TempDir dir;
  fs::path psin = dir / "PSin";
  testsupport::ScopedPsinPath psinPath{psin};

  // Unpacks PSin into a SOR file and packs that SOR back into PSin;
  // returns the PSin bytes it started from.
  std::vector<std::uint8_t> unpackAndPackAgain() {
    auto first = testsupport::readBytes(psin);
    const fs::path sor = dir / "made.sor";
    // traceunpack reads PSin and writes the named SOR. Both programs in this round trip are
    // expected to exit with status 1, while the first tracepack run on a SOR expects 0.
    const auto unpacked = runProgram(TRACEUNPACK_EXE, {sor.string()});
    EXPECT_EQ(unpacked.status, 1) << unpacked.output;
    EXPECT_EQ(unpacked.errors, "");
    // The SOR is exactly 32068 bytes longer than the OC3 it came from, whatever the point count.
    EXPECT_EQ(fs::file_size(sor), 32068 + first.size());
    // PSin is removed so that tracepack has to create it again; the comparison then sees only the
    // new output.
    fs::remove(psin);
    const auto packed = runProgram(TRACEPACK_EXE, {sor.string()});
    EXPECT_EQ(packed.status, 1) << packed.output;
    EXPECT_EQ(packed.errors, "");
    EXPECT_NE(packed.output.find("OCP File\n"), std::string::npos);
    return first;
  }
};

TEST_F(RoundTrip, ConvertedSorComesBackUnchanged) {
  const fs::path input = dir / "demo.sor";
  testsupport::writeBytes(input, testsupport::demoSor());
  const auto packed = runProgram(TRACEPACK_EXE, {input.string()});
  ASSERT_EQ(packed.status, 0);
  EXPECT_EQ(packed.errors, "");
  const auto first = unpackAndPackAgain();
  EXPECT_EQ(testsupport::readBytes(psin), first);
}

TEST_F(RoundTrip, HandMadeOc3OfAnyLengthComesBackUnchanged) {
  // Zero points means a header-only OC3 of 111 bytes.
  for (const std::size_t points : {0U, 1000U, 15840U, 20000U}) {
    SCOPED_TRACE(points);
    std::vector<std::uint8_t> oc3(111 + 3 * points);
    // Fills each byte with i*7+1, wrapped to a byte, so neighbouring bytes differ; byte 0 is then
    // set to 3, the file-format value.
    for (std::size_t i = 0; i < oc3.size(); ++i) oc3[i] = static_cast<std::uint8_t>(i * 7 + 1);
    oc3[0] = 3;
    testsupport::writeBytes(psin, oc3);
    const auto first = unpackAndPackAgain();
    EXPECT_EQ(testsupport::readBytes(psin), first);
  }
}

TEST_F(RoundTrip, EveryRealSampleSurvivesTheRoundTrip) {
  const auto samples = testsupport::sampleFiles();
  if (samples.empty()) GTEST_SKIP() << "no sample folder";
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.filename().string());
    // Clears the PSin left by the previous sample, so each sample is packed into a fresh file.
    fs::remove(psin);
    const auto packed = runProgram(TRACEPACK_EXE, {sample.string()});
    if (packed.status == 6) continue;  // more than 512000 points: nothing to round-trip
    ASSERT_EQ(packed.status, 0) << packed.output;
    EXPECT_EQ(packed.errors, "");
    const auto first = unpackAndPackAgain();
    EXPECT_EQ(testsupport::readBytes(psin), first);
  }
}

}  // namespace
