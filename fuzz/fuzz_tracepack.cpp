// Any bytes as the trace file to put into PSin: every route must end with a
// defined status, and a written PSin is always a whole OC3 file or copy.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/run_outcome.h"
#include "pack/pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto outcome =
      pack::runOnInput(runtime::RunOutcome{}, "fuzz.sor", std::vector<std::uint8_t>(data, data + size));
  switch (outcome.status) {
    case 0:
      if (!outcome.file || outcome.file->bytes.size() < 111) __builtin_trap();
      break;
    case 1:
    case 4:
      if (!outcome.file) __builtin_trap();
      break;
    case 2:
    case 6:
      if (outcome.file) __builtin_trap();
      break;
    default:
      __builtin_trap();
  }
  return 0;
}
