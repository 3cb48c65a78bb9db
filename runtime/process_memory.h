// How the process reuses memory it has freed.
#pragma once

namespace runtime {

// A run allocates and frees trace-sized arrays one after another. By default
// the C library maps every large block afresh and unmaps it when freed, so
// each new array pays one page fault per page again. This keeps large blocks
// in the heap and the freed ones mapped, so later arrays reuse touched pages.
// Called once at program start; does nothing where the C library offers no
// such setting.
void keepFreedMemoryForReuse();

}  // namespace runtime
