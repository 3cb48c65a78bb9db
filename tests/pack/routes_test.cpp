// Whole runs of tracepack: each route with its status, its exact standard
// output and the PSin it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/bytes/byte_reader.h"
#include "formats/bytes/byte_writer.h"
#include "formats/oc3/oc3_format.h"
#include "runtime/run_outcome.h"
#include "formats/sor/sor_format.h"
#include "pack/pack.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;
using testsupport::writeBytes;

// Replaces every occurrence of `from` in `text`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // Each search restarts just past the inserted text, so a `to` that itself contains `from` is not
  // matched again and the loop cannot keep growing the string.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Each test gets its own temporary folder and a PSin path inside it, which ScopedPsinPath puts in
// place for the test's lifetime, so no run touches a PSin shared with another test.
class PackRun : public testing::Test {
 protected:
  // Writes `bytes` as the input file and runs tracepack on it.
  runtime::RunOutcome runOn(const std::vector<std::uint8_t>& bytes,
                            const std::string& name = "input.sor") {
    // The path is kept in input_ because expected() and the refusal checks put the same path into
    // the lines they compare.
    input_ = dir_ / name;
    writeBytes(input_, bytes);
    return runWith({"tracepack", input_.string()});
  }
  runtime::RunOutcome runWith(const std::vector<std::string>& args) {
    // The run's result carries the file meant for PSin in outcome.file, with its path and bytes,
    // so the tests check it there.
    return pack::run(std::span<const std::string>(args));
  }
  // The header of the OC3 file the run wrote, which must hold `points` points
  // after it; nullopt, with a failure, when it does not.
  static std::optional<formats::Oc3Header> writtenHeader(const runtime::RunOutcome& outcome,
                                                         std::size_t points) {
    if (!outcome.file) {
      ADD_FAILURE() << "nothing written";
      return std::nullopt;
    }
    const auto& bytes = outcome.file->bytes;
    // An OC3 file is a 111-byte header followed by 3 bytes per point, so 4 points give 111 + 12 =
    // 123 bytes; checking the size first also keeps the fixed 111-byte span below from reaching
    // past a shorter file.
    if (bytes.size() != 111U + 3U * points) {
      ADD_FAILURE() << "an OC3 file of " << bytes.size() << " bytes";
      return std::nullopt;
    }
    return formats::decodeOc3Header(std::span<const std::uint8_t, 111>(bytes.data(), 111));
  }
  // The expected output file with the run's paths filled in.
  std::string expected(const std::string& name) const {
    // Expected files hold @INPUT@ and @PSIN@ in place of the temporary paths, which differ on
    // every run.
    std::string text = testsupport::readText(testsupport::testDataPath(name));
    text = replaceAll(text, "@INPUT@", input_.string());
    return replaceAll(text, "@PSIN@", psin_.string());
  }

  // Members are built in declaration order: psin_ needs dir_ already made and scopedPsin_ needs
  // psin_, so these three lines must keep this order.
  testsupport::TempDir dir_;
  fs::path psin_ = dir_ / "PSin";
  testsupport::ScopedPsinPath scopedPsin_{psin_};
  fs::path input_;
};

// A version 2.00 file with every field chosen so that its output shows the
// conversions: 1.4682 group index, 80 dB backscatter, thresholds 0.2, -65, 3.
testsupport::SyntheticSor exfoSor() {
  testsupport::SyntheticSor s;
  s.supplier = "Exfo";
  s.units = "mt";
  s.wavelength = 15500;
  s.acquisitionOffset = -5;
  s.acquisitionDistance = 7;
  s.pulsewidth = 100;
  s.dataSpacing = 2500000;
  s.groupIndex = 146820;
  s.backscatter = 800;
  s.averages = 1000;
  s.avgTime = 30;
  s.acquisitionRange = 2000000;
  s.rangeDistance = 40;
  s.frontPanelOffset = 12345;
  s.noiseFloor200 = 1234;
  // Each threshold reads as its stored value over 1000, so 200 gives 0.2 and 3000 gives 3, while
  // the reflection threshold also turns negative, 65000 giving -65.
  s.lossThreshold = 200;
  s.reflThreshold = 65000;
  s.endThreshold = 3000;
  s.points = {2500, 3500, 2500, 42500};
  return s;
}

TEST_F(PackRun, Version200SorIsReportedAndConverted) {
  const auto outcome = runOn(testsupport::buildSor(exfoSor()));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, expected("pack_sor200.txt"));
  const auto h = writtenHeader(outcome, 4);
  ASSERT_TRUE(h);
  // The file is meant for the PSin path the fixture set, not for a place beside the input.
  EXPECT_EQ(outcome.file->path, psin_.string());
  const auto& bytes = outcome.file->bytes;
  EXPECT_EQ(h->data_pts, 4U);
  EXPECT_EQ(h->wavelength, 15500);
  EXPECT_EQ(h->range, 40);
  EXPECT_EQ(h->start_pt, 49);
  EXPECT_EQ(h->max_db, 36);
  // Point i starts at 111 + 3 * i, so +3 is the second point and +9 the fourth, whose stored raw
  // values were 3500 and 42500.
  EXPECT_EQ(formats::readOc3Point(bytes.data() + 111 + 3), 6188485U);
  EXPECT_EQ(formats::readOc3Point(bytes.data() + 111 + 9), 16769023U);
}

TEST_F(PackRun, NetTest1995SorIsReadInTheOldLayout) {
  testsupport::SyntheticSor s = exfoSor();
  s.supplier = "GNN";
  s.mapHeader200 = false;
  s.oldLayout = true;
  s.units = "ft";
  s.wavelength = 13100;
  s.noiseFloor1995 = 24000;
  s.points = {3000, 2500, 2600};
  const auto outcome = runOn(testsupport::buildSor(s));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, expected("pack_sor1995_gnn.txt"));
  const auto h = writtenHeader(outcome, 3);
  ASSERT_TRUE(h);
  // The "ft" units of this file show up as unit_meas 2 in the OC3 header.
  EXPECT_EQ(h->unit_meas, 2);
  EXPECT_EQ(h->wavelength, 1310);  // divided once, when read
  EXPECT_EQ(h->max_db, 24);
  EXPECT_EQ(h->start_pt, 0);  // the old layout has no front panel offset
}

TEST_F(PackRun, Noyes200HeaderFileIsWalkedAs200AndReadAs1995) {
  testsupport::SyntheticSor s = exfoSor();
  s.supplier = "Noyes";
  // The Map keeps its 2.00 header, with the "Map" id, while the Noyes tag brings the 1995 field
  // layout.
  s.mapHeader200 = true;
  s.oldLayout = true;
  // 300000 becomes 300 whole dB once read, more than the single byte that max_db keeps.
  s.noiseFloor1995 = 300000;
  s.points = {100, 1100};
  const auto outcome = runOn(testsupport::buildSor(s));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, expected("pack_sor200_noyes.txt"));
  const auto h = writtenHeader(outcome, 2);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->max_db, 44);  // low byte of 300
}

TEST_F(PackRun, Oc3InputIsCopiedWhole) {
  // The first byte 3 is what marks an OC3 input; the rest is not checked, since six bytes, far
  // short of a 111-byte header, are copied as they are.
  const std::vector<std::uint8_t> oc3 = {3, 0xFF, 0, 7, 0x83, 3};
  // PSin already holds other bytes; the file meant for it must still be exactly the input, not
  // merged with them.
  writeBytes(psin_, {9, 9});
  const auto outcome = runOn(oc3, "trace.oc3");
  EXPECT_EQ(outcome.status, 4);
  EXPECT_EQ(outcome.output, expected("pack_oc3.txt"));
  ASSERT_TRUE(outcome.file);
  EXPECT_EQ(outcome.file->path, psin_.string());
  EXPECT_EQ(outcome.file->bytes, oc3);
  // failureLine is the line the run gives for a PSin that cannot be written, and it names the PSin
  // path.
  EXPECT_EQ(outcome.file->failureLine, psin_.string() + " : cannot write file\n");
}

TEST_F(PackRun, Oc3InputThatIsPsinItselfIsLeftAsItIs) {
  // Here the input path is PSin itself: nothing is to be written, as copying would write the file
  // onto itself, yet the status is still 4 as for any OC3 input.
  writeBytes(psin_, {3, 1, 2});
  const auto outcome = runWith({"tracepack", psin_.string()});
  EXPECT_EQ(outcome.status, 4);
  EXPECT_FALSE(outcome.file);
  EXPECT_TRUE(outcome.output.ends_with(" is the input OC3 file\n"));
}

// A file laid out as traceunpack writes it: "OCParams" listed at offset 90,
// its size at 101 and the OC3 file at 32060.
std::vector<std::uint8_t> unpackedSor(const std::vector<std::uint8_t>& oc3,
                                      std::optional<std::int32_t> blockSize = std::nullopt) {
  // Zero bytes up to formats::embeddedOc3 place the OC3 bytes exactly where the reader looks for
  // them, and the leading "M" of "Map" keeps the file off the OC3 route.
  std::vector<std::uint8_t> file(static_cast<std::size_t>(formats::embeddedOc3), 0);
  const std::string map = "Map";
  std::copy(map.begin(), map.end(), file.begin());
  const std::string entry = "OCParams";
  // The entry is "OCParams" with its NUL (9 bytes) and then a 2-byte revision, so its 4-byte size
  // lands at 90 + 9 + 2 = 101.
  std::copy(entry.begin(), entry.end(), file.begin() + 90);
  // The block size counts the 9-byte id along with the OC3 file: a 161-byte OC3 gives 170, a size
  // of 9 leaves an empty OC3, and 8 is below the id and is refused.
  const std::int32_t size = blockSize.value_or(static_cast<std::int32_t>(9 + oc3.size()));
  // Written little-endian, low byte first.
  for (int i = 0; i < 4; ++i) file[101 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  file.insert(file.end(), oc3.begin(), oc3.end());
  // A Cksum block follows, so only the stored size, not the file end, can bound the OC3 copy.
  const std::vector<std::uint8_t> cksum = {'C', 'k', 's', 'u', 'm', 0, 0x12, 0x34};
  file.insert(file.end(), cksum.begin(), cksum.end());
  return file;
}

TEST_F(PackRun, UnpackedSorGivesBackItsEmbeddedOc3) {
  std::vector<std::uint8_t> oc3(111 + 3 * 50);
  // i * 7 wraps modulo 256, giving each byte a known value; byte 0 is then set to 3, the OC3
  // marker.
  for (std::size_t i = 0; i < oc3.size(); ++i) oc3[i] = static_cast<std::uint8_t>(i * 7);
  oc3[0] = 3;
  const auto outcome = runOn(unpackedSor(oc3));
  // An embedded OC3 file gives status 1, apart from the 0 of a converted SOR and the 4 of a copied
  // OC3.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.output, expected("pack_ocp.txt"));
  ASSERT_TRUE(outcome.file);
  EXPECT_EQ(outcome.file->bytes, oc3);
}

TEST_F(PackRun, UnpackedSorWithAnEmptyOcParamsGivesAnEmptyPsin) {
  const auto outcome = runOn(unpackedSor({}, 9));
  EXPECT_EQ(outcome.status, 1);
  ASSERT_TRUE(outcome.file);
  EXPECT_TRUE(outcome.file->bytes.empty());
}

TEST_F(PackRun, EchoShowsEveryArgumentAndUsesOnlyTheFirst) {
  testsupport::SyntheticSor s = exfoSor();
  input_ = dir_ / "in.sor";
  writeBytes(input_, testsupport::buildSor(s));
  // Extra arguments are only echoed; the conversion still succeeds on the first one.
  const auto outcome = runWith({"tracepack", input_.string(), "second", "third"});
  EXPECT_EQ(outcome.status, 0);
  // The echo shows argc, each argument, a NULL for argv[argc], then the file's first byte as a
  // number: 77 is the "M" of "Map", so the file is not OC3.
  EXPECT_TRUE(outcome.output.starts_with("argc=4\nargv[0]=\"tracepack\"\nargv[1]=\"" +
                                         input_.string() +
                                         "\"\nargv[2]=\"second\"\nargv[3]=\"third\"\n"
                                         "argv[4]=NULL\n77\nNot an OC3 file, must be a SOR file\n"))
      << outcome.output;
}

TEST_F(PackRun, HighMarkerByteIsNegativeAndNotOc3) {
  // Byte 0x83 is printed as -125, so the first byte is shown as a signed char, and it is not taken
  // for the OC3 marker 3.
  std::vector<std::uint8_t> bytes(20, 0);
  bytes[0] = 0x83;
  const auto outcome = runOn(bytes);
  EXPECT_NE(outcome.output.find("argv[2]=NULL\n-125\nNot an OC3 file, must be a SOR file\n"),
            std::string::npos)
      << outcome.output;
}

TEST_F(PackRun, PointLimit) {
  testsupport::SyntheticSor s = exfoSor();
  // 512000 points is the largest count converted, giving a file of 111 + 3 * 512000 = 1536111
  // bytes.
  s.points.assign(512000, 2500);
  s.points[1] = 3500;
  auto outcome = runOn(testsupport::buildSor(s));
  EXPECT_EQ(outcome.status, 0);
  ASSERT_TRUE(outcome.file);
  EXPECT_EQ(outcome.file->bytes.size(), 111U + 3U * 512000U);

  // One more point, 512001, is refused with status 6 and no file; the numPts line is printed
  // first, and the refusal goes to the error output.
  s.points.push_back(2500);
  outcome = runOn(testsupport::buildSor(s));
  EXPECT_EQ(outcome.status, 6);
  EXPECT_FALSE(outcome.file);
  EXPECT_TRUE(outcome.output.ends_with("\nnumPts 512001\n")) << outcome.output.substr(0, 200);
  EXPECT_EQ(outcome.errorOutput, input_.string() + " : more than 512000 data points (512001)\n");
}

struct Refusal {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::string lastLine;  // after "<input> : "
};

std::vector<Refusal> refusals() {
  const auto sor = testsupport::buildSor(exfoSor());
  // cut(n) keeps the first n bytes of the valid file, so each case below ends at a chosen place.
  const auto cut = [&sor](std::size_t size) {
    return std::vector<std::uint8_t>(sor.begin(), sor.begin() + static_cast<long>(size));
  };
  auto negative = exfoSor();
  negative.pointCountStored = -4;
  auto noNul = sor;
  // The 2.00 Map header is "Map" with its NUL (4 bytes), revision (2), size (4) and count (2), so
  // entry 1's id starts at 12; 48 "A"s leave it no NUL within the 34 bytes the message names.
  std::fill(noNul.begin() + 12, noNul.begin() + 60, 'A');
  std::vector<std::uint8_t> oc3(200, 3);
  auto shortOcp = unpackedSor(oc3);
  // The file now ends one byte short of the 200-byte OC3 and the Cksum block is gone, so the
  // stored size reaches past the end.
  shortOcp.resize(static_cast<std::size_t>(formats::embeddedOc3) + 199);
  // OcpSizeMissing is five bytes whose "OCP" tag starts at offset 1, and the file ends before any
  // block size can be read.
  return {
      {"Empty", {}, "empty file"},
      {"MapHeaderCut", cut(9), "file ends inside the Map header"},
      {"MapEntriesCut", cut(40), "Map entry 2 runs beyond the end of the file"},
      {"BlockIdWithoutNul", noNul,
       "Map entry 1 has no block id ending within 34 bytes or lies beyond the file end"},
      {"FxdParamsCut", cut(200), "file ends inside the FxdParams block"},
      {"PointsCut", cut(sor.size() - 1), "DataPts holds 4 points but the file ends before them"},
      {"NegativePointCount", testsupport::buildSor(negative), "negative number of data points"},
      {"OcpSizeBelowItsId", unpackedSor(oc3, 8), "embedded OC3 file incomplete"},
      {"OcpOc3CutShort", shortOcp, "embedded OC3 file incomplete"},
      {"OcpSizeMissing", {'x', 'O', 'C', 'P', 0}, "file ends inside the Map block"},
  };
}

TEST_F(PackRun, RefusedInputsNameTheFileAndWriteNothing) {
  // Earlier report lines may come before the refusal, so only the last line is matched.
  for (const Refusal& r : refusals()) {
    SCOPED_TRACE(r.name);
    const auto outcome = runOn(r.bytes);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_FALSE(outcome.file);
    std::string lastLine = "\n";
    lastLine.append(input_.string()).append(" : ").append(r.lastLine).append("\n");
    EXPECT_TRUE(outcome.output.ends_with(lastLine)) << outcome.output;
  }
}

TEST_F(PackRun, RefusalKeepsTheLinesPrintedBefore) {
  auto sor = testsupport::buildSor(exfoSor());
  sor.resize(200);  // inside FxdParams, after the Map
  const auto outcome = runOn(sor);
  // The whole output is compared, so the Map lines printed before the cut must stay ahead of the
  // refusal line.
  EXPECT_EQ(outcome.output, expected("pack_fxd_cut.txt"));
}

TEST_F(PackRun, MissingOrUnreadableInput) {
  // With no file argument, only the echo and the usage line are printed, and the status is 2, as
  // for a refused file.
  auto outcome = runWith({"tracepack"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_FALSE(outcome.file);
  EXPECT_EQ(outcome.output,
            "argc=1\nargv[0]=\"tracepack\"\nargv[1]=NULL\n"
            "usage: tracepack <trace file>\n");

  const std::string missing = (dir_ / "missing.sor").string();
  outcome = runWith({"tracepack", missing});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_FALSE(outcome.file);
  EXPECT_TRUE(outcome.output.ends_with("argv[2]=NULL\n" + missing + " : cannot open file\n"));

  // A folder is refused with its own line rather than as a failed open.
  outcome = runWith({"tracepack", dir_.path().string()});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_TRUE(outcome.output.ends_with(" : is a folder, not a file\n"));
}

// The built program: PSin is replaced whole, kept on refusal, and a PSin
// that cannot be written gives status 2 with its message.
TEST_F(PackRun, ProgramWritesPsinOnlyOnSuccess) {
  // PSin is filled with three bytes first, so the runs below show whether it was replaced or left
  // alone.
  writeBytes(psin_, {1, 2, 3});
  const fs::path sor = dir_ / "a.sor";
  writeBytes(sor, testsupport::buildSor(exfoSor()));
  auto big = exfoSor();
  // Only the stored count says 512001 while the file holds four points, so the count alone brings
  // the refusal.
  big.pointCountStored = 512001;
  const fs::path tooBig = dir_ / "big.sor";
  writeBytes(tooBig, testsupport::buildSor(big));

  // Here the built executable runs, so PSin is checked on disk rather than in an outcome.
  auto run = testsupport::runProgram(TRACEPACK_EXE, {tooBig.string()});
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(readBytes(psin_), (std::vector<std::uint8_t>{1, 2, 3}));

  run = testsupport::runProgram(TRACEPACK_EXE, {sor.string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  // 123 bytes is the size of a 4-point OC3 file, so the old three bytes were replaced, not kept in
  // front.
  EXPECT_EQ(readBytes(psin_).size(), 111U + 3U * 4U);

  const fs::path badPsin = dir_ / "no-such-folder" / "PSin";
  // A PSin inside a folder that does not exist cannot be created; this scoped path holds for the
  // rest of the test.
  testsupport::ScopedPsinPath elsewhere(badPsin);
  run = testsupport::runProgram(TRACEPACK_EXE, {sor.string()});
  EXPECT_EQ(run.status, 2);
  // The report runs through to its noiseFloor line before the write fails.
  EXPECT_TRUE(run.output.ends_with("noiseFloor 0\n" + badPsin.string() + " : cannot write file\n"))
      << run.output;
}

TEST(PackSamples, EverySampleIsConvertedOrRefusedCleanly) {
  const auto files = testsupport::sampleFiles();
  // Sample files are optional: without a sample folder, the test is skipped rather than failed.
  if (files.empty()) GTEST_SKIP() << "no sample folder";
  testsupport::TempDir dir;
  testsupport::ScopedPsinPath psin(dir / "PSin");
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const std::vector<std::string> args = {"tracepack", file.string()};
    const auto outcome = pack::run(args);
    // Each status has its own checks: for 0 a well-formed OC3 file, for 1 and 4 a file, for 2 a
    // last line naming the input, and for 6 a printed point count; any other status fails.
    switch (outcome.status) {
      case 0: {
        ASSERT_TRUE(outcome.file);
        const auto& bytes = outcome.file->bytes;
        ASSERT_GE(bytes.size(), 111U);
        // A converted file begins with the marker 3, and its size must agree with the point count
        // in its own header.
        EXPECT_EQ(bytes[0], 3);
        const auto h =
            formats::decodeOc3Header(std::span<const std::uint8_t, 111>(bytes.data(), 111));
        EXPECT_EQ(bytes.size(), 111U + 3U * h.data_pts);
        EXPECT_TRUE(outcome.output.find("\nIOR FINAL  ") != std::string::npos);
        break;
      }
      case 1:
      case 4:
        EXPECT_TRUE(outcome.file);
        break;
      case 2:
        EXPECT_FALSE(outcome.file);
        EXPECT_TRUE(outcome.output.ends_with("\n"));
        EXPECT_NE(outcome.output.rfind("\n" + file.string() + " : "), std::string::npos);
        break;
      case 6:
        EXPECT_FALSE(outcome.file);
        EXPECT_NE(outcome.output.rfind("\nnumPts "), std::string::npos);
        break;
      default:
        ADD_FAILURE() << "status " << outcome.status;
    }
  }
}

// A trace of 0 points reads nothing after its point count, so a file that
// ends right after the count is converted (header only), in both layouts.
TEST(PackConversion, ZeroPointsNeedNothingAfterTheCount) {
  testsupport::TempDir dir;
  testsupport::ScopedPsinPath psin(dir / "PSin");
  // The 2.00 layout and the 1995 layout are run in turn.
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "1995" : "2.00");
    testsupport::SyntheticSor s;
    s.supplier = old ? "GNN" : "Exfo";
    s.oldLayout = old;
    s.mapHeader200 = !old;
    auto file = testsupport::buildSor(s);
    const auto walk = formats::walkMap(formats::ByteReader(file));
    ASSERT_EQ(walk.failure.kind, formats::SorFailureKind::none);
    // The count ends 4 bytes after the DataPts offset in the 1995 layout, and 12 bytes after it in
    // 2.00, where "DataPts" and its NUL take 8 bytes first; cutting there leaves no point bytes.
    file.resize(static_cast<std::size_t>(walk.dataPtsOffset) + (old ? 4U : 12U));

    const auto input = dir / "zero.sor";
    testsupport::writeBytes(input, file);
    const std::vector<std::string> args = {"tracepack", input.string()};
    const auto outcome = pack::run(args);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    ASSERT_TRUE(outcome.file);
    // With no points, the OC3 file is the 111-byte header alone.
    EXPECT_EQ(outcome.file->bytes.size(), 111U);
    EXPECT_TRUE(
        outcome.output.ends_with("\nnumPts 0\nIOR FINAL  1.4682\nRESOLUTION 489738\n"
                                 "start_pt 0\nnoiseFloor 0\n"))
        << outcome.output;
  }
}

}  // namespace
