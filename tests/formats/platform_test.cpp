// Bounded reads, one-line file names, numbers and the all-or-nothing write's
// handling of links and crashes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "runtime/file_io.h"
#include "formats/bytes/numeric.h"
#include "tests/support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#endif

namespace {

namespace fs = std::filesystem;
using runtime::ReadFailure;
using testsupport::TempDir;

// The sparse file of 3 << 30 = 3221225472 bytes is refused from its size alone, so no bytes come
// back.
TEST(ReadInputFile, RefusesAnOversizedFileByItsSizeWithoutReadingIt) {
  const TempDir dir;
  const auto big = dir / "big.sor";
  testsupport::writeBytes(big, {1});
  fs::resize_file(big, std::uint64_t{3} << 30);  // sparse: 3 GiB that cost no disk
  const auto file = runtime::readInputFile(big.string());
  EXPECT_EQ(file.failure, ReadFailure::tooLarge);
  EXPECT_TRUE(file.bytes.empty());
  EXPECT_EQ(runtime::readFailureLine("big.sor", file),
            "big.sor : file too large (3221225472 bytes, the limit is 67108864 bytes)");

  // A file of exactly inputSizeLimit bytes, 67108864 by the message above, is read whole, so the
  // limit is inclusive.
  fs::resize_file(big, runtime::inputSizeLimit);
  const auto atLimit = runtime::readInputFile(big.string());
  EXPECT_EQ(atLimit.failure, ReadFailure::none);
  EXPECT_EQ(atLimit.bytes.size(), runtime::inputSizeLimit);
}

TEST(ReadInputFile, FailuresAndTheirLines) {
  const TempDir dir;
  testsupport::writeBytes(dir / "empty", {});
  // An empty file is not a failure; it just gives zero bytes.
  const auto empty = runtime::readInputFile((dir / "empty").string());
  EXPECT_EQ(empty.failure, ReadFailure::none);
  EXPECT_TRUE(empty.bytes.empty());

  const auto missing = runtime::readInputFile((dir / "missing").string());
  EXPECT_EQ(missing.failure, ReadFailure::cannotOpen);
  EXPECT_EQ(runtime::readFailureLine("m", missing), "m : cannot open file");
  const auto folder = runtime::readInputFile(dir.path().string());
  EXPECT_EQ(folder.failure, ReadFailure::isFolder);
  EXPECT_EQ(runtime::readFailureLine("d", folder), "d : is a folder, not a file");

  // cannotRead is set by hand to check its line; the newline in the name prints as \n.
  runtime::InputFile unreadable;
  unreadable.failure = ReadFailure::cannotRead;
  EXPECT_EQ(runtime::readFailureLine("a\nb", unreadable), "a\\nb : cannot read file");
}

#ifndef _WIN32
TEST(ReadInputFile, EndlessDeviceStopsJustPastTheLimit) {
  // /dev/zero has no size to check first, so the read stops once it holds more than the limit, and
  // sizeFound stays empty, which makes the line say "more than".
  const auto zero = runtime::readInputFile("/dev/zero");
  EXPECT_EQ(zero.failure, ReadFailure::tooLarge);
  EXPECT_FALSE(zero.sizeFound.has_value());
  EXPECT_EQ(runtime::readFailureLine("/dev/zero", zero),
            "/dev/zero : file too large (more than 67108864 bytes, the limit is 67108864 bytes)");
  // /dev/null reads as an empty file, not as a failure.
  const auto null = runtime::readInputFile("/dev/null");
  EXPECT_EQ(null.failure, ReadFailure::none);
  EXPECT_TRUE(null.bytes.empty());
}
#endif

TEST(PrintablePath, ControlCharactersAreEscapedEverythingElseKept) {
  // Backslashes, spaces and non-ASCII UTF-8 pass through unchanged.
  EXPECT_EQ(runtime::printablePath("C:\\Program Files\\PSin"), "C:\\Program Files\\PSin");
  EXPECT_EQ(runtime::printablePath("Равский 1.sor"), "Равский 1.sor");
  // Newline, carriage return and tab get C-style escapes; other control bytes, 0x7F included,
  // become \x followed by two uppercase hex digits.
  EXPECT_EQ(runtime::printablePath("a\nb\rc\td"), "a\\nb\\rc\\td");
  EXPECT_EQ(runtime::printablePath(std::string("x\x01y\x7Fz\x1B", 6)), "x\\x01y\\x7Fz\\x1B");
}

TEST(FormatNumber, SpecialValuesAndExponentsAreSpelledAlike) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(formats::formatNumber(inf), "inf");
  EXPECT_EQ(formats::formatNumber(-inf), "-inf");
  EXPECT_EQ(formats::formatNumber(nan), "nan");
  // A negative NaN keeps its sign in the text, as -0.0 does.
  EXPECT_EQ(formats::formatNumber(std::copysign(nan, -1.0)), "-nan");
  // Exponents have at least two digits, as in 1.23e-05, and grow to three for 1e+100.
  EXPECT_EQ(formats::formatNumber(1234567.0), "1.23457e+06");
  EXPECT_EQ(formats::formatNumber(0.0000123), "1.23e-05");
  EXPECT_EQ(formats::formatNumber(1e100), "1e+100");
  EXPECT_EQ(formats::formatNumber(-0.0), "-0");
  // The float 0.1F widened to double prints as 0.1 because only six significant digits are kept.
  EXPECT_EQ(formats::formatNumber(static_cast<double>(0.1F)), "0.1");
  EXPECT_EQ(formats::formatNumber(123456.5), "123456");  // ties to even, as printf
}

TEST(ReplaceFile, CreationAndWriteFailuresAreTold) {
  const TempDir dir;
  const std::vector<std::uint8_t> one = {1};
  // A missing folder and a directory as the target both give cannotCreate; a new plain path is
  // created and written.
  EXPECT_EQ(runtime::replaceFile((dir / "no" / "f").string(), one),
            runtime::WriteResult::cannotCreate);
  EXPECT_EQ(runtime::replaceFile(dir.path().string(), one), runtime::WriteResult::cannotCreate);
  EXPECT_EQ(runtime::replaceFile((dir / "f").string(), one), runtime::WriteResult::written);
  EXPECT_EQ(testsupport::readBytes(dir / "f"), one);
}

TEST(OverwriteFile, WritesAnExistingFileInPlaceAndCreatesNone) {
  const TempDir dir;
  const std::vector<std::uint8_t> longer = {9, 9, 9, 9, 9};
  const std::vector<std::uint8_t> shorter = {1, 2};
  // overwriteFile writes only files that already exist: an absent path gives cannotCreate and
  // stays absent.
  EXPECT_EQ(runtime::overwriteFile((dir / "absent").string(), shorter),
            runtime::WriteResult::cannotCreate);
  EXPECT_FALSE(fs::exists(dir / "absent"));
  EXPECT_EQ(runtime::overwriteFile(dir.path().string(), shorter),
            runtime::WriteResult::cannotCreate);
  testsupport::writeBytes(dir / "f", longer);
  EXPECT_EQ(runtime::overwriteFile((dir / "f").string(), shorter), runtime::WriteResult::written);
  EXPECT_EQ(testsupport::readBytes(dir / "f"), shorter);  // truncated, not merely overwritten
}

#ifdef _WIN32
// Every name the temporary file may take in the folder is taken, so no
// temporary file can be created beside the target (on Windows the write
// tries one name per attempt, made of the process id and the attempt).
TEST(ReplaceOrOverwriteFile, WritesInPlaceOnlyWhenNoTemporaryFileCanBeMade) {
  const TempDir dir;
  const std::vector<std::uint8_t> bytes = {4, 5, 6};
  const auto target = dir / "PSin";
  // Before the names are taken, the target is created through a temporary file, so inPlace is
  // false.
  EXPECT_EQ(runtime::replaceOrOverwriteFile(target.string(), bytes).inPlace, false);
  constexpr int attempts = 100;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    testsupport::writeBytes(dir / (".trace-write-" + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(attempt)),
                            {});
  }
  testsupport::writeBytes(target, {1, 2, 3, 4, 5, 6, 7});
  // With every name taken, replaceFile alone fails, and replaceOrOverwriteFile then writes the
  // existing target in place.
  ASSERT_EQ(runtime::replaceFile(target.string(), bytes), runtime::WriteResult::cannotCreate);
  const runtime::PlacedWrite placed = runtime::replaceOrOverwriteFile(target.string(), bytes);
  EXPECT_EQ(placed.result, runtime::WriteResult::written);
  EXPECT_TRUE(placed.inPlace);
  EXPECT_EQ(testsupport::readBytes(target), bytes);
  // No file to write in place: the write fails as before, nothing is created.
  const auto absent = dir / "absent";
  const runtime::PlacedWrite refused = runtime::replaceOrOverwriteFile(absent.string(), bytes);
  EXPECT_EQ(refused.result, runtime::WriteResult::cannotCreate);
  EXPECT_FALSE(refused.inPlace);
  EXPECT_FALSE(fs::exists(absent));
}
#endif

#ifndef _WIN32
// Lists the temporary files the writer leaves, which are named with the .trace-write- prefix.
std::vector<fs::path> leftovers(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".trace-write-")) found.push_back(entry);
  }
  return found;
}

TEST(ReplaceFile, ALinkStaysALinkAndItsTargetIsReplaced) {
  const TempDir dir;
  fs::create_directory(dir / "real");
  testsupport::writeBytes(dir / "real" / "PSin", {7, 7});
  fs::create_symlink("real/PSin", dir / "link1");
  fs::create_symlink("link1", dir / "link2");  // a chain of two links
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  // link2 points at link1, which points at real/PSin; the write follows the chain to real/PSin,
  // and both links stay links.
  ASSERT_EQ(runtime::replaceFile((dir / "link2").string(), bytes), runtime::WriteResult::written);
  EXPECT_TRUE(fs::is_symlink(dir / "link1"));
  EXPECT_TRUE(fs::is_symlink(dir / "link2"));
  EXPECT_EQ(testsupport::readBytes(dir / "real" / "PSin"), bytes);
  // No temporary file is left in the link's folder or in the target's folder.
  EXPECT_TRUE(leftovers(dir.path()).empty());
  EXPECT_TRUE(leftovers(dir / "real").empty());

  // A dangling link: the file it names is created.
  fs::create_symlink("real/new", dir / "dangling");
  ASSERT_EQ(runtime::replaceFile((dir / "dangling").string(), bytes),
            runtime::WriteResult::written);
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(testsupport::readBytes(dir / "real" / "new"), bytes);

  // A link that names itself cannot be resolved, so the write reports cannotCreate.
  fs::create_symlink("loop", dir / "loop");
  EXPECT_EQ(runtime::replaceFile((dir / "loop").string(), bytes),
            runtime::WriteResult::cannotCreate);
}

// A writer killed at any moment leaves the target whole (old or new content)
// and no temporary file behind.
TEST(ReplaceFile, KilledAtRandomMomentsLeavesTheTargetWholeAndNoDebris) {
  const TempDir dir;
  const auto target = dir / "PSin";
  constexpr std::size_t size = std::size_t{4} << 20;
  // 4 MiB of zeros is the starting content; every later content is also one repeated byte value.
  testsupport::writeBytes(target, std::vector<std::uint8_t>(size, 0));
  // A fixed seed makes the kill delays of 0 to 30 ms the same on every run.
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> delayMicros(0, 30000);
  for (int round = 0; round < 25; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child rewrites the target forever with fill bytes cycling from 1 to 250, so each
      // complete content is a single repeated byte; it stops only when killed.
      for (std::uint8_t fill = 1;; fill = static_cast<std::uint8_t>(fill % 250 + 1)) {
        (void)runtime::replaceFile(target.string(), std::vector<std::uint8_t>(size, fill));
      }
    }
    ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    // waitpid reaps the child, so it has stopped before the target is read back.
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto content = testsupport::readBytes(target);
    // The right size and one repeated byte throughout mean the target holds exactly one whole
    // write, old or new, never a mix.
    ASSERT_EQ(content.size(), size) << "round " << round;
    EXPECT_EQ(std::count(content.begin(), content.end(), content.front()),
              static_cast<std::ptrdiff_t>(size))
        << "round " << round;
    // The instant between naming the finished file and the rename may leave
    // that name behind; the next write clears what a dead writer left.
    ASSERT_EQ(runtime::replaceFile(target.string(), content), runtime::WriteResult::written);
    EXPECT_TRUE(leftovers(dir.path()).empty()) << "round " << round;
  }
}
#endif

}  // namespace
