// Reading and reporting the FxdParams and DataPts fields.
#include "pack/sor_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bytes/byte_reader.h"
#include "formats/sor/sor_format.h"
#include "pack/supplier.h"
#include "tests/support/synthetic_sor.h"

namespace {

// Keeps the parsed fields next to the text printed from them, so each test can check both.
struct Read {
  pack::FieldsRead report;
  std::string out;
};

// Reads the fields of a synthetic file at the offsets its Map gives.
Read readFields(const std::vector<std::uint8_t>& file, int supplier, bool oldLayout) {
  const formats::ByteReader reader(file);
  // The Map walk gives the FxdParams and DataPts offsets that the reader needs; a failed walk is
  // flagged here, because those offsets would then be wrong.
  const auto walk = formats::walkMap(reader);
  EXPECT_EQ(walk.failure.kind, formats::SorFailureKind::none);
  Read r;
  r.report =
      pack::readSorFields(reader, {supplier, oldLayout, walk.fxdParamsOffset, walk.dataPtsOffset});
  // The report is made from the read result even when reading stopped early, so it shows the
  // fields read before the failure.
  r.out = pack::reportSorFields(r.report);
  return r;
}

testsupport::SyntheticSor sor200() {
  testsupport::SyntheticSor s;
  s.wavelength = 13100;
  s.groupIndex = 146820;
  s.backscatter = 800;
  s.lossThreshold = 200;
  s.reflThreshold = 65000;
  s.endThreshold = 3000;
  s.noiseFloor200 = 1234;
  s.points = {3000, 2500, 2600};
  return s;
}

TEST(SorFields, Version200Values) {
  // Supplier 0 is the code that the supplier scan gives a file with no known tag.
  const auto r = readFields(testsupport::buildSor(sor200()), 0, false);
  ASSERT_EQ(r.report.failure.kind, formats::SorFailureKind::none);
  const auto& f = r.report.fields;
  EXPECT_EQ(f.units1, "mt");
  EXPECT_EQ(f.wavelength1, 13100);
  EXPECT_EQ(f.IOR1, static_cast<float>(1.4682));
  EXPECT_EQ(f.bscatter, 80.0F);
  EXPECT_EQ(f.refthresh, -65.0F);
  EXPECT_EQ(f.splicethresh, 0.2F);
  EXPECT_EQ(f.endthresh, 3.0F);
  EXPECT_EQ(f.noiseFloor, 0);  // the stored 1234 is not used
  // noiseFloorScale reads 1000 in the 2.00 layout and 0 in the 1995 one, where the noise floor is
  // taken instead.
  EXPECT_EQ(f.noiseFloorScale, 1000);
  EXPECT_EQ(f.numPts, 3);
  EXPECT_EQ(f.rawSamples, (std::vector<std::uint16_t>{3000, 2500, 2600}));
  EXPECT_EQ(f.minRaw, 2500);
  EXPECT_NE(r.out.find("IOR1 IS 1.4682\nbscatter is 80\n"), std::string::npos) << r.out;
  // The 2.00 report prints an ST line and four zeros before the DataPts location; the 1995 report
  // leaves them out.
  EXPECT_NE(r.out.find("refthresh -65\nendthresh 3\nST\n0\n0\n0\n0\ndataBlockLocation "),
            std::string::npos)
      << r.out;
}

TEST(SorFields, NetTestWavelengthInTenths) {
  auto s = sor200();
  // NetTest wavelengths are divided by 10, truncating toward zero: 13100 gives 1310 and -13105
  // gives -1310. The value is stored as 16 bits and read back signed.
  for (const auto& [stored, kept] : {std::pair{13100, 1310}, {-13105, -1310}}) {
    s.wavelength = static_cast<std::uint16_t>(stored);
    const auto r = readFields(testsupport::buildSor(s), pack::netTestSupplier, false);
    EXPECT_EQ(r.report.fields.wavelength1, kept);
    EXPECT_NE(r.out.find("wavelength1 " + std::to_string(kept) + "\n"), std::string::npos);
    // Other suppliers keep the stored value here.
    EXPECT_EQ(readFields(testsupport::buildSor(s), pack::yokogawaSupplier, false)
                  .report.fields.wavelength1,
              static_cast<std::int16_t>(stored));
  }
}

TEST(SorFields, Layout1995) {
  auto s = sor200();
  s.oldLayout = true;
  s.mapHeader200 = false;
  s.noiseFloor1995 = 24000;
  s.acquisitionOffset = -5;
  s.averages = 70000;  // only 16 bits are stored in this layout
  s.frontPanelOffset = 999;
  const auto r = readFields(testsupport::buildSor(s), 0, true);
  ASSERT_EQ(r.report.failure.kind, formats::SorFailureKind::none);
  const auto& f = r.report.fields;
  EXPECT_EQ(f.acquisitionOffset, -5);
  // 70000 keeps only its low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(f.averages, static_cast<std::int16_t>(70000 & 0xFFFF));
  EXPECT_EQ(f.noiseFloor, 24);
  // The 999 stored as front panel offset is not read in this layout, so fpo is 0.
  EXPECT_EQ(f.fpo, 0);
  EXPECT_EQ(f.noiseFloorScale, 0);
  EXPECT_EQ(f.IOR1, static_cast<float>(1.4682));
  EXPECT_EQ(f.rawSamples, (std::vector<std::uint16_t>{3000, 2500, 2600}));
  EXPECT_NE(r.out.find("fpo 0\nnoiseFloor 24\nnoiseFloorScale 0\n"), std::string::npos);
  // No trace type or window lines between the thresholds and DataPts.
  EXPECT_NE(r.out.find("endthresh 3\ndataBlockLocation "), std::string::npos) << r.out;
}

TEST(SorFields, NoiseFloor1995KeepsTheLow16BitsOfWholeDb) {
  auto s = sor200();
  s.oldLayout = true;
  // The stored value is divided by 1000, truncated, then cut to 16 bits: 24999 gives 24, -1500
  // gives -1 and so 65535, and 70000000 gives 70000 and so 70000 - 65536 = 4464.
  for (const auto& [stored, db] : {std::pair{24999, 24}, {-1500, 65535}, {70000000, 4464}}) {
    s.noiseFloor1995 = stored;
    EXPECT_EQ(readFields(testsupport::buildSor(s), 0, true).report.fields.noiseFloor, db) << stored;
  }
}

TEST(SorFields, UnitsEndAtANul) {
  auto s = sor200();
  s.units = "m";
  const auto r = readFields(testsupport::buildSor(s), 0, false);
  EXPECT_EQ(r.report.fields.units1, "m");
  // The report prints the units twice, under "units" and under "units1".
  EXPECT_TRUE(r.out.starts_with("units m\nunits1 m\n")) << r.out;
}

TEST(SorFields, NoPointsLeaveMinRawAtItsStart) {
  auto s = sor200();
  s.points.clear();
  const auto r = readFields(testsupport::buildSor(s), 0, false);
  EXPECT_EQ(r.report.failure.kind, formats::SorFailureKind::none);
  // 65535 is where the search for the smallest sample starts, so with no points the value stays
  // there.
  EXPECT_EQ(r.report.fields.minRaw, 65535);
}

TEST(SorFields, PointCountLimits) {
  auto s = sor200();
  s.pointCountStored = 512001;
  auto r = readFields(testsupport::buildSor(s), 0, false);
  EXPECT_EQ(r.report.failure.kind, formats::SorFailureKind::tooManyPoints);
  // The count is printed before it is refused, so the report ends on it.
  EXPECT_TRUE(r.out.ends_with("numPts 512001\n"));

  s.pointCountStored = -1;
  r = readFields(testsupport::buildSor(s), 0, false);
  EXPECT_EQ(r.report.failure.kind, formats::SorFailureKind::negativePointCount);
  EXPECT_TRUE(r.out.ends_with("numPts -1\n"));

  // A stored count of 4 against 3 points present is refused as missing points, not as a bad count.
  s.pointCountStored = 4;  // one more point than the file holds
  r = readFields(testsupport::buildSor(s), 0, false);
  EXPECT_EQ(r.report.failure.kind, formats::SorFailureKind::dataPtsPoints);
}

TEST(SorFields, FileEndingInsideFxdParamsStopsAtTheFirstMissingField) {
  for (const bool old : {false, true}) {
    auto s = sor200();
    s.oldLayout = old;
    s.mapHeader200 = !old;
    auto file = testsupport::buildSor(s);
    const auto walk = formats::walkMap(formats::ByteReader(file));
    // Cut inside the range field: the last line is the averaging time.
    const std::int64_t units = walk.fxdParamsOffset + (old ? 4 : 14);
    // Ending the file 32 or 38 bytes past the units puts the end inside the range field, after the
    // averaging time has been read.
    file.resize(static_cast<std::size_t>(units + (old ? 32 : 38)));
    const auto r = readFields(file, 0, old);
    EXPECT_EQ(r.report.failure.kind, formats::SorFailureKind::fxdParams);
    EXPECT_TRUE(r.out.ends_with("avgtime 30\n")) << r.out;
  }
}

TEST(SorFields, FileEndingBeforeThePointCount) {
  auto file = testsupport::buildSor(sor200());
  const auto walk = formats::walkMap(formats::ByteReader(file));
  // "DataPts" and its NUL take 8 bytes and the 4-byte count follows, so a file ending 10 bytes in
  // holds only half the count.
  file.resize(static_cast<std::size_t>(walk.dataPtsOffset) + 10U);
  const auto r = readFields(file, 0, false);
  EXPECT_EQ(r.report.failure.kind, formats::SorFailureKind::dataPtsCount);
  // The last line printed is the DataPts location; no count line follows it.
  EXPECT_TRUE(r.out.ends_with("dataBlockLocation " + std::to_string(walk.dataPtsOffset) + "\n"));
}

}  // namespace
