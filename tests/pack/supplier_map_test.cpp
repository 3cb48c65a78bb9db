// Supplier tag scan and Map block report.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "formats/bytes/byte_reader.h"
#include "formats/bytes/byte_writer.h"
#include "pack/map_report.h"
#include "pack/supplier.h"

namespace {

// "." bytes hold no tag and no NUL, so only the tags put in can be found.
std::vector<std::uint8_t> filled(std::size_t size) {
  return std::vector<std::uint8_t>(size, '.');
}

void put(std::vector<std::uint8_t>& bytes, std::size_t at, const std::string& text) {
  // The caller must keep at + text.size() within bytes; every case below does.
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

struct TagCase {
  const char* name;
  std::size_t size;
  std::vector<std::pair<std::size_t, std::string>> tags;
  int code;
  bool oldLayout;
  std::string message;
};

// Lets GoogleTest show a case by its name instead of its raw bytes.
void PrintTo(const TagCase& c, std::ostream* os) {
  *os << c.name;
}

class SupplierScan : public testing::TestWithParam<TagCase> {};

TEST_P(SupplierScan, FindsTheEarliestTag) {
  const TagCase& c = GetParam();
  auto bytes = filled(c.size);
  for (const auto& [at, text] : c.tags) put(bytes, at, text);
  const pack::Supplier s = pack::detectSupplier(formats::ByteReader(bytes));
  EXPECT_EQ(s.code, c.code);
  EXPECT_EQ(s.oldLayout, c.oldLayout);
  EXPECT_EQ(s.message, c.message);
}

// The cases pin the scan down: the earliest tag wins whatever its kind, a tag must start by offset
// 996, a tag ending on a short file's last byte still counts, matching is case-sensitive, "ITT" is
// no tag but "IIT" is, and Noyes and NetTest bring the 1995 layout.
INSTANTIATE_TEST_SUITE_P(
    Tags, SupplierScan,
    testing::Values(
        TagCase{"EarliestWins", 2000, {{500, "OCP"}, {300, "Exf"}}, 2, false, "Exfo File"},
        TagCase{"At996Found", 2000, {{996, "OCP"}}, 1, false, "OCP File"},
        TagCase{"At997NotFound", 2000, {{997, "OCP"}}, 0, false, ""},
        TagCase{"AtTheEndOfAShortFile", 40, {{37, "Yok"}}, 3, false, "Yokogawa File"},
        TagCase{"CaseSensitive", 2000, {{10, "ocp"}, {20, "NOY"}}, 0, false, ""},
        TagCase{"NoyesIs1995", 2000, {{50, "Noy"}}, 4, true, "Noyes File - SOR 1995"},
        TagCase{"NetTestIs1995", 2000, {{50, "GNN"}}, 5, true, "NetTest file - SOR 1995"},
        TagCase{"Kingfisher", 2000, {{50, "ITT"}, {60, "IIT"}}, 6, false, "IIT - Kingfisher File"},
        TagCase{"TooShortForATag", 2, {}, 0, false, ""}),
    [](const testing::TestParamInfo<TagCase>& info) { return info.param.name; });

// A Map block with the given entries (name, size) and nothing after it.
std::vector<std::uint8_t> mapBlock(
    bool version200, std::int32_t mbs, std::int16_t nb,
    const std::vector<std::pair<std::string, std::int32_t>>& entries) {
  // The 2.00 header is "Map" with its NUL, then the revision, MBS and NB, 12 bytes in all, or 8
  // without the id. Each entry is its name with NUL, a revision and a size, so "GenParams" takes
  // 16 bytes.
  formats::ByteWriter w;
  if (version200) w.cstring("Map");
  w.u16le(200);
  w.i32le(mbs);
  w.i16le(nb);
  for (const auto& [name, size] : entries) {
    w.cstring(name);
    w.u16le(200);
    w.i32le(size);
  }
  return w.take();
}

// Walks the Map and returns its printed report, handing the walk result out when a pointer is
// given.
std::string report(const std::vector<std::uint8_t>& bytes, formats::MapWalk* result = nullptr) {
  const auto walk = formats::walkMap(formats::ByteReader(bytes));
  if (result != nullptr) *result = walk;
  return pack::mapReport(walk);
}

constexpr const char* banner =
    "We are a SOR file\n"
    "Here we print out the Map block and all inside it\n"
    "Map block ID, revision number MRN, Map block size MBS, number of blocks inc. Map block NB\n";

// The FxdParams pointer starts at MBS and adds the size of each block listed before FxdParams, 150
// + 100 + 200 = 450; the DataPts pointer goes on until DataPts is listed, 450 + 92 = 542. Entries
// start at 12, 28, 44 and 60, 16 bytes apart.
TEST(MapReport, PointersStopGrowingOnceTheirBlockIsListed) {
  formats::MapWalk r;
  const std::string out = report(
      mapBlock(true, 150, 5,
               {{"GenParams", 100}, {"SupParams", 200}, {"FxdParams", 92}, {"DataPts", 3000}}),
      &r);
  EXPECT_EQ(r.failure.kind, formats::SorFailureKind::none);
  EXPECT_EQ(r.fxdParamsOffset, 450);
  EXPECT_EQ(r.dataPtsOffset, 542);
  // Each entry line shows name, revision, size and NB, then the two pointers as they stand after
  // that entry, such as 150 + 100 = 250 after GenParams.
  EXPECT_EQ(out, std::string(banner) +
                     "MapMap\n"
                     "We are a version 200 SOR file\n"
                     "fxdparams_pointer 150   datapts_pointer 150\n"
                     "Map 200 150 5\n"
                     "tell_start 12\n"
                     "GenParams 9\n"
                     "GenParams 200 100 5 250 250 \n"
                     "tell_start 28\n"
                     "SupParams 9\n"
                     "SupParams 200 200 5 450 450 \n"
                     "tell_start 44\n"
                     "FxdParams 9\n"
                     "FxdParams 200 92 5 450 542 \n"
                     "tell_start 60\n"
                     "DataPts 7\n"
                     "DataPts 200 3000 5 450 542 \n");
}

TEST(MapReport, OldHeaderHasNoIdAndEntriesStartAt8) {
  // The first two bytes, C8 00, are the revision 200 with the low byte first, and the entries
  // start at 8 with no id before them.
  auto bytes = mapBlock(false, 40, 2, {{"FxdParams", 60}});
  const std::string out = report(bytes);
  // The first bytes C8 00 are shown up to their NUL after "Map".
  EXPECT_EQ(out, std::string(banner) +
                     "Map\xC8\n"
                     "200 40\n"
                     "fxdparams_pointer 40   datapts_pointer 40\n"
                     "200 40 2\n"
                     "tell_start 8\n"
                     "FxdParams 9\n"
                     "FxdParams 200 60 2 40 100 \n");
}

TEST(MapReport, OneBlockOrFewerMeansNoEntries) {
  // NB counts the Map block itself, so 1 or less means no entries are read, and both pointers stay
  // at MBS, 99.
  for (const std::int16_t nb : {1, 0, -3}) {
    formats::MapWalk r;
    const std::string out = report(mapBlock(true, 99, nb, {{"GenParams", 100}}), &r);
    EXPECT_EQ(r.failure.kind, formats::SorFailureKind::none);
    EXPECT_EQ(r.fxdParamsOffset, 99);
    EXPECT_EQ(r.dataPtsOffset, 99);
    EXPECT_EQ(out.find("tell_start"), std::string::npos) << nb;
  }
}

// Neither FxdParams nor DataPts is listed, so both pointers take every size: 30 + 100 + 5 = 135.
TEST(MapReport, MissingBlocksLeaveThePointersAfterAllEntries) {
  formats::MapWalk r;
  (void)report(mapBlock(true, 30, 3, {{"GenParams", 100}, {"KeyEvents", 5}}), &r);
  EXPECT_EQ(r.fxdParamsOffset, 135);
  EXPECT_EQ(r.dataPtsOffset, 135);
}

TEST(MapReport, BlockIdWithoutNulStopsAfterItsStartLine) {
  // NB 3 promises two entries but only one is written; the 40 "A"s after it hold no NUL, so the
  // second id fails just after its tell_start line at 28, with the pointers at 60 + 100 = 160.
  auto bytes = mapBlock(true, 60, 3, {{"GenParams", 100}});
  const std::vector<std::uint8_t> longName(40, 'A');
  bytes.insert(bytes.end(), longName.begin(), longName.end());
  formats::MapWalk r;
  const std::string out = report(bytes, &r);
  EXPECT_EQ(r.failure.kind, formats::SorFailureKind::mapBlockId);
  EXPECT_TRUE(out.ends_with("GenParams 200 100 3 160 160 \ntell_start 28\n")) << out;
}

TEST(MapReport, EntryCutShortStopsAfterItsIdLine) {
  auto bytes = mapBlock(true, 60, 4, {{"GenParams", 100}, {"SupParams", 7}});
  // Cutting 3 bytes from the last 4-byte size leaves the second id readable but not its size.
  bytes.resize(bytes.size() - 3);  // the second entry's size is cut
  formats::MapWalk r;
  const std::string out = report(bytes, &r);
  EXPECT_EQ(r.failure.kind, formats::SorFailureKind::mapEntry);
  EXPECT_TRUE(out.ends_with("tell_start 28\nSupParams 9\n")) << out;
}

TEST(MapReport, HeaderCutShortShowsWhatWasRead) {
  const auto full = mapBlock(false, 40, 2, {});
  // These are seven bytes of an 8-byte old header: the revision and MBS (6 bytes) are read and
  // printed, NB is not.
  std::string out = report(std::vector<std::uint8_t>(full.begin(), full.begin() + 7));
  EXPECT_TRUE(out.ends_with("200 40\nfxdparams_pointer 40   datapts_pointer 40\n")) << out;

  formats::MapWalk r;
  // "Map", its NUL and one byte of the revision: the 2.00 header is recognized but cannot be read.
  out = report(std::vector<std::uint8_t>{'M', 'a', 'p', 0, 200}, &r);
  EXPECT_EQ(r.failure.kind, formats::SorFailureKind::mapHeader);
  EXPECT_TRUE(out.ends_with("MapMap\nWe are a version 200 SOR file\n")) << out;
}

}  // namespace
