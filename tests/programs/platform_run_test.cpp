// The built programs on the platform's own terms: file names outside ASCII
// on the command line, and PSin at its fixed path on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/psin_path.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::runProgram;
using testsupport::TempDir;

// A real sample when present, else a synthetic trace.
std::vector<std::uint8_t> someTrace() {
  const auto samples = testsupport::sampleFiles();
  if (!samples.empty()) return testsupport::readBytes(samples.front());
  return testsupport::buildSyntheticSor(testsupport::TraceShape{});
}

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

TEST(ProgramsOnNames, CyrillicLettersAndSpacesSurviveTheCommandLine) {
  const TempDir dir;
  const auto plain = dir / "plain.sor";
  const auto named = dir.path() / fs::path(u8"Трасса 1310 НМ.sor");
  const auto trace = someTrace();
  testsupport::writeBytes(plain, trace);
  testsupport::writeBytes(named, trace);
  const testsupport::ScopedPsinPath psin(dir / "PSin");

  const auto siftPlain = runProgram(TRACESIFT_EXE, {utf8(plain)});
  const auto siftNamed = runProgram(TRACESIFT_EXE, {utf8(named)});
  EXPECT_EQ(siftNamed.status, siftPlain.status);
  EXPECT_EQ(siftNamed.output, siftPlain.output);
#ifdef _WIN32
  EXPECT_TRUE(siftNamed.crLfLineEnds);  // standard output in text mode
#endif

  const auto packed = runProgram(TRACEPACK_EXE, {utf8(named)});
  EXPECT_EQ(packed.status, 0) << packed.output;
  EXPECT_NE(packed.output.find("argv[1]=\"" + utf8(named) + "\"\n"), std::string::npos);
  const auto psinBytes = testsupport::readBytes(dir / "PSin");

  const auto output = dir.path() / fs::path(u8"Выход с пробелом.sor");
  const auto unpacked = runProgram(TRACEUNPACK_EXE, {utf8(output)});
  EXPECT_EQ(unpacked.status, 1) << unpacked.output;
  ASSERT_TRUE(fs::exists(output));

  const auto repacked = runProgram(TRACEPACK_EXE, {utf8(output)});
  EXPECT_EQ(repacked.status, 1) << repacked.output;
  EXPECT_EQ(testsupport::readBytes(dir / "PSin"), psinBytes);

  // The name is printed as it was given, in UTF-8.
  const auto missing = dir.path() / fs::path(u8"Нет такого.sor");
  const auto refused = runProgram(TRACESIFT_EXE, {utf8(missing)});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, utf8(missing) + " : cannot open file\n");
}

// The built program gives, on every real sample, the report the golden
// files hold (the same files serve every platform).
TEST(ProgramsOnSamples, TracesiftPrintsTheExpectedReportForEveryRealSample) {
  const auto samples = testsupport::sampleFiles();
  if (samples.empty()) GTEST_SKIP() << "real sample files not present";
  const TempDir dir;
  for (const auto& sample : samples) {
    SCOPED_TRACE(utf8(sample.filename()));
    fs::copy_file(sample, dir / "trace.sor", fs::copy_options::overwrite_existing);
    const auto run = runProgram(TRACESIFT_EXE, {"trace.sor"}, dir.path());
    const auto golden = testsupport::testDataPath("sift_reports") / (sample.filename() += ".txt");
    EXPECT_EQ("status " + std::to_string(run.status) + "\n" + run.output,
              testsupport::readText(golden));
  }
}

#ifdef _WIN32
// True when this Windows is Wine (its ntdll exports wine_get_version).
bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// Without TRACE_PSIN_PATH both converters use the viewer's fixed path. The
// test makes and removes the viewer's folders, so it runs only in a Wine
// prefix, never on a real Windows machine.
TEST(ProgramsOnFixedPsinPath, WrittenAndReadWhereTheViewerKeepsIt) {
#ifndef _WIN32
  GTEST_SKIP() << "the fixed path is a Windows path";
#else
  if (!underWine()) GTEST_SKIP() << "changes the viewer's folders: runs under Wine only";
  const fs::path psin(std::string(runtime::psinFixedPath));
  const fs::path vendorFolder = "C:\\Program Files\\Quillon Instruments";
  std::error_code ec;
  fs::remove_all(vendorFolder, ec);
  const testsupport::ScopedPsinPath unset("");
  const TempDir dir;
  const auto trace = dir / "trace.sor";
  testsupport::writeBytes(trace, someTrace());
  const auto output = dir / "out.sor";
  const std::string shownPsin(runtime::psinFixedPath);

  // The folder is missing: one line naming the path, status 2, nothing written.
  const auto noFolderPack = runProgram(TRACEPACK_EXE, {utf8(trace)});
  EXPECT_EQ(noFolderPack.status, 2);
  EXPECT_TRUE(noFolderPack.output.ends_with("\n" + shownPsin + " : cannot write file\n"))
      << noFolderPack.output;
  const auto noFolderUnpack = runProgram(TRACEUNPACK_EXE, {utf8(output)});
  EXPECT_EQ(noFolderUnpack.status, 2);
  EXPECT_TRUE(noFolderUnpack.output.ends_with("\n" + shownPsin + " : cannot open file\n"))
      << noFolderUnpack.output;
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(psin));

  ASSERT_TRUE(fs::create_directories(psin.parent_path()));
  testsupport::writeBytes(psin, {1, 2, 3});  // an old PSin, replaced by the next run
  const auto packed = runProgram(TRACEPACK_EXE, {utf8(trace)});
  EXPECT_EQ(packed.status, 0) << packed.output;
  const auto psinBytes = testsupport::readBytes(psin);
  EXPECT_GT(psinBytes.size(), 3U);

  const auto unpacked = runProgram(TRACEUNPACK_EXE, {utf8(output)});
  EXPECT_EQ(unpacked.status, 1) << unpacked.output;
  const auto repacked = runProgram(TRACEPACK_EXE, {utf8(output)});
  EXPECT_EQ(repacked.status, 1) << repacked.output;
  EXPECT_EQ(testsupport::readBytes(psin), psinBytes);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(psin.parent_path())) ++entries;
  EXPECT_EQ(entries, 1U);  // PSin alone: no temporary file left

  fs::remove_all(vendorFolder, ec);
#endif
}

}  // namespace
