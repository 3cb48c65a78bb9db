/*
 * Keeps a single rewritable status line on a terminal through a caller-supplied sink. update
 * starts each line with a carriage return and pads it with spaces over any longer earlier text.
 * clear blanks the line and returns the cursor. finish clears and prints the summary. shownLength_
 * holds how many characters sit on the line, so each call knows how much to overwrite.
 */
#include "sift/app/progress.h"

#include <array>
#include <cstdio>

namespace sift {

namespace {

std::string count(std::size_t n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what);
}

}  // namespace

ProgressLine::ProgressLine(bool enabled, Sink sink) : enabled_(enabled), sink_(std::move(sink)) {}

void ProgressLine::update(const BatchProgress& p) {
  // Before progressAfter nothing is shown, so short batches print only the summary.
  if (!enabled_ || p.elapsed < progressAfter) return;
  // A wiped line comes back at once; a shown one is rewritten now and then.
  const bool due = shownLength_ == 0 || p.elapsed - lastShown_ >= progressEvery;
  // The update with done equal to total is written even when not yet due.
  if (everShown_ && !due && p.done != p.total) return;
  lastShown_ = p.elapsed;
  everShown_ = true;
  const double seconds = std::chrono::duration<double>(p.elapsed).count();
  // elapsed is at least progressAfter here, so seconds is never zero; for example, 37 files in 1.5
  // s gives 24 files/s after truncation.
  const auto rate = static_cast<long long>(static_cast<double>(p.done) / seconds);
  std::string line = std::to_string(p.done) + " / " + count(p.total, "files, ");
  line += std::to_string(rate) + " files/s";
  // Written over the previous line, its longer tail blanked.
  const std::size_t tail = shownLength_ > line.size() ? shownLength_ - line.size() : 0;
  std::string text(1, '\r');
  text.append(line).append(tail, ' ');
  sink_(text);
  shownLength_ = line.size() + tail;
}

void ProgressLine::clear() {
  if (shownLength_ == 0) return;
  std::string blank(1, '\r');
  blank.append(shownLength_, ' ').push_back('\r');
  sink_(blank);
  shownLength_ = 0;
}

void ProgressLine::finish(const BatchProgress& p) {
  if (!enabled_) return;
  clear();
  // snprintf truncates the time to fit this buffer, which holds up to "100000000.0 s".
  std::array<char, sizeof("100000000.0 s")> time{};
  std::snprintf(time.data(), time.size(), "%.1f s",
                std::chrono::duration<double>(p.elapsed).count());
  sink_(count(p.done, "files, ") + count(p.failed, "failed, ") + time.data() + "\n");
}

}  // namespace sift
