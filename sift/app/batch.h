// Many files at once: analysed by a pool of workers, delivered in input order.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "sift/classic/phases/analysis_state.h"

namespace sift {

// What one item of a batch gives: its exit status and its text.
struct BatchItem {
  int status = 0;
  std::string text;
};

struct BatchProgress {
  std::size_t done = 0;
  std::size_t failed = 0;  // of those done, the items whose status was not 0
  std::size_t total = 0;
  std::chrono::steady_clock::duration elapsed{};
};

struct BatchCallbacks {
  // Runs on a worker thread, for each index once; `scratch` belongs to the
  // worker and is handed to each of its items in turn.
  std::function<BatchItem(std::size_t index, Analysis& scratch)> work;
  // Runs on the calling thread, in index order, as soon as an item and all
  // before it are done. False stops the batch: no further item is started
  // or delivered (those already running finish unseen).
  std::function<bool(std::size_t index, const BatchItem& item)> deliver;
  // Runs on the calling thread after each delivery (may be empty).
  std::function<void(const BatchProgress& progress)> progress;
};

// Items a worker may finish ahead of the next delivery, per worker: bounds
// the finished texts held in memory (a JSON row is a few kB, a picture at
// most about 100 kB). A folder mixes traces of a few thousand points with
// ones a hundred times longer: while one worker analyses a long trace, the
// others go on with the short ones after it instead of waiting for it to be
// delivered (at 4 a worker, two jobs ran 1.7 times one job's rate over the
// samples; at 32, 1.9 times).
inline constexpr std::size_t itemsAheadPerWorker = 32;

// Runs `count` items on `jobs` workers (at least 1). Returns 0 when every
// delivered item's status was 0, else the status of the first item (in index
// order) that was not 0. An item whose work throws gets status 1 and no text.
int runBatch(std::size_t count, unsigned jobs, const BatchCallbacks& callbacks);

// One worker per core (at least 1).
[[nodiscard]] unsigned defaultJobs();

}  // namespace sift
