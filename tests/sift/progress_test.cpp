// The batch's progress line: shown only on a terminal and only after a
// second, wiped before other text, and replaced by one summary line.
#include "sift/app/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace sift {
namespace {

using std::chrono::milliseconds;

BatchProgress at(std::size_t done, std::size_t failed, milliseconds elapsed) {
  return BatchProgress{done, failed, 10, elapsed};
}

TEST(ProgressLine, ShownAfterASecondWipedAndEndedBySummary) {
  std::string shown;
  ProgressLine line(true, [&](std::string_view text) { shown += text; });
  line.update(at(1, 0, milliseconds(500)));
  EXPECT_EQ(shown, "");  // a short batch shows nothing
  line.update(at(4, 0, milliseconds(2000)));
  EXPECT_EQ(shown, "\r4 / 10 files, 2 files/s");
  shown.clear();
  line.update(at(5, 0, milliseconds(2100)));
  EXPECT_EQ(shown, "");  // rewritten at most every 250 ms
  line.clear();
  EXPECT_EQ(shown, "\r" + std::string(23, ' ') + "\r");
  shown.clear();
  line.clear();
  EXPECT_EQ(shown, "");  // nothing left to wipe
  line.update(at(6, 1, milliseconds(2150)));
  EXPECT_EQ(shown, "\r6 / 10 files, 2 files/s");  // a wiped line comes back at once
  shown.clear();
  line.finish(at(10, 2, milliseconds(4000)));
  EXPECT_EQ(shown, "\r" + std::string(23, ' ') + "\r10 files, 2 failed, 4.0 s\n");
}

TEST(ProgressLine, NothingWhenStandardErrorIsNoTerminal) {
  std::string shown;
  ProgressLine line(false, [&](std::string_view text) { shown += text; });
  line.update(at(4, 0, milliseconds(2000)));
  line.clear();
  line.finish(at(10, 2, milliseconds(4000)));
  EXPECT_EQ(shown, "");
}

}  // namespace
}  // namespace sift
