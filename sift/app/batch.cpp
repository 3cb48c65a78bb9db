#include "sift/app/batch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sift {

namespace {

constexpr int failedItemStatus = 1;

// The items between the next one to deliver and the furthest one taken,
// shared by the workers and the delivering thread.
class BatchQueue {
 public:
  BatchQueue(std::size_t count, std::size_t window) : count_(count), window_(window) {}

  // The next index to work on, or nullopt when all are taken or the batch
  // stopped. Waits while the worker would run too far ahead of the delivery.
  std::optional<std::size_t> take() {
    std::unique_lock lock(mutex_);
    spaceFree_.wait(lock, [&] {
      return stopped_ || next_ >= count_ || next_ < delivered_ + window_;
    });
    if (stopped_ || next_ >= count_) return std::nullopt;
    pending_.emplace_back();
    return next_++;
  }

  void finish(std::size_t index, BatchItem item) {
    {
      const std::lock_guard lock(mutex_);
      pending_[index - delivered_] = std::move(item);
    }
    itemReady_.notify_one();
  }

  // No item is handed out any more.
  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    spaceFree_.notify_all();
  }

  // The next item in order, waiting until it is finished; nullopt at the end.
  std::optional<BatchItem> nextInOrder() {
    std::unique_lock lock(mutex_);
    if (delivered_ >= count_) return std::nullopt;
    itemReady_.wait(lock, [&] { return !pending_.empty() && pending_.front().has_value(); });
    BatchItem item = std::move(*pending_.front());
    pending_.pop_front();
    ++delivered_;
    lock.unlock();
    spaceFree_.notify_all();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable spaceFree_;
  std::condition_variable itemReady_;
  const std::size_t count_;
  const std::size_t window_;
  bool stopped_ = false;
  std::size_t next_ = 0;                          // next index to hand out
  std::size_t delivered_ = 0;                     // items delivered so far
  std::deque<std::optional<BatchItem>> pending_;  // from delivered_ to next_
};

void workerLoop(BatchQueue& queue, const BatchCallbacks& callbacks) {
  Analysis scratch;
  while (const auto index = queue.take()) {
    BatchItem item;
    try {
      item = callbacks.work(*index, scratch);
    } catch (...) {
      item = BatchItem{failedItemStatus, {}};
    }
    queue.finish(*index, std::move(item));
  }
}

}  // namespace

unsigned defaultJobs() {
  return std::max(1U, std::thread::hardware_concurrency());
}

int runBatch(std::size_t count, unsigned jobs, const BatchCallbacks& callbacks) {
  const unsigned workers =
      static_cast<unsigned>(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(count, 1)));
  BatchQueue queue(count, itemsAheadPerWorker * workers);
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&queue, &callbacks] { workerLoop(queue, callbacks); });
  }

  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  BatchProgress progress{0, 0, count, {}};
  while (auto item = queue.nextInOrder()) {
    if (status == 0) status = item->status;
    if (item->status != 0) ++progress.failed;
    if (!callbacks.deliver(progress.done, *item)) {
      queue.stop();
      break;
    }
    ++progress.done;
    if (callbacks.progress) {
      progress.elapsed = std::chrono::steady_clock::now() - started;
      callbacks.progress(progress);
    }
  }
  return status;
}

}  // namespace sift
