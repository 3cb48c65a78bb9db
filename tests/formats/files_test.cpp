// Whole-file writes, the PSin path and the Map walk.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <filesystem>
#include <vector>

#include "formats/bytes/byte_writer.h"
#include "runtime/file_io.h"
#include "runtime/psin_path.h"
#include "formats/sor/sor_file.h"
#include "formats/sor/sor_format.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Counts the entries directly in dir, so a test can check that a write left no extra file.
std::size_t entriesIn(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WriteFileAtomically, ReplacesTheFileWhole) {
  const TempDir dir;
  const auto target = dir / "out.bin";
  testsupport::writeBytes(target, {9, 9, 9, 9, 9, 9});
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  // The new content is shorter than the old, so the read matches only if the file was replaced
  // whole rather than written over its first bytes.
  ASSERT_TRUE(runtime::writeFileAtomically(target.string(), bytes));
  EXPECT_EQ(testsupport::readBytes(target), bytes);
  EXPECT_EQ(entriesIn(dir.path()), 1U);  // no temporary file left behind
}

#ifndef _WIN32
TEST(WriteFileAtomically, LeavesTheOldFileWhenTheWriteFails) {
  const TempDir dir;
  const auto target = dir / "PSin";
  const std::vector<std::uint8_t> old = {7, 7, 7};
  testsupport::writeBytes(target, old);

  // A file size limit makes the write itself fail part way.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring the signal
  // makes the write fail with an error instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // A limit of 1000 bytes lets the 5000-byte write start and then fail partway.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written =
      runtime::writeFileAtomically(target.string(), std::vector<std::uint8_t>(5000, 1));
  // The limit and the handler are restored before the checks, so reading the target back and later
  // tests run without the limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(testsupport::readBytes(target), old);
  // The old content survives and the temporary file is gone.
  EXPECT_EQ(entriesIn(dir.path()), 1U);
}
#endif

TEST(WriteFileAtomically, FailsForMissingFoldersAndDirectories) {
  const TempDir dir;
  EXPECT_FALSE(
      runtime::writeFileAtomically((dir / "missing" / "f").string(), std::vector<std::uint8_t>{1}));
  // A directory as the target and an empty path fail too, and none of the three attempts leaves
  // anything in the folder.
  EXPECT_FALSE(runtime::writeFileAtomically(dir.path().string(), std::vector<std::uint8_t>{1}));
  EXPECT_FALSE(runtime::writeFileAtomically("", std::vector<std::uint8_t>{1}));
  EXPECT_EQ(entriesIn(dir.path()), 0U);
}

TEST(ReadWholeFile, ReadsFilesAndRefusesDirectoriesAndMissingFiles) {
  const TempDir dir;
  testsupport::writeBytes(dir / "f", {1, 2});
  EXPECT_EQ(runtime::readWholeFile((dir / "f").string()), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(runtime::readWholeFile((dir / "g").string()).has_value());
  EXPECT_FALSE(runtime::readWholeFile(dir.path().string()).has_value());
}

TEST(PsinPath, IsTheFixedPathUnlessTheVariableIsSet) {
  {
    const testsupport::ScopedPsinPath empty("");
    EXPECT_EQ(runtime::psinPath(), runtime::psinFixedPath);
  }
  const testsupport::ScopedPsinPath set("/tmp/x/PSin");
  EXPECT_EQ(runtime::psinPath(), "/tmp/x/PSin");
  EXPECT_TRUE(runtime::psinFixedPath.ends_with("PlotDesk Libs\\PSin"));
}

// Builds only a Map block: in the version-200 layout it opens with the id Map and a NUL, then
// version 200, the Map size mbs, a block count that includes the Map itself, and for each entry a
// NUL-ended id, a version and a size.
std::vector<std::uint8_t> mapOnly(
    bool version200, std::int32_t mbs,
    const std::vector<std::pair<std::string, std::int32_t>>& entries) {
  formats::ByteWriter w;
  if (version200) w.cstring("Map");
  w.u16le(200);
  w.i32le(mbs);
  w.i16le(static_cast<std::int16_t>(entries.size() + 1));
  for (const auto& [name, size] : entries) {
    w.cstring(name);
    w.u16le(200);
    w.i32le(size);
  }
  return w.take();
}

TEST(MapWalk, OffsetsAreMbsPlusTheSizesListedBefore) {
  for (const bool version200 : {true, false}) {
    const auto file = mapOnly(version200, 150,
                              {{"GenParams", 100},
                               {"SupParams", 200},
                               {"FxdParams", 92},
                               {"DataPts", 5000},
                               {"Cksum", 8}});
    // 150 + 100 + 200 puts FxdParams at 450, and 450 + 92 puts DataPts at 542, in both layouts.
    const auto walk = formats::walkMap(formats::ByteReader(file));
    EXPECT_EQ(walk.failure.kind, formats::SorFailureKind::none);
    EXPECT_EQ(walk.version200, version200);
    EXPECT_EQ(walk.fxdParamsOffset, 450);
    EXPECT_EQ(walk.dataPtsOffset, 542);
    ASSERT_EQ(walk.entries.size(), 5U);
    // The first entry follows 4 bytes of id (version 200 only), 2 of version, 4 of size and 2 of
    // count, which gives 12 or 8.
    EXPECT_EQ(walk.entries[0].start, version200 ? 12 : 8);
    EXPECT_EQ(walk.entries[2].fxdParamsOffset, 450);
    EXPECT_EQ(walk.entries[2].dataPtsOffset, 542);
  }
}

TEST(MapWalk, SingleBlockAndBrokenMaps) {
  const auto single = formats::walkMap(formats::ByteReader(mapOnly(true, 12, {})));
  EXPECT_EQ(single.failure.kind, formats::SorFailureKind::none);
  EXPECT_EQ(single.fxdParamsOffset, 12);
  EXPECT_EQ(single.dataPtsOffset, 12);

  auto truncated = mapOnly(true, 40, {{"GenParams", 10}, {"DataPts", 10}});
  // Dropping 3 bytes cuts the last entry's size field, so the first entry is kept and the second
  // fails.
  truncated.resize(truncated.size() - 3);
  const auto cut = formats::walkMap(formats::ByteReader(truncated));
  EXPECT_EQ(cut.failure.kind, formats::SorFailureKind::mapEntry);
  EXPECT_EQ(cut.entries.size(), 1U);

  // A 40-character id is refused as a block id even though its NUL is written.
  auto noNul = mapOnly(true, 60, {{std::string(40, 'A'), 10}});
  EXPECT_EQ(formats::walkMap(formats::ByteReader(noNul)).failure.kind,
            formats::SorFailureKind::mapBlockId);

  // After Map and its NUL only one byte is left, too few for the version field.
  const std::vector<std::uint8_t> tiny = {'M', 'a', 'p', 0, 200};
  EXPECT_EQ(formats::walkMap(formats::ByteReader(tiny)).failure.kind,
            formats::SorFailureKind::mapHeader);
}

TEST(SorFile, BlockTablePlacesEachListedBlockOnce) {
  // Blocks: the Map (39 bytes with its three entries), "Aa" (4 bytes), "Bb"
  // (6 bytes, of which the file holds 3), then "Aa" listed a second time.
  auto bytes = mapOnly(true, 39, {{"Aa", 4}, {"Bb", 6}, {"Aa", 5}});
  // 12 header bytes plus three 9-byte entries (3 of id, 2 of version, 4 of size) make the 39 that
  // the Map gives as its own size.
  ASSERT_EQ(bytes.size(), 39U);
  // The file now ends at 46: Aa spans 39 to 42, Bb starts at 43 with 3 of its 6 bytes present, and
  // the second Aa starts at 49.
  bytes.insert(bytes.end(), {'A', 'a', 0, 'x', 'B', 'b', 0});
  const formats::SorFile file = formats::parseSor(bytes);
  EXPECT_EQ(file.map.failure.kind, formats::SorFailureKind::none);
  ASSERT_EQ(file.blocks.size(), 3U);
  EXPECT_EQ(file.blocks[1].start, 43);
  EXPECT_EQ(file.blocks[2].start, 49);

  const formats::SorBlock* first = file.block("Aa");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->start, 39);  // the first listing wins
  EXPECT_TRUE(file.startsWithId(*first));
  EXPECT_EQ(file.blockBytes(*first).size(), 4);
  const formats::SorBlock* cut = file.block("Bb");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(file.blockBytes(*cut).size(), 3);            // clipped at the file end
  EXPECT_EQ(file.blockBytes(file.blocks[2]).size(), 0);  // starts past the end
  EXPECT_EQ(file.block("Cc"), nullptr);

  // A Map that breaks keeps the blocks read before the break.
  auto broken = mapOnly(true, 40, {{"GenParams", 10}, {"DataPts", 10}});
  broken.resize(broken.size() - 3);
  const formats::SorFile partial = formats::parseSor(broken);
  EXPECT_EQ(partial.map.failure.kind, formats::SorFailureKind::mapEntry);
  ASSERT_EQ(partial.blocks.size(), 1U);
  EXPECT_EQ(partial.blocks[0].id, "GenParams");
}

TEST(SupplierTagScan, EarliestPositionWinsWithinTheFirst997Starts) {
  static constexpr std::string_view tags[] = {"OCP", "Exf", "Yok"};
  std::vector<std::uint8_t> file(1200, ' ');
  const auto put = [&file](std::size_t at, std::string_view tag) {
    std::copy(tag.begin(), tag.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(500, "OCP");
  put(300, "Exf");
  // Exf at 300 wins over OCP at 500, although OCP comes first in tags; tagIndex is Exf's index in
  // tags.
  auto match = formats::scanSupplierTag(formats::ByteReader(file), tags);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->tagIndex, 1U);
  EXPECT_EQ(match->position, 300);

  std::vector<std::uint8_t> late(1200, ' ');
  // Only starts 0 to 996 are tried, so a tag at 997 is missed and the same tag at 996 is found.
  std::copy_n("Yok", 3, late.begin() + 997);
  EXPECT_FALSE(formats::scanSupplierTag(formats::ByteReader(late), tags).has_value());
  std::copy_n("Yok", 3, late.begin() + 996);
  EXPECT_EQ(formats::scanSupplierTag(formats::ByteReader(late), tags)->position, 996);

  // A tag needs all three of its bytes inside the file: xOC holds none, while a file that is
  // exactly OCP matches at 0.
  const std::vector<std::uint8_t> shortFile = {'x', 'O', 'C'};
  EXPECT_FALSE(formats::scanSupplierTag(formats::ByteReader(shortFile), tags).has_value());
  const std::vector<std::uint8_t> exact = {'O', 'C', 'P'};
  EXPECT_TRUE(formats::scanSupplierTag(formats::ByteReader(exact), tags).has_value());
}

}  // namespace
