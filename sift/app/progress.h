// The progress line of a batch, for eyes on a terminal.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "sift/app/batch.h"

namespace sift {

// Shown on standard error only when it is a terminal: once the batch has run
// progressAfter, a line "done / total files, N files/s" rewritten in place
// at most every progressEvery; wiped before anything else is printed to the
// same terminal, and at the end replaced by one summary line
// "N files, M failed, T s".
class ProgressLine {
 public:
  using Sink = std::function<void(std::string_view text)>;

  // `enabled`: standard error is a terminal; `sink` writes to it.
  ProgressLine(bool enabled, Sink sink);

  void update(const BatchProgress& p);

  // Wipes the line (when shown) so that other text starts on a clean line.
  void clear();

  // The summary line, in place of the progress line.
  void finish(const BatchProgress& p);

 private:
  bool enabled_;
  Sink sink_;
  std::size_t shownLength_ = 0;  // 0: nothing on the line
  bool everShown_ = false;
  std::chrono::steady_clock::duration lastShown_{};
};

inline constexpr auto progressAfter = std::chrono::seconds(1);
inline constexpr auto progressEvery = std::chrono::milliseconds(250);

}  // namespace sift
