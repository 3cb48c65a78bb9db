// The analyser's SOR reader: supplier tags, Map walk, both layouts, the
// conversion of samples and parameters, and refused input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/bytes/byte_writer.h"
#include "sift/trace/sor_reader.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace sift {
namespace {

using testsupport::SyntheticSor;

// Bundles what one loadTrace call fills, so each test can check the status, the header fields and
// the samples together.
struct Loaded {
  LoadResult result;
  TraceInfo info;
  TraceSamples samples;
};

// Loads from memory under the name "trace.sor", which is the name the refusal tests expect at the
// start of each message. The info and samples start default-constructed.
Loaded load(const std::vector<std::uint8_t>& bytes) {
  Loaded l;
  l.result = loadTrace("trace.sor", bytes, l.info, l.samples);
  return l;
}

// A plain file whose points do not contain tag bytes by accident.
SyntheticSor plainSor() {
  SyntheticSor synthetic;
  // With 5000 as the 0 dB level here, these raw values become 0, -0.1, -0.2, -1.0 and 0 dB, as
  // ChosenByTagNotByMapHeader checks.
  synthetic.points = {5000, 5100, 5200, 6000, 5000};
  return synthetic;
}

// Builds a zero-filled buffer of the given size and copies each tag's characters in at its
// position, with no terminating NUL. Each position plus the tag's length must fit inside size.
std::vector<std::uint8_t> bytesWithTags(
    std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& at) {
  std::vector<std::uint8_t> bytes(size, 0);
  for (const auto& [pos, tag] : at) std::memcpy(bytes.data() + pos, tag.data(), tag.size());
  return bytes;
}

TEST(SorReaderTags, EveryTagGivesItsCodeAndLayout) {
  struct Case {
    const char* tag;
    std::int32_t code;
    bool oldLayout;
  };
  // Each tag is planted once, at position 500 of a 1200-byte buffer. Only "Noy" and "GNN" select
  // the 1995 layout.
  for (const Case c :
       {Case{"OCP", 1, false}, Case{"Exf", 2, false}, Case{"Yok", 3, false}, Case{"Noy", 4, true},
        Case{"GNN", 5, true}, Case{"Kin", 6, false}, Case{"vel", 7, false}}) {
    const auto bytes = bytesWithTags(1200, {{500, c.tag}});
    const SupplierTag tag = findSupplierTag(formats::ByteReader(bytes));
    EXPECT_EQ(tag.supplierCode, c.code) << c.tag;
    EXPECT_EQ(tag.oldLayout, c.oldLayout) << c.tag;
  }
}

TEST(SorReaderTags, ScanPositionsAndPrecedence) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::int32_t code;
  };
  // The lowest matching position wins whichever tag it holds, so "Yok" at 200 beats "Exf" at 300.
  // A match may start at 996 but not at 997. A tag ending on a short file's last byte still
  // counts, and finding no match gives code 0.
  const std::vector<Case> cases = {
      {"earliest position wins", bytesWithTags(1200, {{300, "Exf"}, {200, "Yok"}}), 3},
      {"last scanned position 996", bytesWithTags(1200, {{996, "Kin"}}), 6},
      {"position 997 is not scanned", bytesWithTags(1200, {{997, "Kin"}}), 0},
      {"case-sensitive", bytesWithTags(1200, {{10, "kin"}, {20, "EXF"}, {30, "ocp"}}), 0},
      {"tag at the very end of a short file", bytesWithTags(10, {{7, "vel"}}), 7},
      {"file shorter than a tag", bytesWithTags(2, {{0, "GN"}}), 0},
      {"empty file", {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findSupplierTag(formats::ByteReader(c.bytes)).supplierCode, c.code) << c.name;
  }
}

TEST(SorReaderTags, OcpEntryOfAnOc3CarryingFileGivesCode1) {
  SyntheticSor synthetic = plainSor();
  // Adds a 40-byte OC parameter block filled with 0x11. The load must still report supplier 1, the
  // 2.00 layout and all five samples.
  synthetic.ocParams = std::vector<std::uint8_t>(40, 0x11);
  const auto bytes = buildSor(synthetic);
  const Loaded l = load(bytes);
  ASSERT_EQ(l.result.status, LoadStatus::ok);
  EXPECT_EQ(l.result.supplier.supplierCode, 1);
  EXPECT_FALSE(l.result.supplier.oldLayout);
  EXPECT_EQ(l.samples.size(), 5U);
}

TEST(SorReaderLayout, ChosenByTagNotByMapHeader) {
  struct Case {
    const char* name;
    bool mapHeader200;
    std::string supplier;
    bool oldLayout;
  };
  // The tag alone decides the field offsets: a 1995 Map header with no tag or an "Exf" tag still
  // reads the 2.00 fields. version200Map only reports which Map header was found.
  const std::vector<Case> cases = {
      {"2.00 Map, no tag", true, "", false},
      {"1995 Map, no tag: 2.00 fields", false, "", false},
      {"2.00 Map, Noy: 1995 fields", true, "Noyes", true},
      {"1995 Map, GNN: 1995 fields", false, "GNNettest", true},
      {"1995 Map, Exf: 2.00 fields", false, "Exfo", false},
  };
  for (const auto& c : cases) {
    SyntheticSor synthetic = plainSor();
    synthetic.mapHeader200 = c.mapHeader200;
    synthetic.supplier = c.supplier;
    synthetic.oldLayout = c.oldLayout;
    // Pulse width 275 and units "ft" differ from the defaults, so a field read from the wrong
    // offset shows up. "ft" maps to distanceUnit 2.
    synthetic.pulsewidth = 275;
    synthetic.units = "ft";
    const Loaded l = load(buildSor(synthetic));
    ASSERT_EQ(l.result.status, LoadStatus::ok) << c.name << ": " << l.result.message;
    EXPECT_EQ(l.result.version200Map, c.mapHeader200) << c.name;
    EXPECT_EQ(l.result.supplier.oldLayout, c.oldLayout) << c.name;
    EXPECT_EQ(l.info.numPts, 5) << c.name;
    EXPECT_EQ(l.info.pulsewidth, 275) << c.name;
    EXPECT_EQ(l.info.distanceUnit, 2) << c.name;
    EXPECT_EQ(l.info.ior, 1.4682F) << c.name;
    EXPECT_EQ(l.info.backscatter, -80.0F) << c.name;
    EXPECT_EQ(l.info.rangeKm, 102) << c.name;
    EXPECT_EQ(l.samples, (TraceSamples{0.0F, -0.1F, -0.2F, -1.0F, 0.0F})) << c.name;
  }
}

TEST(SorReaderLayout, TwoThousandFieldsReadAs1995AreMisread) {
  // A "Noy" file written in the 2.00 layout: the 1995 offsets are used
  // anyway, so the pulse width comes from another field.
  SyntheticSor synthetic = plainSor();
  synthetic.supplier = "Noyes";
  synthetic.pulsewidth = 275;
  const Loaded l = load(buildSor(synthetic));
  EXPECT_NE(l.info.pulsewidth, 275);
}

TEST(SorReaderMap, OffsetsAreMbsPlusTheSizesOfTheEarlierEntries) {
  // Pad the blocks to MBS 150, GenParams 100 and SupParams 200 bytes.
  SyntheticSor synthetic = plainSor();
  // A first build without padding gives the natural sizes. The i32 at offset 6 is MBS, just after
  // the 4 bytes of "Map" with its NUL and the 2-byte version.
  const auto unpadded = buildSor(synthetic);
  const formats::ByteReader map(unpadded);
  synthetic.mapPadding = 150 - *map.i32le(6);
  synthetic.genParamsPadding = 100 - *map.i32le(24);
  synthetic.supParamsPadding = 200 - *map.i32le(40);
  const auto bytes = buildSor(synthetic);
  // With MBS 150, GenParams 100 and SupParams 200, FxdParams starts at 150 + 100 + 200 = 450. The
  // raw bytes confirm this before the reader is asked.
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 450), "FxdParams");
  const Loaded l = load(bytes);
  ASSERT_EQ(l.result.status, LoadStatus::ok) << l.result.message;
  EXPECT_EQ(l.result.fxdParamsOffset, 450);
  EXPECT_EQ(l.result.dataPtsOffset, 542);
  EXPECT_EQ(l.samples.size(), 5U);
}

TEST(SorReaderMap, SingleBlockMapLeavesBothOffsetsAtMbs) {
  // The header written here is 4 + 2 + 4 + 2 = 12 bytes, so MBS 12 equals the Map's own size, and
  // NB 1 adds no further entries.
  formats::ByteWriter w;
  w.cstring("Map");
  w.u16le(200);
  w.i32le(12);  // MBS
  w.i16le(1);   // NB: the Map alone
  // These 100 zero bytes give the reader something at offset 12. They read as zero points and the
  // load still succeeds.
  for (int i = 0; i < 100; ++i) w.u8(0);
  const Loaded l = load(w.bytes());
  ASSERT_EQ(l.result.status, LoadStatus::ok);
  EXPECT_EQ(l.result.fxdParamsOffset, 12);
  EXPECT_EQ(l.result.dataPtsOffset, 12);
  EXPECT_EQ(l.info.numPts, 0);
  EXPECT_TRUE(l.samples.empty());
}

TEST(SorReaderFields, UnitsCodes) {
  struct Case {
    const char* units;
    std::int32_t code;
  };
  // Only lowercase "mt", "ft" and "mi" have their own codes. "km", uppercase "MT" and the empty
  // string all fall back to 1.
  for (const Case c :
       {Case{"mt", 1}, Case{"ft", 2}, Case{"mi", 3}, Case{"km", 1}, Case{"MT", 1}, Case{"", 1}}) {
    SyntheticSor synthetic = plainSor();
    synthetic.units = c.units;
    EXPECT_EQ(load(buildSor(synthetic)).info.distanceUnit, c.code) << c.units;
  }
}

TEST(SorReaderFields, WavelengthScalingBySupplier) {
  struct Case {
    const char* supplier;
    bool oldLayout;
    std::uint16_t stored;
    std::uint16_t wavelength;
  };
  // For Yok, Kin and GNN the stored value is divided by 10 with truncation, so 15509 gives 1550.
  // Other suppliers keep the stored value. Read as int16, GNN's 50000 is -15536, which divides
  // toward zero to -1553.
  const std::vector<Case> cases = {
      {"", false, 13100, 13100},
      {"Exfo", false, 13100, 13100},
      {"Yokogawa", false, 13100, 1310},
      {"Kingfisher", false, 15509, 1550},
      {"GNNettest", true, 13100, 1310},
      {"Noyes", true, 13100, 13100},
      {"velo", false, 13100, 13100},
      // "Yok" and "Kin" divide the field as unsigned, "GNN" as signed.
      {"Yokogawa", false, 50000, 5000},
      {"GNNettest", true, 50000, static_cast<std::uint16_t>(-1553)},
  };
  for (const auto& c : cases) {
    SyntheticSor synthetic = plainSor();
    synthetic.supplier = c.supplier;
    synthetic.oldLayout = c.oldLayout;
    synthetic.wavelength = c.stored;
    const Loaded l = load(buildSor(synthetic));
    EXPECT_EQ(l.info.wavelength, c.wavelength) << c.supplier << " " << c.stored;
  }
}

TEST(SorReaderFields, DerivedValues) {
  struct Case {
    std::int32_t groupIndex;
    std::int32_t dataSpacing;
    std::int32_t range;
    std::int16_t backscatter;
    std::int32_t rangeKm;
    float resolution;
    float backscatterDb;
  };
  // The figures fit range × 1e-10 × 299792458 / ior metres, and dataSpacing × 1e-14 × 299792458 /
  // ior metres between samples, with ior = groupIndex / 100000. Backscatter is -stored / 10, so
  // 815 gives -81.5 dB.
  const std::vector<Case> cases = {
      // 102095.24 m; 0.99999839 m between samples.
      {146820, 489738, 5000000, 800, 102, 0.99999839F, -80.0F},
      // 29979.25 m: the rounded metres cut to whole kilometres.
      {100000, 100000, 1000000, 815, 29, 0.29979247F, -81.5F},
  };
  for (const auto& c : cases) {
    SyntheticSor synthetic = plainSor();
    synthetic.groupIndex = c.groupIndex;
    synthetic.dataSpacing = c.dataSpacing;
    synthetic.acquisitionRange = c.range;
    synthetic.backscatter = c.backscatter;
    const Loaded l = load(buildSor(synthetic));
    EXPECT_EQ(l.info.rangeKm, c.rangeKm);
    EXPECT_EQ(l.info.resolution, c.resolution);
    EXPECT_EQ(l.info.backscatter, c.backscatterDb);
    EXPECT_EQ(l.info.ior, static_cast<float>(c.groupIndex / 100000.0));
  }
}

TEST(SorReaderSamples, RawSamplesBecomeDbBelowTheHighestLevel) {
  SyntheticSor synthetic;
  // Each raw unit above the 0 dB level of 5000 is -0.001 dB, so 12345 gives -(12345 - 5000) / 1000
  // = -7.345. Values past -35.999 are held there: 42000, 40999 and 65535 all give -35.999, while
  // 40998 gives -35.998.
  synthetic.points = {5000, 12345, 42000, 40999, 40998, 65535};
  const Loaded l = load(buildSor(synthetic));
  ASSERT_EQ(l.result.status, LoadStatus::ok);
  EXPECT_EQ(l.samples, (TraceSamples{0.0F, -7.345F, -35.999F, -35.999F, -35.998F, -35.999F}));
  EXPECT_FALSE(std::signbit(l.samples[0]));  // +0 dB, printed as "0"
}

TEST(SorReaderSamples, SamplesAreAppended) {
  SyntheticSor synthetic;
  synthetic.points = {100, 200};
  TraceInfo info;
  // The element already present shows that loadTrace appends after the vector's contents instead
  // of clearing it.
  TraceSamples samples = {1.5F};
  const auto bytes = buildSor(synthetic);
  ASSERT_EQ(loadTrace("t.sor", bytes, info, samples).status, LoadStatus::ok);
  EXPECT_EQ(samples, (TraceSamples{1.5F, 0.0F, -0.1F}));
}

TEST(SorReaderSamples, PointCountLimits) {
  struct Case {
    std::int32_t count;
    LoadStatus status;
    std::size_t samples;
  };
  // 512000 is the largest accepted count, and 512001 gives tooManyPoints with a message naming the
  // count. Zero or negative counts load with no samples, and info.numPts keeps the stored value,
  // even -3.
  for (const Case c :
       {Case{512001, LoadStatus::tooManyPoints, 1}, Case{512000, LoadStatus::ok, 512001},
        Case{0, LoadStatus::ok, 1}, Case{-3, LoadStatus::ok, 1}}) {
    SyntheticSor synthetic;
    // pointCountStored writes the count field independently of the points actually stored, and
    // negative counts store none.
    synthetic.points.assign(static_cast<std::size_t>(std::max(c.count, 0)), 3000);
    synthetic.pointCountStored = c.count;
    TraceInfo info;
    TraceSamples samples = {-1.0F};  // left untouched when nothing is read
    const auto bytes = buildSor(synthetic);
    const LoadResult r = loadTrace("t.sor", bytes, info, samples);
    EXPECT_EQ(r.status, c.status) << c.count;
    EXPECT_EQ(r.message, c.status == LoadStatus::ok ? ""
                                                    : "t.sor : more than 512000 data points (" +
                                                          std::to_string(c.count) + ")")
        << c.count;
    EXPECT_EQ(samples.size(), c.samples) << c.count;
    EXPECT_EQ(samples.front(), -1.0F) << c.count;
    if (c.status == LoadStatus::ok) {
      EXPECT_EQ(info.numPts, c.count);
    }
  }
}

TEST(SorReaderRefusals, OneLineNamingTheFile) {
  SyntheticSor synthetic = plainSor();
  const auto good = buildSor(synthetic);

  // Copies the first size bytes of the good file. The cast to long matches the iterator's signed
  // difference type.
  auto truncated = [&](std::size_t size) {
    return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(size));
  };
  auto noNulInBlockId = good;
  // Fills 34 bytes from offset 12 with 'A', so the block id read there has no NUL within its
  // 34-byte limit.
  std::fill(noNulInBlockId.begin() + 12, noNulInBlockId.begin() + 12 + 34, 'A');
  SyntheticSor farFxd = plainSor();
  // The huge GenParams padding puts FxdParams far past the 200 bytes left after the resize.
  farFxd.genParamsPadding = 1000000;
  auto farFxdBytes = buildSor(farFxd);
  farFxdBytes.resize(200);  // only the Map and the start of GenParams remain
  SyntheticSor missingPoints = plainSor();
  // The header claims six points while only five are written.
  missingPoints.pointCountStored = 6;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // The DataPts case cuts 5 × 2 + 12 + 2 = 24 trailing bytes from the good file. Each case must
  // give status refused, one line starting "trace.sor : ", and no samples.
  const std::vector<Case> cases = {
      {"empty file", {}},
      {"file ends inside the Map header", truncated(9)},
      {"file ends inside the Map entries", truncated(30)},
      {"block id without NUL in 34 bytes", noNulInBlockId},
      {"FxdParams beyond the file end", farFxdBytes},
      {"DataPts count beyond the file end", truncated(good.size() - std::size_t{5 * 2 + 12 + 2})},
      {"fewer points than counted", buildSor(missingPoints)},
  };
  for (const auto& c : cases) {
    TraceInfo info;
    TraceSamples samples;
    const LoadResult r = loadTrace("trace.sor", c.bytes, info, samples);
    EXPECT_EQ(r.status, LoadStatus::refused) << c.name;
    EXPECT_EQ(r.message.rfind("trace.sor : ", 0), 0U) << c.name << ": " << r.message;
    EXPECT_EQ(r.message.find('\n'), std::string::npos) << c.name;
    EXPECT_TRUE(samples.empty()) << c.name;
  }
}

// Files the reader cannot use for what they are, not for where its walk
// stopped: bytes with no Map of either layout, and a newer file whose supplier
// tag names the 1995 layout, so the point count is read where the block's
// name stands (the status stays that of too many points).
TEST(SorReaderRefusals, FailuresSayWhatTheFileIs) {
  // A PNG signature padded to 400 bytes with 'x' is long enough to hold a Map header yet has none,
  // so its failure kind is notSor.
  std::vector<std::uint8_t> picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  picture.resize(400, 'x');
  SyntheticSor tagged = plainSor();
  tagged.supplier = "Noyes";  // the 1995 tag on a revision 2.00 file
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    LoadStatus status;
    sift::LoadFailureKind kind;
    std::string line;
  };
  // The 2-byte file starting with the same bytes is classed as ending inside the Map header, not
  // as a non-SOR file.
  const std::vector<Case> cases = {
      {"picture", picture, LoadStatus::refused, sift::LoadFailureKind::notSor,
       "t.sor : not a SOR file (no Map block at its start)"},
      {"tag names the other layout", buildSor(tagged), LoadStatus::tooManyPoints,
       sift::LoadFailureKind::countIsText,
       "t.sor : DataPts header unreadable (its point count field holds the block name)"},
      {"cut inside the Map header", {0x89, 'P'}, LoadStatus::refused,
       sift::LoadFailureKind::mapHeader, "t.sor : file ends inside the Map header"},
  };
  for (const Case& c : cases) {
    TraceInfo info;
    TraceSamples samples;
    const LoadResult r = loadTrace("t.sor", c.bytes, info, samples);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.failure.kind, c.kind) << c.name;
    EXPECT_EQ(r.message, c.line) << c.name;
    EXPECT_TRUE(samples.empty()) << c.name;
  }
}

TEST(SorReaderRefusals, MissingFileCannotBeOpened) {
  const testsupport::TempDir dir;
  // The directory is created empty, so this path does not exist when loadTrace tries to open it.
  const std::string path = (dir / "absent.sor").string();
  TraceInfo info;
  TraceSamples samples;
  const LoadResult r = loadTrace(path, info, samples);
  EXPECT_EQ(r.status, LoadStatus::refused);
  EXPECT_EQ(r.message, path + " : cannot open file");
}

TEST(SorReaderFiles, ReadsAFileFromDisk) {
  const testsupport::TempDir dir;
  const auto path = dir / "trace.sor";
  testsupport::writeBytes(path, buildSor(plainSor()));
  TraceInfo info;
  TraceSamples samples;
  const LoadResult r = loadTrace(path.string(), info, samples);
  ASSERT_EQ(r.status, LoadStatus::ok) << r.message;
  EXPECT_EQ(info.numPts, 5);
  EXPECT_EQ(samples.size(), 5U);
}

TEST(SorReaderFiles, EveryRealSampleIsRead) {
  const auto files = testsupport::sampleFiles();
  // The test is skipped when sampleFiles finds none.
  if (files.empty()) GTEST_SKIP() << "real sample files not present";
  for (const auto& file : files) {
    TraceInfo info;
    TraceSamples samples;
    const LoadResult r = loadTrace(file.string(), info, samples);
    // A layout the tag scan does not recognise can give a point count above
    // the limit; every other outcome is a complete read.
    ASSERT_NE(r.status, LoadStatus::refused) << file << ": " << r.message;
    // Only ok loads are checked further, and a negative numPts expects zero samples.
    if (r.status != LoadStatus::ok) continue;
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(std::max(info.numPts, 0))) << file;
    if (samples.empty()) continue;
    // The 0 dB level is the highest sample, and no sample falls below the -35.999 dB floor.
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 0.0F) << file;
    EXPECT_GE(*std::min_element(samples.begin(), samples.end()), -35.999F) << file;
  }
}

}  // namespace
}  // namespace sift
