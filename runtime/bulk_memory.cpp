#include "runtime/bulk_memory.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "runtime/sanitizer.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace runtime {

namespace {

constexpr std::size_t hugeStretch = std::size_t{2} << 20;
// Address space only: no memory is taken until a page is touched.
constexpr std::size_t regionSize = std::size_t{1} << 30;
// A block's header (the arena it came from) and every block's alignment.
constexpr std::size_t headerSize = 64;
// A stretch is offered for a huge page when at least this share of it is
// about to be used.
constexpr std::size_t hugeShareEighths = 5;
constexpr std::size_t eighths = 8;

// A region of `bytes` of address space starting on a stretch boundary, its
// pages made on first touch; nullptr where there is none.
std::byte* reserveRegion(std::size_t bytes) {
#if defined(_WIN32)
  static_cast<void>(bytes);
  return nullptr;
#else
  if (addressSanitized) return nullptr;
  void* region = mmap(nullptr, bytes + hugeStretch, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(region);  // NOLINT(*-reinterpret-cast)
  const std::uintptr_t aligned = (start + hugeStretch - 1) & ~(hugeStretch - 1);
  return static_cast<std::byte*>(region) + (aligned - start);
#endif
}

// Asks the system to back one stretch by a huge page (or never to).
void adviseStretch(std::byte* stretch, bool huge) {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  static_cast<void>(madvise(stretch, hugeStretch, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE));
#else
  static_cast<void>(stretch);
  static_cast<void>(huge);
#endif
}

std::size_t roundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

// Makes `bytes` of small pages from `pages` (a page boundary) present in one
// call where the system can (Linux 5.14 on): a first touch one page at a time
// costs a fault each, most of it spent entering and leaving the system.
// Elsewhere the pages come on first touch as before.
void populate(std::byte* pages, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  static_cast<void>(madvise(pages, bytes, MADV_POPULATE_WRITE));
#else
  static_cast<void>(pages);
  static_cast<void>(bytes);
#endif
}

// The system's page size (a divisor of the stretch).
std::size_t pageSize() {
#if defined(_WIN32)
  return 1;
#else
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
#endif
}

class Arena;

struct BlockHeader {
  Arena* arena;  // nullptr: the block came from operator new
};

class Arena {
 public:
  Arena() : base_(reserveRegion(regionSize)) {}

  [[nodiscard]] bool inUse() const { return base_ != nullptr; }

  void expect(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    if (base_ == nullptr) return;
    const std::size_t from = used_;
    const std::size_t to = std::min(used_ + bytes, regionSize);
    for (std::size_t at = from / hugeStretch * hugeStretch; at < to; at += hugeStretch) {
      const std::size_t start = std::max(from, at);
      const std::size_t end = std::min(to, at + hugeStretch);
      const std::size_t stretch = at / hugeStretch;
      if (at >= advisedTo_) {
        huge_[stretch] = (end - start) * eighths >= hugeStretch * hugeShareEighths;
        adviseStretch(base_ + at, huge_[stretch]);
        advisedTo_ = at + hugeStretch;
      }
      // A huge page takes one fault; the small pages about to be used are
      // made present together.
      if (!huge_[stretch]) {
        const std::size_t page = pageSize();
        const std::size_t first = start / page * page;
        populate(base_ + first, roundUp(end, page) - first);
      }
    }
  }

  // A block of `size` bytes (header included), nullptr when it does not fit.
  std::byte* take(std::size_t size) {
    const std::lock_guard lock(mutex_);
    if (base_ == nullptr || size > regionSize - used_) return nullptr;
    std::byte* block = base_ + used_;
    used_ += size;
    ++live_;
    return block;
  }

  void give(std::byte* block, std::size_t size) {
    const std::lock_guard lock(mutex_);
    --live_;
    if (live_ == 0) {
      used_ = 0;
    } else if (block + size == base_ + used_) {
      used_ -= size;
    }
  }

 private:
  std::mutex mutex_;
  std::byte* base_;
  std::size_t used_ = 0;       // bytes handed out from the start
  std::size_t live_ = 0;       // blocks not yet given back
  std::size_t advisedTo_ = 0;  // stretches below this have their advice
  std::bitset<regionSize / hugeStretch> huge_;  // the stretches advised for huge pages
};

// Arenas of ended threads, for the next threads (a block may outlive its
// thread, so an arena is never unmapped). The list itself is never destroyed:
// threads may end after the static objects are gone, and every arena stays
// reachable from it.
struct SpareArenas {
  std::mutex mutex;
  std::vector<Arena*> arenas;
  std::size_t made = 0;  // arenas in existence, the list has room for all
};

SpareArenas& spareArenas() {
  static SpareArenas* const spare = new SpareArenas();  // NOLINT(cppcoreguidelines-owning-memory)
  return *spare;
}

class ThreadArena {
 public:
  ThreadArena() {
    SpareArenas& spare = spareArenas();
    const std::lock_guard lock(spare.mutex);
    if (!spare.arenas.empty()) {
      arena_ = spare.arenas.back();
      spare.arenas.pop_back();
    } else {
      // Room for every arena first, so that giving one back never allocates.
      spare.arenas.reserve(spare.made + 1);
      arena_ = new Arena();  // NOLINT(cppcoreguidelines-owning-memory): kept for the process
      ++spare.made;
    }
  }
  ~ThreadArena() {
    SpareArenas& spare = spareArenas();
    const std::lock_guard lock(spare.mutex);
    spare.arenas.push_back(arena_);
  }
  ThreadArena(const ThreadArena&) = delete;
  ThreadArena& operator=(const ThreadArena&) = delete;
  ThreadArena(ThreadArena&&) = delete;
  ThreadArena& operator=(ThreadArena&&) = delete;

  [[nodiscard]] Arena& get() const { return *arena_; }

 private:
  Arena* arena_;
};

// Whether this build reserves regions at all (not on Windows, not under the
// address sanitizer, which must see every array as a heap block).
#if defined(_WIN32)
constexpr bool regionsReserved = false;
#else
constexpr bool regionsReserved = !addressSanitized;
#endif

Arena& threadArena() {
  // Without regions an arena hands out nothing: every thread shares one
  // empty arena, and no thread keeps an object whose destructor runs at its
  // end (MinGW-w64 runs those after the thread's own storage is freed, so a
  // thread's arena went back to the list as a stray pointer).
  if constexpr (!regionsReserved) {
    static Arena* const empty = new Arena();  // NOLINT(cppcoreguidelines-owning-memory): kept for the process
    return *empty;
  }
  thread_local const ThreadArena arena;
  return arena.get();
}

}  // namespace

void expectBulkUse(std::size_t bytes) { threadArena().expect(bytes); }

bool bulkRegionInUse() { return threadArena().inUse(); }

void* allocateBulk(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  const std::size_t size = headerSize + roundUp(bytes, headerSize);
  Arena& arena = threadArena();
  std::byte* block = size <= regionSize ? arena.take(size) : nullptr;
  Arena* owner = &arena;
  if (block == nullptr) {
    block = static_cast<std::byte*>(::operator new(size));
    owner = nullptr;
  }
  ::new (static_cast<void*>(block)) BlockHeader{owner};
  return block + headerSize;
}

void releaseBulk(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  std::byte* start = static_cast<std::byte*>(block) - headerSize;
  const std::size_t size = headerSize + roundUp(bytes, headerSize);
  Arena* owner = std::launder(reinterpret_cast<BlockHeader*>(start))->arena;  // NOLINT
  if (owner == nullptr) {
    ::operator delete(start);
  } else {
    owner->give(start, size);
  }
}

}  // namespace runtime
