// Any bytes as PSin: the SOR file made from it always has the fixed layout
// (the OC3 bytes embedded at 32060, the Cksum block last), or is refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> psin(data, data + size);
  const auto outcome = unpack::runOnPsin("", "out.sor", "PSin", psin);
  if (outcome.status == 2) {
    if (outcome.file) __builtin_trap();
    return 0;
  }
  if (outcome.status != 1 || !outcome.file) __builtin_trap();
  const auto& sor = outcome.file->bytes;
  if (sor.size() != 32068 + size) __builtin_trap();
  if (size > 0 && std::memcmp(sor.data() + 32060, data, size) != 0) __builtin_trap();
  return 0;
}
