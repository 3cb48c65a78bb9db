// Memory for the large arrays of a run: the input file and the arrays made
// from it.
//
// A first touch of a 4 KB page is one of the costliest steps of a short run
// (a page fault, the page cleared and mapped). The bulk arrays are placed one
// after another in a region of address space reserved once per thread; where
// most of a 2 MB stretch of it is about to be used, the stretch is offered to
// the system for one huge page, which takes one fault instead of 512; the
// small pages about to be used elsewhere are made present in one call. Freed
// arrays leave their pages mapped: once a thread holds no bulk array the
// region is used again from its start, so the next run's arrays find their
// pages already touched. Where the system has no such region (or in a
// sanitised build), the arrays come from operator new.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace runtime {

// Announces that about `bytes` of bulk arrays are about to be made by this
// thread: the 2 MB stretches mostly covered by them are offered for huge
// pages, the others kept to small pages (so a stretch that would stay mostly
// unused never costs a whole huge page of memory), and the small pages the
// announcement covers are made present at once, where the system can.
void expectBulkUse(std::size_t bytes);

// Whether this thread's bulk arrays come from a reserved region (else from
// operator new).
[[nodiscard]] bool bulkRegionInUse();

// A bulk block of `bytes` (aligned for any scalar); throws std::bad_alloc.
[[nodiscard]] void* allocateBulk(std::size_t bytes);
// Gives back a block of allocateBulk, by any thread.
void releaseBulk(void* block, std::size_t bytes) noexcept;

// The allocator of the bulk arrays. Elements made without a value are left
// uninitialised (no clearing of memory that is written whole before it is
// read).
template <class T>
class BulkAllocator {
 public:
  using value_type = T;

  BulkAllocator() noexcept = default;
  template <class U>
  explicit(false) BulkAllocator(const BulkAllocator<U>& /*other*/) noexcept {}

  [[nodiscard]] T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocateBulk(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { releaseBulk(block, n * sizeof(T)); }

  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const BulkAllocator& /*a*/, const BulkAllocator& /*b*/) noexcept {
    return true;
  }
};

template <class T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

}  // namespace runtime
