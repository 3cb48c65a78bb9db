// The files of a tracesift batch: folders walked for SOR files, paths read
// from standard input, and on Windows wildcards expanded by the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The "file" of each JSON row, in order, with the folder separator that
// Windows puts between a folder and its files (an escaped "\\") read as "/".
std::vector<std::string> filesOf(const std::string& rows) {
  // Finds each "file":" key and copies up to the next quote; escapes other than a doubled
  // backslash, such as \n, are kept as their two characters.
  std::vector<std::string> files;
  const std::string key = "\"file\":\"";
  for (std::size_t at = 0; (at = rows.find(key, at)) != std::string::npos; ++at) {
    const std::size_t start = at + key.size();
    std::string file;
    for (std::size_t i = start; i < rows.size() && rows[i] != '"'; ++i) {
      const bool escapedBackslash = rows[i] == '\\' && i + 1 < rows.size() && rows[i + 1] == '\\';
      file += escapedBackslash ? '/' : rows[i];
      if (escapedBackslash) ++i;
    }
    files.push_back(file);
  }
  return files;
}

class BatchInputs : public testing::Test {
 protected:
  // Four copies of one sample with three case spellings of .sor, one in a subfolder, plus a .txt
  // file that must be left out.
  void SetUp() override {
    const auto sor = testsupport::readBytes(fs::path(TRACE_EXAMPLES_DIR) / "demo.sor");
    fs::create_directories(dir_ / "traces" / "sub");
    for (const char* name : {"traces/b.sor", "traces/A.SOR", "traces/sub/c.Sor", "loose.sor"}) {
      testsupport::writeBytes(dir_ / name, sor);
    }
    testsupport::writeBytes(dir_ / "traces" / "notes.txt", {'x'});
  }
  testsupport::ProgramRun json(const std::vector<std::string>& args,
                               const fs::path& input = {}) const {
    // --json comes first; the program runs in dir_, so relative paths are read and printed under
    // it, and input becomes its standard input when given.
    std::vector<std::string> line = {"--json"};
    line.insert(line.end(), args.begin(), args.end());
    return testsupport::runProgram(TRACESIFT_EXE, line, dir_.path(), input);
  }
  testsupport::TempDir dir_;
};

// Folder files come sorted by path in byte order, so "A" comes before "b" and "sub/" after both,
// while a file named on the line keeps its place after the folder.
TEST_F(BatchInputs, FolderIsWalkedForSorFilesInAnyCaseSorted) {
  const auto run = json({"traces", "loose.sor"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::vector<std::string> expected = {"traces/A.SOR", "traces/b.sor", "traces/sub/c.Sor",
                                             "loose.sor"};
  EXPECT_EQ(filesOf(run.output), expected) << run.output;
}

TEST_F(BatchInputs, DashReadsPathsFromStandardInput) {
  // A CR before the line end is dropped, the empty line is skipped, and a folder named in the list
  // is walked.
  testsupport::writeBytes(dir_ / "list.txt",
                          {'l', 'o', 'o', 's', 'e', '.', 's', 'o', 'r', '\r', '\n', '\n', 't',
                           'r', 'a', 'c', 'e', 's', '/', 's', 'u', 'b', '\n'});
  const auto run = json({"-"}, dir_ / "list.txt");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(filesOf(run.output), (std::vector<std::string>{"loose.sor", "traces/sub/c.Sor"}))
      << run.output;
}

TEST_F(BatchInputs, NullSeparatedListKeepsNamesWithLineEnds) {
  // As find -print0 writes it: a name holding a line end is one path (a
  // name Windows does not allow; there a space stands in).
#ifdef _WIN32
  const std::string odd = "odd name.sor";
  const std::string oddInRow = odd;
#else
  const std::string odd = "odd\nname.sor";
  const std::string oddInRow = "odd\\nname.sor";
#endif
  testsupport::writeBytes(dir_ / odd, testsupport::readBytes(dir_ / "loose.sor"));
  // The trailing pair of NULs gives an empty name, which is skipped.
  const std::string list = odd + '\0' + "traces/sub" + '\0' + '\0';
  testsupport::writeBytes(dir_ / "list.bin", std::vector<std::uint8_t>(list.begin(), list.end()));
  // -0 is the short form of --null, as the refusal messages below show.
  const auto run = json({"-0", "-"}, dir_ / "list.bin");
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(filesOf(run.output), (std::vector<std::string>{oddInRow, "traces/sub/c.Sor"}))
      << run.output;

  // --null is refused unless "-" is among the files and --json or --plot is given; --compare
  // alongside --json still fails. Each refusal gives status 2, no output and a single error line.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } refusals[] = {
      {{"--json", "--null", "loose.sor"},
       "--null needs \"-\" among the files (the list read from standard input)"},
      {{"-0", "-"}, "--null goes with --json or --plot"},
      {{"--compare", "--json", "-0", "-", "loose.sor"}, "--null goes with --json or --plot"},
  };
  for (const auto& refusal : refusals) {
    const auto refused = testsupport::runProgram(TRACESIFT_EXE, refusal.args, dir_.path());
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.errors, "tracesift: " + refusal.error + " (see tracesift --help)\n");
  }
}

#ifndef _WIN32
TEST_F(BatchInputs, FolderLinkLoopIsLeftOutWithALine) {
  // A link from traces/sub/back to traces makes a loop; it is reported on the error output and
  // left out, and the run still ends with status 0.
  fs::create_directory_symlink(dir_ / "traces", dir_ / "traces" / "sub" / "back");
  const auto run = json({"traces"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "traces/sub/back : folder link loop, left out\n");
  const std::vector<std::string> expected = {"traces/A.SOR", "traces/b.sor", "traces/sub/c.Sor"};
  EXPECT_EQ(filesOf(run.output), expected) << run.output;
}
#endif

TEST_F(BatchInputs, EmptyFolderIsRefused) {
  fs::create_directory(dir_ / "empty");
  // A folder with no SOR file leaves nothing to run, so the status is 2.
  const auto run = json({"empty"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "tracesift: no SOR file found\n");
}

TEST_F(BatchInputs, WildcardsAreExpandedOnWindowsOnly) {
  // The argument reaches the program as it is (no shell in between).
  const auto run = json({"traces/*.sor"});
  const auto files = filesOf(run.output);
#ifdef _WIN32
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(files, (std::vector<std::string>{"traces/A.SOR", "traces/b.sor"})) << run.output;
  const auto none = json({"traces/*.none"});
  EXPECT_EQ(filesOf(none.output), (std::vector<std::string>{"traces/*.none"}));
#else
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(files, (std::vector<std::string>{"traces/*.sor"})) << run.output;
#endif
}

}  // namespace
