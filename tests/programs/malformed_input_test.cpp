// The malformed-input table: every program, through its command-line entry,
// on inputs that are empty, missing, not files, oversized, cut short or
// carrying impossible point counts. Each ends with its documented status and
// one line naming the file, and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/file_io.h"
#include "runtime/run_outcome.h"
#include "formats/sor/sor_format.h"
#include "pack/pack.h"
#include "sift/app/command_line.h"
#include "sift/classic/analysis.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"
#include "unpack/unpack.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

#ifdef _WIN32
// The null device opens like a file but reads as zero bytes, so the "device" row expects the same
// messages as the "empty" row.
constexpr const char* nullDevice = "NUL";
#else
constexpr const char* nullDevice = "/dev/null";
#endif

// What `check` compares: the exit status, the last line of standard output, and whether the run
// handed back an output file.
struct Outcome {
  int status;
  std::string lastLine;  // without its newline
  bool fileWritten;
};

Outcome outcomeOf(const runtime::RunOutcome& run) {
  std::string text = run.output;
  // One trailing newline is dropped before searching, so "a\nb\n" gives "b". Output with no
  // newline is its own last line, and empty output gives an empty line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const auto cut = text.rfind('\n');
  return {run.status, cut == std::string::npos ? text : text.substr(cut + 1), run.file.has_value()};
}

// A well-formed trace of 4000 points, each 5000. The "count beyond the file" row (4001) and the
// "data points cut" row (which expects 4000) both rely on this count.
testsupport::SyntheticSor smallTrace() {
  testsupport::SyntheticSor synthetic;
  synthetic.supplier = "Synthetic";
  synthetic.points.assign(4000, 5000);
  return synthetic;
}

// Where each block after the Map starts: the Map's size, then the sizes its
// entries list, added up.
std::vector<std::size_t> blockStarts(const std::vector<std::uint8_t>& file) {
  const auto walk = formats::walkMap(formats::ByteReader(file));
  std::vector<std::size_t> starts;
  // Block offsets start right after the Map, so `mbs` is the first start. With `mbs` 100 and entry
  // sizes 50 and 200, the starts are 100 and 150.
  auto at = static_cast<std::size_t>(walk.mbs);
  for (const auto& entry : walk.entries) {
    // A start at or past the file end is skipped, so a Map listing more bytes than the file holds
    // yields fewer starts, and the size assertion below fails.
    if (at < file.size()) starts.push_back(at);
    at += static_cast<std::size_t>(entry.size);
  }
  return starts;
}

// Each test gets a fresh temporary folder, and the PSin path points inside it. A `pack` run
// therefore writes there and never to the fixed path.
class MalformedInput : public testing::Test {
 public:
  runtime::RunOutcome sift(const std::string& path) const {
    // The command-line entry is called in-process with a program name and one path, as if typed on
    // the command line.
    return sift::run(std::vector<std::string>{"tracesift", path});
  }
  runtime::RunOutcome pack(const std::string& path) const {
    return pack::run(std::vector<std::string>{"tracepack", path});
  }

  fs::path put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    auto path = dir / name;
    testsupport::writeBytes(path, bytes);
    return path;
  }

  // `dir` must stay declared before `psin`, because members are built in declaration order and
  // `psin` is initialised from `dir`.
  TempDir dir;
  testsupport::ScopedPsinPath psin{dir / "PSin"};
};

// What one program does with one input: its status, and the end of its last
// line after "<path> : " (or the whole last line when `wholeLine`).
struct Expected {
  int status;
  std::string message;
  // When true, the message must match the entire last line, with no "<path> : " prefix.
  bool wholeLine = false;
  // Only the `pack` run on the count-0 row is expected to produce a file.
  bool writes = false;
};

struct Row {
  std::string name;
  // Called with the fixture so it can use `put` and `dir`. The path it returns need not exist
  // (missing) or lie under `dir` (device).
  std::function<fs::path(const MalformedInput&)> make;
  Expected sift;
  Expected pack;
};

void check(const runtime::RunOutcome& run, const std::string& path, const Expected& expected) {
  const Outcome got = outcomeOf(run);
  EXPECT_EQ(got.status, expected.status);
  // The expected prefix goes through `printablePath`, so the test compares the path in the same
  // form the programs print it.
  EXPECT_EQ(got.lastLine, expected.wholeLine
                              ? expected.message
                              : runtime::printablePath(path) + " : " + expected.message);
  EXPECT_EQ(got.fileWritten, expected.writes);
}

std::vector<std::uint8_t> withPointCount(std::int32_t count) {
  auto synthetic = smallTrace();
  // Only the stored count changes; the trace still holds 4000 points. Each count row therefore
  // tests the stated number alone.
  synthetic.pointCountStored = count;
  return testsupport::buildSor(synthetic);
}

TEST_F(MalformedInput, EveryProgramRefusesWithItsStatusAndOneLine) {
  // The "oversized" rows make a file of `inputSizeLimit` + 1 bytes. This text matches only while
  // the limit stays as written here.
  const std::string tooLarge = "file too large (67108865 bytes, the limit is 67108864 bytes)";
  // The two programs may differ. With a count of 0, `sift` fails with status 1, while `pack`
  // succeeds and writes a file.
  std::vector<Row> rows = {
      {"empty",
       [](const MalformedInput& t) { return t.put("empty.sor", {}); },
       {2, "file ends inside the Map header"},
       {2, "empty file"}},
      {"directory",
       [](const MalformedInput& t) { return t.dir.path(); },
       {2, "is a folder (with --json or --plot it stands for the SOR files below it)"},
       {2, "is a folder, not a file"}},
      {"not a SOR file",
       [](const MalformedInput& t) {
         // A picture's first bytes: no Map of either layout.
         const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
         std::vector<std::uint8_t> png(400, 'x');
         // The 400 bytes are all 'x' except the first eight, which are overwritten with the
         // signature.
         std::copy(std::begin(signature), std::end(signature), png.begin());
         return t.put("picture.sor", png);
       },
       {2, "not a SOR file (no Map block at its start)"},
       {2, "Map entry 1 has no block id ending within 34 bytes or lies beyond the file end"}},
      {"missing",
       [](const MalformedInput& t) { return t.dir / "missing.sor"; },
       {2, "cannot open file"},
       {2, "cannot open file"}},
      {"device",
       [](const MalformedInput&) { return fs::path(nullDevice); },
       {2, "file ends inside the Map header"},
       {2, "empty file"}},
      {"oversized",
       [](const MalformedInput& t) {
         auto big = t.put("big.sor", {1});
         // Growing the file from one byte avoids writing the full size of data.
         fs::resize_file(big, runtime::inputSizeLimit + 1);  // sparse
         return big;
       },
       {2, tooLarge},
       {2, tooLarge}},
      {"map header cut",
       [](const MalformedInput& t) {
         auto file = testsupport::buildSor(smallTrace());
         // Eight bytes stop short of a full Map header, as both programs' expected message states.
         file.resize(8);
         return t.put("cut8.sor", file);
       },
       {2, "file ends inside the Map header"},
       {2, "file ends inside the Map header"}},
      {"count 0",
       [](const MalformedInput& t) { return t.put("n0.sor", withPointCount(0)); },
       {1, "trace too short for analysis (0 samples)"},
       {0, "noiseFloor 0", true, true}},
      {"count negative",
       [](const MalformedInput& t) { return t.put("n-1.sor", withPointCount(-1)); },
       {1, "trace too short for analysis (0 samples)"},
       {2, "negative number of data points"}},
      {"count 512001",
       [](const MalformedInput& t) { return t.put("n512001.sor", withPointCount(512001)); },
       {6, "", true},
       {6, "numPts 512001", true}},
      {"count beyond the file",
       [](const MalformedInput& t) { return t.put("n4001.sor", withPointCount(4001)); },
       {2, "DataPts holds 4001 points but the file ends before them"},
       {2, "DataPts holds 4001 points but the file ends before them"}},
  };
  // Cut at every block boundary after the Map.
  const auto whole = testsupport::buildSor(smallTrace());
  const auto starts = blockStarts(whole);
  ASSERT_EQ(starts.size(), 4U);
  // GenParams, SupParams, FxdParams and DataPts missing in turn: both
  // programs give the same reason.
  const Expected cutExpected[] = {{2, "file ends inside the FxdParams block"},
                                  {2, "file ends inside the FxdParams block"},
                                  {2, "file ends inside the FxdParams block"},
                                  {2, "DataPts point count lies beyond the end of the file"}};
  // Each cut keeps every byte before block `b`. The first cut removes GenParams and everything
  // after it, and the last removes DataPts alone.
  for (std::size_t b = 0; b < starts.size(); ++b) {
    const std::vector<std::uint8_t> cut(whole.begin(),
                                        whole.begin() + static_cast<std::ptrdiff_t>(starts[b]));
    rows.push_back({"cut at " + std::to_string(starts[b]),
                    [cut, b](const MalformedInput& t) {
                      return t.put("cut" + std::to_string(b) + ".sor", cut);
                    },
                    cutExpected[b], cutExpected[b]});
  }
  // The DataPts block is the last: cut inside it.
  rows.push_back({"data points cut",
                  [&whole](const MalformedInput& t) {
                    return t.put("cutdata.sor",
                                 std::vector<std::uint8_t>(whole.begin(), whole.end() - 2));
                  },
                  {2, "DataPts holds 4000 points but the file ends before them"},
                  {2, "DataPts holds 4000 points but the file ends before them"}});

  for (const Row& row : rows) {
    // Labels any failure with the row's name, since every row goes through the same two checks.
    SCOPED_TRACE(row.name);
    // The path string is built once, so both runs and the expected messages use the identical
    // text.
    const std::string path = row.make(*this).string();
    check(sift(path), path, row.sift);
    check(pack(path), path, row.pack);
  }
}

#ifndef _WIN32
TEST_F(MalformedInput, UnreadableFileCannotBeOpened) {
  // The superuser reads files regardless of permission bits, so the refusal could not be observed.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const auto path = put("locked.sor", testsupport::buildSor(smallTrace()));
  // With no permission bits at all, even the owner cannot open the file.
  fs::permissions(path, fs::perms::none);
  check(sift(path.string()), path.string(), {2, "cannot open file"});
  check(pack(path.string()), path.string(), {2, "cannot open file"});
}
#endif

TEST_F(MalformedInput, UnpackRefusesAPsinThatIsNoFileOrTooLarge) {
  const auto run = [](const fs::path& psinPath) {
    // Points the PSin path at the argument for one call only; the previous setting returns when
    // `scoped` leaves scope.
    const testsupport::ScopedPsinPath scoped(psinPath);
    return unpack::run(std::vector<std::string>{"traceunpack", "out.sor"});
  };
  // The messages name the PSin path, not "out.sor", because `unpack` reads PSin first.
  check(run(dir.path()), dir.path().string(), {2, "is a folder, not a file"});
  check(run(nullDevice), nullDevice, {2, "0 bytes, shorter than an OC3 header"});
  // The same oversized file as in the row table, grown the same way.
  const auto big = put("big", {1});
  fs::resize_file(big, runtime::inputSizeLimit + 1);
  check(run(big), big.string(),
        {2, "file too large (67108865 bytes, the limit is 67108864 bytes)"});
}

}  // namespace
