// The built programs on the platform's own terms: file names outside ASCII
// on the command line, and PSin at its fixed path on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/psin_path.h"
#include "sift/kernels/filter_kernels.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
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
  EXPECT_EQ(siftNamed.errors, "");
  EXPECT_EQ(siftPlain.errors, "");
#ifdef _WIN32
  EXPECT_TRUE(siftNamed.crLfLineEnds);  // standard output in text mode
#endif

  const auto packed = runProgram(TRACEPACK_EXE, {utf8(named)});
  EXPECT_EQ(packed.status, 0) << packed.output;
  EXPECT_EQ(packed.errors, "");
  EXPECT_NE(packed.output.find("argv[1]=\"" + utf8(named) + "\"\n"), std::string::npos);
  const auto psinBytes = testsupport::readBytes(dir / "PSin");

  const auto output = dir.path() / fs::path(u8"Выход с пробелом.sor");
  const auto unpacked = runProgram(TRACEUNPACK_EXE, {utf8(output)});
  EXPECT_EQ(unpacked.status, 1) << unpacked.output;
  EXPECT_EQ(unpacked.errors, "");
  ASSERT_TRUE(fs::exists(output));

  const auto repacked = runProgram(TRACEPACK_EXE, {utf8(output)});
  EXPECT_EQ(repacked.status, 1) << repacked.output;
  EXPECT_EQ(repacked.errors, "");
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
  // Also run with each filter kernel forced through the environment; the
  // program refuses one this CPU cannot run, and the run is skipped.
  if (const std::string refusal = sift::kernelRequestRefusal(sift::filterKernelChoice());
      !refusal.empty()) {
    GTEST_SKIP() << refusal;
  }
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
    if (run.status == 0) {
      EXPECT_EQ(run.errors, "");
    }
  }
}

#ifndef _WIN32
// PSin in a folder the user may not create files in. Root may create files
// anywhere, so as root the program runs as the unprivileged user "nobody"
// (uid and gid 65534) through setpriv; the test skips where that is not
// possible.
class UnprivilegedRun {
 public:
  UnprivilegedRun() {
    if (::geteuid() != 0) {
      usable_ = true;
      return;
    }
    if (!fs::exists(setpriv)) return;
    prefix_ = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    usable_ = run("/bin/true", {}).status == 0;
  }
  [[nodiscard]] bool usable() const { return usable_; }
  [[nodiscard]] testsupport::ProgramRun run(const std::string& exe,
                                            const std::vector<std::string>& args) const {
    if (prefix_.empty()) return runProgram(exe, args);
    std::vector<std::string> all = prefix_;
    all.push_back(exe);
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(setpriv, all);
  }

 private:
  static constexpr const char* setpriv = "/usr/bin/setpriv";
  std::vector<std::string> prefix_;
  bool usable_ = false;
};

TEST(ProgramsOnLockedFolder, PsinIsWrittenInPlaceOnlyWhenTheFileItselfIsWritable) {
  const UnprivilegedRun user;
  if (!user.usable()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  const TempDir dir;
  const auto trace = dir / "trace.sor";
  testsupport::writeBytes(trace, someTrace());
  const auto reference = dir / "reference";
  const auto folder = dir / "viewer";
  const auto psin = folder / "PSin";
  fs::create_directory(folder);
  using fs::perms;
  const perms readable = perms::owner_read | perms::group_read | perms::others_read;
  const perms writable = perms::owner_write | perms::group_write | perms::others_write;
  const perms searchable = perms::owner_exec | perms::group_exec | perms::others_exec;
  fs::permissions(dir.path(), readable | searchable | writable);
  fs::permissions(trace, readable);
  {
    const testsupport::ScopedPsinPath where(reference);
    const auto packed = runProgram(TRACEPACK_EXE, {trace.string()});
    ASSERT_EQ(packed.status, 0);
    EXPECT_EQ(packed.errors, "");
  }
  const auto expected = testsupport::readBytes(reference);
  const std::vector<std::uint8_t> old(expected.size() + 100, 7);  // longer: must be cut
  const testsupport::ScopedPsinPath where(psin);

  struct Case {
    const char* name;
    bool psinExists;
    perms psinPermissions;
    int status;
    bool inPlace;
  };
  const std::vector<Case> cases = {
      {"writable PSin: written in place", true, readable | writable, 0, true},
      {"read-only PSin: refused, untouched", true, readable, 2, false},
      {"no PSin: refused, nothing created", false, readable, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(folder, readable | searchable | writable);
    fs::remove(psin);
    if (c.psinExists) {
      testsupport::writeBytes(psin, old);
      fs::permissions(psin, c.psinPermissions);
    }
    fs::permissions(folder, readable | searchable);
    const auto packed = user.run(TRACEPACK_EXE, {trace.string()});
    fs::permissions(folder, readable | searchable | writable);
    EXPECT_EQ(packed.status, c.status) << packed.output << packed.errors;
    const std::string note = psin.string() + " : written in place";
    EXPECT_EQ(packed.errors.find(note) != std::string::npos, c.inPlace) << packed.errors;
    if (c.status == 0) {
      EXPECT_EQ(testsupport::readBytes(psin), expected);
    } else {
      EXPECT_TRUE(packed.output.ends_with(psin.string() + " : cannot write file\n"))
          << packed.output;
      EXPECT_EQ(fs::exists(psin), c.psinExists);
      if (c.psinExists) {
        EXPECT_EQ(testsupport::readBytes(psin), old);
      }
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename(), "PSin");  // no temporary file left
    }
  }
}
#endif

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
  EXPECT_EQ(packed.errors, "");
  const auto psinBytes = testsupport::readBytes(psin);
  EXPECT_GT(psinBytes.size(), 3U);

  const auto unpacked = runProgram(TRACEUNPACK_EXE, {utf8(output)});
  EXPECT_EQ(unpacked.status, 1) << unpacked.output;
  EXPECT_EQ(unpacked.errors, "");
  const auto repacked = runProgram(TRACEPACK_EXE, {utf8(output)});
  EXPECT_EQ(repacked.status, 1) << repacked.output;
  EXPECT_EQ(repacked.errors, "");
  EXPECT_EQ(testsupport::readBytes(psin), psinBytes);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(psin.parent_path())) ++entries;
  EXPECT_EQ(entries, 1U);  // PSin alone: no temporary file left

  fs::remove_all(vendorFolder, ec);
#endif
}

}  // namespace
