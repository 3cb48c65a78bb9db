// The descriptive header: fields of real files against values read by hand
// from their bytes, the date as UTC text, and the checksum verdict on files
// with a good, a changed, an empty and no checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/sor/key_events.h"
#include "formats/sor/sor_header.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Finds a sample file by its exact file name. An empty result means the file is not there, and
// each caller turns that into a skip.
std::vector<std::uint8_t> sample(const std::string& name) {
  for (const fs::path& p : testsupport::sampleFiles())
    if (p.filename().string() == name) return testsupport::readBytes(p);
  return {};
}

TEST(SorHeader, RevisionTwoFieldsAsStored) {
  const auto bytes = sample("example1-noyes-ofl280.sor");
  if (bytes.empty()) GTEST_SKIP() << "real sample files not present";
  const formats::SorHeader h = formats::readSorHeader(bytes);
  // Both optional parts must be present before the dereferences below.
  ASSERT_TRUE(h.general && h.supplier);
  EXPECT_EQ(h.general->language, "EN");
  // Strings compare as stored, trailing spaces included; nothing is trimmed.
  EXPECT_EQ(h.general->cableId, "C001 ");
  EXPECT_EQ(h.general->fibreId, "009");
  EXPECT_EQ(h.general->fibreType, 652);
  EXPECT_EQ(h.general->nominalWavelengthNm, 1550);
  EXPECT_EQ(h.general->originatingLocation, "CAB000 ");
  EXPECT_EQ(h.general->terminatingLocation, "CLS007 ");
  EXPECT_EQ(h.general->buildCondition, "NC");
  EXPECT_EQ(h.general->userOffset, 24641);  // 41 60 00 00
  EXPECT_EQ(h.general->userOffsetDistance, 503);  // F7 01 00 00
  EXPECT_EQ(h.general->operatorName, " ");
  EXPECT_EQ(h.supplier->supplier, "Noyes");
  EXPECT_EQ(h.supplier->mainframe, "OFL280C-100");
  EXPECT_EQ(h.supplier->mainframeSerial, "2G14PT7552     ");
  EXPECT_EQ(h.supplier->software, "1.2.04b1011F ");
  EXPECT_EQ(h.supplier->other, "Last Calibration Date:  2019-03-25 ");
  ASSERT_TRUE(h.acquiredUnixTime);
  // acquiredUnixTime holds seconds since 1970; isoUtc renders them as UTC text ending in Z.
  EXPECT_EQ(formats::isoUtc(*h.acquiredUnixTime), "2019-09-30T09:27:54Z");
  EXPECT_EQ(h.distanceUnit, "mt");
}

TEST(SorHeader, OldLayoutFieldsAsStored) {
  const auto bytes = sample("demo_ab.sor");
  if (bytes.empty()) GTEST_SKIP() << "real sample files not present";
  const formats::SorHeader h = formats::readSorHeader(bytes);
  ASSERT_TRUE(h.general && h.supplier);
  EXPECT_EQ(h.general->cableId, "K1 AB");
  // A fibre type the file does not give is nullopt, which stays distinct from a stored 0.
  EXPECT_EQ(h.general->fibreType, std::nullopt);
  EXPECT_EQ(h.general->nominalWavelengthNm, 1310);
  EXPECT_EQ(h.general->buildCondition, "CC");
  EXPECT_EQ(h.general->operatorName, "HP ");
  EXPECT_EQ(h.general->comment, "HP Emulation SW");
  EXPECT_EQ(h.supplier->supplier, "Hewlett Packard");
  EXPECT_EQ(h.supplier->moduleSerial, "DE37300051 ");
  // A newline inside a stored string comes through unchanged.
  EXPECT_EQ(h.supplier->other, "A3717-00051\n28.01.98 ");
  EXPECT_EQ(formats::isoUtc(*h.acquiredUnixTime), "1998-02-05T08:46:14Z");
}

TEST(SorHeader, KilometreUnitAndSupplierOfAYokogawaFile) {
  std::vector<std::uint8_t> bytes;
  // The sample is picked by its name prefix; if several files match, the last one listed wins.
  for (const fs::path& p : testsupport::sampleFiles())
    if (p.filename().string().starts_with("pigiloop_")) bytes = testsupport::readBytes(p);
  if (bytes.empty()) GTEST_SKIP() << "real sample files not present";
  const formats::SorHeader h = formats::readSorHeader(bytes);
  // distanceUnit keeps the stored code; unitSymbol turns it into the symbol shown.
  EXPECT_EQ(formats::unitSymbol(h.distanceUnit), "km");
  ASSERT_TRUE(h.supplier);
  EXPECT_EQ(h.supplier->mainframe, "AQ1000");
  EXPECT_EQ(h.supplier->mainframeSerial, "C3UC07069F");
  EXPECT_EQ(h.supplier->module, "MODEL_H00_0");
  EXPECT_EQ(h.supplier->moduleSerial, "");
  EXPECT_EQ(h.supplier->software, "1.03");
  ASSERT_TRUE(h.general);
  EXPECT_EQ(h.general->cableId, "");
}

TEST(SorHeader, KeyEventsSummaryAsStored) {
  const auto bytes = sample("example2-exfo-maxtester730c.sor");
  if (bytes.empty()) GTEST_SKIP() << "real sample files not present";
  const auto table = formats::readKeyEvents(bytes);
  // The loss values are little-endian thousandths of a dB: 78 07 00 00 is 1912, which gives 1.912,
  // and 8C 4D is 19852, which gives 19.852.
  ASSERT_TRUE(table.summary);
  EXPECT_DOUBLE_EQ(table.summary->endToEndLossDb, 1.912);  // 78 07 00 00
  EXPECT_DOUBLE_EQ(table.summary->returnLossDb, 19.852);   // 8C 4D
}

TEST(SorHeader, ChecksumVerdicts) {
  using formats::ChecksumVerdict;
  struct Case {
    const char* file;
    ChecksumVerdict verdict;
  };
  // The three matching files each need a different checksum range or start value, per their notes,
  // so the verdict is match if any scheme agrees.
  const Case cases[] = {
      {"example1-noyes-ofl280.sor", ChecksumVerdict::match},        // up to the value
      {"groupfusion_6-17.sor", ChecksumVerdict::match},             // up to the block
      {"example3-anritsu-accessmastermt9085.sor", ChecksumVerdict::match},  // initial 0
      {"DASDAE_ofl100_1.sor", ChecksumVerdict::notStored},
  };
  for (const Case& c : cases) {
    const auto bytes = sample(c.file);
    // GTEST_SKIP returns from the whole test, so one missing sample also skips the later cases and
    // the changed-byte check.
    if (bytes.empty()) GTEST_SKIP() << "real sample files not present";
    const formats::SorHeader h = formats::readSorHeader(bytes);
    EXPECT_EQ(h.checksum.verdict, c.verdict) << c.file;
    if (c.verdict == ChecksumVerdict::match) {
      // On a match, the computed value reported is the one equal to the stored value.
      EXPECT_EQ(h.checksum.computed, h.checksum.stored);
    }
  }
  // One byte of the trace changed: no scheme gives the stored value any more.
  auto changed = sample("example1-noyes-ofl280.sor");
  // Flipping the low bit of the middle byte is the smallest possible change inside the trace data.
  changed[changed.size() / 2] ^= 1U;
  const formats::SorHeader h = formats::readSorHeader(changed);
  EXPECT_EQ(h.checksum.verdict, ChecksumVerdict::mismatch);
  EXPECT_NE(h.checksum.computed, h.checksum.stored);
}

TEST(SorHeader, FileWithoutHeaderBlocksOrChecksum) {
  testsupport::SyntheticSor s;
  s.points.assign(1000, 1000);
  const formats::SorHeader h = formats::readSorHeader(testsupport::buildSor(s));
  // A file with no checksum at all gives absent, a verdict kept apart from notStored, and stored
  // stays unset.
  EXPECT_EQ(h.checksum.verdict, formats::ChecksumVerdict::absent);
  EXPECT_FALSE(h.checksum.stored);
  // An empty input must not fail; every header part simply stays unset.
  const formats::SorHeader none = formats::readSorHeader(std::span<const std::uint8_t>{});
  EXPECT_FALSE(none.general || none.supplier || none.acquiredUnixTime);
}

TEST(SorHeader, UtcTextAndUnitSymbols) {
  EXPECT_EQ(formats::isoUtc(0), "1970-01-01T00:00:00Z");
  // 951782400 lands on a leap day, which checks the February 29 handling.
  EXPECT_EQ(formats::isoUtc(951782400), "2000-02-29T00:00:00Z");
  // 4294967295 is the largest unsigned 32-bit second count, so stored times up to 2106 render
  // correctly.
  EXPECT_EQ(formats::isoUtc(4294967295U), "2106-02-07T06:28:15Z");
  for (const auto& [stored, symbol] : std::vector<std::pair<std::string, std::string>>{
           {"mt", "m"}, {"km", "km"}, {"ft", "ft"}, {"kf", "kft"}, {"mi", "mi"}, {"??", "m"}}) {
    EXPECT_EQ(formats::unitSymbol(stored), symbol);
  }
}

}  // namespace
