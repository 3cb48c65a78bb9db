// Bulk memory: blocks that never overlap, uninitialised elements, the region
// used again once every block is back, blocks given back by another thread,
// and announced small pages present before their first touch.
#include "runtime/bulk_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#endif

namespace {

TEST(BulkMemory, BlocksNeverOverlapAndHoldTheirValues) {
  runtime::expectBulkUse(std::size_t{3} << 20);
  std::vector<runtime::BulkVector<std::uint32_t>> arrays;
  for (const std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{300000},
                              std::size_t{17}, std::size_t{600000}}) {
    arrays.emplace_back(n);
    std::iota(arrays.back().begin(), arrays.back().end(), static_cast<std::uint32_t>(n));
  }
  arrays.erase(arrays.begin() + 1);  // a block given back from the middle
  arrays.emplace_back(5000);
  std::iota(arrays.back().begin(), arrays.back().end(), std::uint32_t{7});
  for (const auto& a : arrays) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % alignof(std::max_align_t), 0U);
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i], a.front() + i) << a.size() << " values, at " << i;
    }
  }
}

TEST(BulkMemory, TheRegionIsUsedAgainOnceEveryBlockIsBack) {
  if (!runtime::bulkRegionInUse()) GTEST_SKIP() << "bulk arrays come from operator new here";
  const void* first = nullptr;
  {
    runtime::BulkVector<float> a(1000);
    first = a.data();
  }
  {
    const runtime::BulkVector<float> again(1000);
    EXPECT_EQ(again.data(), first);
  }
  // A block larger than the region comes from operator new, and goes back
  // as any other (its pages are never touched here).
  runtime::BulkVector<std::byte> huge;
  huge.reserve(std::size_t{3} << 29);
  EXPECT_EQ(huge.capacity(), std::size_t{3} << 29);
  huge = {};
  const runtime::BulkVector<float> after(1000);
  EXPECT_EQ(after.data(), first);
}

TEST(BulkMemory, BlocksGoBackFromAnotherThread) {
  std::vector<runtime::BulkVector<double>> made(4);
  std::thread maker([&made] {
    for (auto& a : made) a.assign(50000, 1.5);
  });
  maker.join();
  std::thread taker([&made] { made.clear(); });
  taker.join();
  EXPECT_TRUE(made.empty());
  runtime::BulkVector<double> later(10, 2.0);
  EXPECT_EQ(later.back(), 2.0);
}

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// Whether this system makes pages present on request.
bool systemPopulates() {
  constexpr std::size_t bytes = std::size_t{1} << 16;
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return false;
  const bool populates = madvise(pages, bytes, MADV_POPULATE_WRITE) == 0;
  munmap(pages, bytes);
  return populates;
}

long faultsOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

TEST(BulkMemory, AnnouncedSmallPagesArePresentBeforeTheirFirstTouch) {
  if (!runtime::bulkRegionInUse()) GTEST_SKIP() << "bulk arrays come from operator new here";
  if (!systemPopulates()) GTEST_SKIP() << "this system makes no pages present on request";
  long faults = -1;
  constexpr std::size_t bytes = std::size_t{400} << 10;  // 100 pages, too few for a huge page
  std::thread worker([&faults] {
    // Far past anything an earlier test touched, on a stretch of its own.
    runtime::BulkVector<std::byte> untouched;
    untouched.reserve((std::size_t{256} << 20) - 64);
    runtime::expectBulkUse(bytes);
    runtime::BulkVector<std::byte> announced;
    announced.reserve(bytes);
    const long before = faultsOfThisThread();
    announced.assign(bytes, std::byte{1});
    faults = faultsOfThisThread() - before;
  });
  worker.join();
  EXPECT_LT(faults, 10) << "a fault for each first touch of an announced page";
}
#endif

}  // namespace
