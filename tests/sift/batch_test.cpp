// The batch runner: input order, first failing status, a throwing item, the
// bound on finished items held back, and a stop asked by the delivery.
#include "sift/app/batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sift {
namespace {

TEST(Batch, DeliversInInputOrderWithTheFirstFailingStatus) {
  constexpr std::size_t count = 40;
  constexpr unsigned jobs = 4;
  std::atomic<std::size_t> finished{0};
  std::size_t delivered = 0;
  std::size_t mostAhead = 0;
  std::vector<std::string> texts;
  BatchCallbacks callbacks;
  callbacks.work = [&](std::size_t index, Analysis&) {
    // Early items take longest, so later ones finish first.
    std::this_thread::sleep_for(std::chrono::microseconds(200 * ((count - index) % 7)));
    if (index == 13) throw std::runtime_error("bad item");
    ++finished;
    return BatchItem{index == 21 ? 6 : index == 30 ? 2 : 0, std::to_string(index)};
  };
  callbacks.deliver = [&](std::size_t index, const BatchItem& item) {
    EXPECT_EQ(index, delivered);
    texts.push_back(item.text);
    ++delivered;
    const std::size_t done = finished.load();
    if (done > delivered) mostAhead = std::max(mostAhead, done - delivered);
    return true;
  };
  const int status = runBatch(count, jobs, callbacks);
  EXPECT_EQ(status, 1);  // item 13 threw: the first failure in input order
  ASSERT_EQ(texts.size(), count);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(texts[i], i == 13 ? "" : std::to_string(i));
  EXPECT_LE(mostAhead, itemsAheadPerWorker * jobs);
}

TEST(Batch, StatusIsZeroOnlyWhenEveryItemSucceeds) {
  BatchCallbacks callbacks;
  callbacks.deliver = [](std::size_t, const BatchItem&) { return true; };
  callbacks.work = [](std::size_t, Analysis&) { return BatchItem{0, "x"}; };
  EXPECT_EQ(runBatch(10, 3, callbacks), 0);
  EXPECT_EQ(runBatch(0, 3, callbacks), 0);
  callbacks.work = [](std::size_t index, Analysis&) {
    return BatchItem{index == 7 ? 6 : index == 8 ? 2 : 0, ""};
  };
  EXPECT_EQ(runBatch(10, 1, callbacks), 6);
}

TEST(Batch, RefusedDeliveryStopsTheBatch) {
  constexpr std::size_t count = 1000;
  constexpr std::size_t lastDelivered = 5;
  std::atomic<std::size_t> started{0};
  std::vector<std::size_t> delivered;
  BatchProgress last;
  BatchCallbacks callbacks;
  callbacks.work = [&](std::size_t index, Analysis&) {
    ++started;
    return BatchItem{index % 2 == 0 ? 0 : 1, ""};
  };
  callbacks.deliver = [&](std::size_t index, const BatchItem&) {
    delivered.push_back(index);
    return index < lastDelivered;
  };
  callbacks.progress = [&](const BatchProgress& p) { last = p; };
  EXPECT_EQ(runBatch(count, 2, callbacks), 1);
  EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  // The workers stop within their window ahead of the delivery.
  EXPECT_LE(started.load(), lastDelivered + 1 + 2 * itemsAheadPerWorker + 2);
  EXPECT_EQ(last.done, lastDelivered);
  EXPECT_EQ(last.failed, 2U);  // items 1 and 3
  EXPECT_EQ(last.total, count);
}

}  // namespace
}  // namespace sift
