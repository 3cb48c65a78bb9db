// How the process reuses memory it has freed.
#pragma once

#include <cstddef>

namespace runtime {

// A run allocates and frees trace-sized arrays one after another. By default
// the C library maps every large block afresh and unmaps it when freed, so
// each new array pays one page fault per page again. This keeps large blocks
// in the heap and the freed ones mapped, so later arrays reuse touched pages.
// Called once at program start; does nothing where the C library offers no
// such setting.
void keepFreedMemoryForReuse();

// Announces that about `bytes` of large blocks are about to be taken from the
// heap (a converter's arrays made from its input): the heap is grown by that
// much at once and the 2 MB stretches inside the growth are offered to the
// system for huge pages, one page fault each instead of 512. Does nothing
// where the C library or the system offers no such setting.
void expectHeapUse(std::size_t bytes);

}  // namespace runtime
