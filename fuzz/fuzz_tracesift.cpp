// Any bytes as a SOR file to analyse: the analyser must end with a defined
// status and never read outside its data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sift/classic/analysis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto outcome = sift::runOnBytes("fuzz.sor", std::span<const std::uint8_t>(data, size));
  if (outcome.status != 0 && outcome.status != 1 && outcome.status != 2 && outcome.status != 6) {
    __builtin_trap();
  }
  return 0;
}
