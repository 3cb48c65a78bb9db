#include "runtime/process_memory.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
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

}  // namespace runtime
