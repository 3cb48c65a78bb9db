#include "runtime/process_memory.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library

#include <algorithm>
#include <cstdint>

#include "runtime/sanitizer.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace runtime {

void keepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  constexpr int largestHeapBlock = 32 << 20;  // the C library's upper limit
  constexpr int keptFreeMemory = 256 << 20;
  mallopt(M_MMAP_THRESHOLD, largestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, keptFreeMemory);
#endif
}

void expectHeapUse(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // (AddressSanitizer's allocator keeps its own layout.)
  if constexpr (addressSanitized) return;
  constexpr std::uintptr_t hugeStretch = std::uintptr_t{2} << 20;
  constexpr std::uintptr_t chunkHeader = 2 * sizeof(std::size_t);
  // The heap grown by a block taken and given back at once: the freed block
  // stays in the heap (keepFreedMemoryForReuse) and the next large blocks are
  // cut from its start.
  const std::size_t grown = bytes + hugeStretch;
  void* probe = std::malloc(grown);  // NOLINT(cppcoreguidelines-no-malloc)
  if (probe == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(probe);  // NOLINT(*-reinterpret-cast)
  const std::uintptr_t first = (start + hugeStretch - 1) & ~(hugeStretch - 1);
  const std::uintptr_t last = (first + bytes + hugeStretch - 1) & ~(hugeStretch - 1);
  // The stretches as an offset into the probe block, not a pointer made from an integer.
  static_cast<void>(madvise(static_cast<char*>(probe) + (first - start),
                            std::min<std::uintptr_t>(last, start + grown) - first,
                            MADV_HUGEPAGE));
  std::free(probe);  // NOLINT(cppcoreguidelines-no-malloc)
  // A block kept for the life of the process fills the heap up to the first
  // stretch (its pages are never touched), so the next blocks start there.
  if (first - start > chunkHeader) {
    static void* kept = nullptr;
    kept = std::malloc(first - start - chunkHeader);  // NOLINT(cppcoreguidelines-no-malloc)
    // Seen as used, so the compiler cannot drop the allocation.
    asm volatile("" : : "g"(kept) : "memory");
  }
#else
  static_cast<void>(bytes);
#endif
}

}  // namespace runtime
