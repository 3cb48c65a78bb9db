// Lists of files: wildcard matching and expansion, the walk below a folder
// (suffix in any case, sorted, links followed, loops refused).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/file_list.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// One wildcard case: the pattern, the name it is tested against, and whether it should match.
struct Match {
  const char* pattern;
  const char* name;
  bool matches;
};

// The cases show that '?' takes one whole UTF-8 character (the two-byte é), '*' may match nothing,
// case is ignored, and an empty pattern does not match a non-empty name.
TEST(Wildcard, MatchesStarAndQuestionMarkInAnyCase) {
  const std::vector<Match> cases = {
      {"*.sor", "a.sor", true},         {"*.sor", "A.SOR", true},
      {"*.sor", "a.sor.bak", false},    {"*.sor", ".sor", true},
      {"a?c", "abc", true},             {"a?c", "ac", false},
      {"a?c", "a\xC3\xA9" "c", true},   // one two-byte character
      {"*a*b", "xxaxxbxb", true},       {"*a*b", "xxaxxbx", false},
      {"*", "", true},                  {"", "x", false},
      {"tr*ce_??.SOR", "trace_01.sor", true},
      {"*\xC3\xA9", "x\xC3\xA9", true}, {"*?", "\xC3\xA9", true},
  };
  for (const Match& c : cases) {
    EXPECT_EQ(runtime::matchesWildcard(c.pattern, c.name), c.matches)
        << c.pattern << " " << c.name;
  }
}

// An argument with matches in its last component is replaced in place by those matches in sorted
// order; one with none, such as x*.none, stays as written.
TEST(Wildcard, ExpandsLastComponentSortedAndKeepsUnmatched) {
  const TempDir dir;
  for (const char* name : {"b.sor", "a.SOR", "c.txt"}) testsupport::writeBytes(dir / name, {1});
  const std::string folder = dir.path().string() + "/";
  const std::vector<std::string> args = {"prog*", folder + "*.sor", "x*.none", folder + "?.txt",
                                         "plain"};
  const std::vector<std::string> expected = {"prog*", folder + "a.SOR", folder + "b.sor",
                                             "x*.none", folder + "c.txt", "plain"};
  EXPECT_EQ(runtime::expandWildcards(args), expected);
}

// Builds a tree with .sor names in mixed case at three depths, plus notes.txt and e.sor.txt, whose
// names do not end in .sor.
class FolderWalk : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "sub" / "deeper");
    for (const char* name : {"b.sor", "A.SOR", "notes.txt", "sub/c.Sor", "sub/deeper/d.sor",
                             "sub/e.sor.txt"}) {
      testsupport::writeBytes(dir_ / name, {1});
    }
  }
  // The path the walk gives, with the platform's separators.
  std::string path(const std::string& name) const {
    // make_preferred turns the '/' in names like sub/c.Sor into the platform separator, so the
    // expected paths also compare equal on Windows.
    return (dir_.path() / fs::path(name).make_preferred()).string();
  }
  TempDir dir_;
};

// Only names that end in .sor, in any case, are found; e.sor.txt is left out because the suffix
// must end the name.
TEST_F(FolderWalk, FindsSorFilesAtAnyDepthSorted) {
  const auto list = runtime::filesBelow(dir_.path().string(), ".sor");
  EXPECT_EQ(list.error, "");
  const std::vector<std::string> expected = {path("A.SOR"), path("b.sor"), path("sub/c.Sor"),
                                             path("sub/deeper/d.sor")};
  EXPECT_EQ(list.paths, expected);
}

#ifndef _WIN32
TEST_F(FolderWalk, FollowsFolderLinksAndLeavesOutLoops) {
  // A link into sub/deeper makes d.sor reachable a second time, and that copy is listed under the
  // link's path.
  fs::create_directory_symlink(dir_ / "sub" / "deeper", dir_ / "linked");
  const auto linked = runtime::filesBelow(dir_.path().string(), ".sor");
  EXPECT_EQ(linked.error, "");
  EXPECT_NE(std::find(linked.paths.begin(), linked.paths.end(), path("linked/d.sor")),
            linked.paths.end());

  // A link back to the root would recurse forever; the walk reports it in skipped and gives the
  // same paths as before the loop existed.
  fs::create_directory_symlink(dir_.path(), dir_ / "sub" / "up");
  const auto loop = runtime::filesBelow(dir_.path().string(), ".sor");
  EXPECT_EQ(loop.error, "");
  EXPECT_EQ(loop.skipped, std::vector<std::string>{path("sub/up") + " : folder link loop, left out"});
  EXPECT_EQ(loop.paths, linked.paths);
}
#endif

}  // namespace
