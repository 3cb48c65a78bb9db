/*
 * Tests traceunpack in process through unpack::run and also as the built program. Each test writes
 * a PSin built from the OC3 fixture into its own temporary folder and names it through
 * TRACE_PSIN_PATH. The checks cover the whole standard output against a golden file, block sizes
 * following the PSin length, and the embedded copy and CRC. They also cover short traces padded to
 * the full block, refusals that exit with 2 and write nothing, header line formatting and the
 * argument echo.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "formats/bytes/byte_reader.h"
#include "formats/bytes/crc16.h"
#include "formats/sor/sor_format.h"
#include "tests/support/test_files.h"
#include "tests/support/oc3_fixture.h"
#include "unpack/trace_points.h"
#include "unpack/unpack.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedPsinPath;
using testsupport::TempDir;

// A falling trace with a reflection, as a 24-bit linear level per point.
std::uint32_t demoPoint(int i) {
  // Points 0 to 4 are 0. After that the level is 20 × i up to oc3FullScale, so point 10 is 200.
  // Point 8000 is forced to 1000.
  const int level = i < 5 ? 0 : 20 * i;
  return static_cast<std::uint32_t>(i == 8000 ? 1000 : std::min(level, formats::oc3FullScale));
}

// PSin in a temporary folder, named through TRACE_PSIN_PATH.
class UnpackRun : public testing::Test {
 protected:
  void writePsin(const std::vector<std::uint8_t>& bytes) {
    // Keeps the bytes so tests can compare them with what was embedded.
    psin = bytes;
    testsupport::writeBytes(psinPath, bytes);
  }
  runtime::RunOutcome run(const std::vector<std::string>& args) const { return unpack::run(args); }

  // Member order matters: dir exists before psinPath, and psinPath before scoped. Destruction runs
  // in reverse, so the variable is restored before the folder is removed.
  TempDir dir;
  fs::path psinPath = dir / "PSin";
  ScopedPsinPath scoped{psinPath};
  std::vector<std::uint8_t> psin;
};

TEST_F(UnpackRun, WholeStandardOutput) {
  auto header = unpacktest::typicalHeader();
  header.start_pt = 5;
  header.pgp_public1 = 0x01020304;
  writePsin(unpacktest::buildOc3(header, formats::oc3SampleCount, demoPoint));

  // The in-process run does not write the file. outcome.file carries its path and bytes and the
  // line printed when writing fails.
  const auto outcome = run({"traceunpack", "out.sor", "extra"});
  EXPECT_EQ(outcome.status, 1);
  ASSERT_TRUE(outcome.file.has_value());
  EXPECT_EQ(outcome.file->path, "out.sor");
  EXPECT_EQ(outcome.file->failureLine, "out.sor : cannot open file\n");
  // The two parts of the output together must match the golden file byte for byte.
  EXPECT_EQ(outcome.output + outcome.outputAfterWrite,
            testsupport::readText(testsupport::testDataPath("unpack_run_stdout.txt")));
}

TEST_F(UnpackRun, FileSizesFollowThePsinLength) {
  // 48111 bytes: the header and the whole 48000-byte trace area.
  writePsin(unpacktest::buildOc3(unpacktest::typicalHeader(), 16000, demoPoint));
  ASSERT_EQ(psin.size(), 48111U);
  const auto outcome = run({"traceunpack", "out.sor"});
  // 48111 + 9 for the OCParams name = 48120. 32060 + 48111 = 80171 bytes before the Cksum block,
  // and with its 8 bytes the total is 80179.
  for (const char* line : {"\nPSin length = 48111\n", "\nMBS8 48120\n", "\nBLOCKSIZE MBS9  8\n",
                           "\nBLOCKSIZE  80171\n", "\nBLOCKSIZE TOTAL 80179\n"}) {
    EXPECT_NE(outcome.output.find(line), std::string::npos) << line;
  }
  ASSERT_TRUE(outcome.file.has_value());
  const auto& bytes = outcome.file->bytes;
  ASSERT_EQ(bytes.size(), 80179U);
  EXPECT_TRUE(std::equal(psin.begin(), psin.end(), bytes.begin() + formats::embeddedOc3));
  // The checksum is in the last two bytes, 80177 and 80178. It covers the 80171 bytes before the
  // Cksum block.
  const auto checksum = formats::ByteReader(bytes).u16le(80177);
  EXPECT_EQ(outcome.outputAfterWrite, std::to_string(*checksum) + "\n");
  EXPECT_EQ(*checksum, formats::crc16(std::span(bytes).first(80171)));
}

TEST_F(UnpackRun, ShortTraceCountsItsPointsAndPadsTheBlock) {
  // A 1000-point file as the converter to OC3 writes it: 3111 bytes.
  auto header = unpacktest::typicalHeader();
  // 1000 points × 3 + 111 = 3111 bytes, so the file is 32068 + 3111 bytes.
  header.data_pts = 1000;
  header.start_pt = 10;
  writePsin(unpacktest::buildOc3(header, 1000, demoPoint));
  const auto outcome = run({"traceunpack", "out.sor"});
  ASSERT_TRUE(outcome.file.has_value());
  const formats::ByteReader sor(outcome.file->bytes);
  EXPECT_EQ(sor.size(), 32068 + 3111);
  // This is the FxdParams point count; the next two are the counts in the DataPts header.
  EXPECT_EQ(sor.u32le(181 + 34), 1000U);
  EXPECT_EQ(sor.u32le(351 + 8), 1000U);
  EXPECT_EQ(sor.u32le(351 + 14), 1000U);
  // missing is the value that a sample of magnitude 0 turns into.
  const auto missing = unpack::pointValue(0, unpack::referenceLevel(1, 136, 0).refLevelDb);
  const auto fromSample = [&](int k) { return sor.u16le(351 + 20 + 2 * k); };
  EXPECT_NE(fromSample(989), missing);
  // With start_pt 10, point k comes from sample k + 10. Point 989 uses sample 999, the last one,
  // and point 990 would need sample 1000.
  EXPECT_EQ(fromSample(990), missing) << "no sample 1000: magnitude 0";
  EXPECT_EQ(fromSample(15839), missing);
  // DataPts keeps its 15840 points, so OCParams stays at 32051, while Cksum moves with the
  // 3111-byte embedded file.
  EXPECT_EQ(sor.cstring(32051, 9), "OCParams");
  EXPECT_EQ(sor.cstring(32060 + 3111, 6), "Cksum");
}

// Unsigned fields print their bit pattern unsigned, so −1 gives 4294967295 and −2 gives
// 4294967294. rlc1 prints signed. Floats print with six significant digits.
TEST(HeaderLines, SignedAndUnsignedFields) {
  formats::Oc3Header header;
  header.range = -1;
  header.start_pt = -2;
  header.rlc1 = -1;  // a 0xFF byte, sign-extended
  header.resol = 0.123456789F;
  header.bs = -1e-7F;
  const std::string text = unpack::headerLines(header);
  for (const char* line : {"\nrange 4294967295\n", "\nstart_pt 4294967294\n", "\nrlc1 -1\n",
                           "\nresol 0.123457\n", "\nbs -1e-07\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 38);
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  // Byte count the PSin is cut to.
  int psinBytes;  // -1: no PSin
  std::string lastLine;
};

// gtest shows the case name instead of a byte dump.
void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

class UnpackRefusal : public UnpackRun, public testing::WithParamInterface<Refusal> {};

TEST_P(UnpackRefusal, ExitsTwoAndWritesNothing) {
  const Refusal& r = GetParam();
  if (r.psinBytes >= 0) {
    // A 10-point PSin is built and then cut to psinBytes. 111 bytes keeps just the header.
    writePsin(unpacktest::buildOc3(unpacktest::typicalHeader(), 10, demoPoint));
    psin.resize(static_cast<std::size_t>(r.psinBytes));
    testsupport::writeBytes(psinPath, psin);
  }
  std::string expectedLast = r.lastLine;
  // The placeholder stands for the temporary PSin path, which changes with every run.
  if (const auto at = expectedLast.find("<PSin>"); at != std::string::npos) {
    expectedLast.replace(at, 6, psinPath.string());
  }
  const auto outcome = run(r.args);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_FALSE(outcome.file.has_value());
  EXPECT_EQ(outcome.outputAfterWrite, "");
  // The output must be the argument echo followed by the refusal line, and nothing else.
  EXPECT_EQ(outcome.output, runtime::commandLineEcho(r.args) + expectedLast + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Unpack, UnpackRefusal,
    testing::Values(
        Refusal{"NoOutputPath", {"traceunpack"}, 111, "usage: traceunpack <output.sor>"},
        Refusal{"NoPsin", {"traceunpack", "out.sor"}, -1, "<PSin> : cannot open file"},
        Refusal{"EmptyPsin",
                {"traceunpack", "out.sor"},
                0,
                "<PSin> : 0 bytes, shorter than an OC3 header"},
        Refusal{"PsinShorterThanHeader",
                {"traceunpack", "out.sor"},
                110,
                "<PSin> : 110 bytes, shorter than an OC3 header"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(CommandLineEcho, EveryArgumentThenNull) {
  EXPECT_EQ(runtime::commandLineEcho(std::vector<std::string>{"traceunpack", "a b.sor"}),
            "argc=2\nargv[0]=\"traceunpack\"\nargv[1]=\"a b.sor\"\nargv[2]=NULL\n");
  // An empty argument list still prints argc and a NULL argv[0].
  EXPECT_EQ(runtime::commandLineEcho({}), "argc=0\nargv[0]=NULL\n");
}

// The built program, end to end.
class UnpackProgram : public UnpackRun {
 protected:
  testsupport::ProgramRun runProgram(const fs::path& output) const {
    // The program runs inside the temporary folder.
    return testsupport::runProgram(TRACEUNPACK_EXE, {output.string()}, dir.path());
  }
};

TEST_F(UnpackProgram, WritesTheFileAndPrintsItsChecksum) {
  writePsin(unpacktest::buildOc3(unpacktest::typicalHeader(), formats::oc3SampleCount, demoPoint));
  const fs::path output = dir / "out.sor";
  const auto result = runProgram(output);
  // As in the in-process run, a written file comes with status 1.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "");
  const auto bytes = testsupport::readBytes(output);
  ASSERT_EQ(bytes.size(), 32068 + psin.size());
  const auto checksum =
      *formats::ByteReader(bytes).u16le(static_cast<std::int64_t>(bytes.size()) - 2);
  EXPECT_TRUE(result.output.ends_with("\nPWR_endt 3\n" + std::to_string(checksum) + "\n"))
      << result.output;
}

TEST_F(UnpackProgram, UnwritableOutputIsReportedWithoutChecksum) {
  writePsin(unpacktest::buildOc3(unpacktest::typicalHeader(), formats::oc3SampleCount, demoPoint));
  const fs::path output = dir / "missing-folder" / "out.sor";
  const auto result = runProgram(output);
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.output.ends_with("\nPWR_endt 3\n" + output.string() + " : cannot open file\n"))
      << result.output;
  // The program does not create the missing folder.
  EXPECT_FALSE(fs::exists(output.parent_path()));
}

TEST_F(UnpackProgram, PsinIsNeverTheOutput) {
  writePsin(unpacktest::buildOc3(unpacktest::typicalHeader(), formats::oc3SampleCount, demoPoint));
  const auto before = testsupport::readBytes(psinPath);
  // The output path is the PSin path itself. It must be refused and the PSin left unchanged.
  const auto result = runProgram(psinPath);
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.output.ends_with(
      psinPath.string() + " : is PSin itself, the input; the SOR file needs another name\n"))
      << result.output;
  EXPECT_EQ(testsupport::readBytes(psinPath), before);
}

// No PSin is written in this test.
TEST_F(UnpackProgram, MissingPsinWritesNothing) {
  const fs::path output = dir / "out.sor";
  const auto result = runProgram(output);
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.output.ends_with(psinPath.string() + " : cannot open file\n"))
      << result.output;
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
