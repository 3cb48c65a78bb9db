// One SOR file parsed once: the Map walked a single time into the table of
// the blocks it lists, each placed in the file. The readers of one file (the
// analysis' trace loader, the KeyEvents and acquisition readers, the header
// readers) all take this record instead of walking the Map again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/byte_reader.h"
#include "formats/sor/sor_format.h"

namespace formats {

// One block the Map lists, placed in the file.
struct SorBlock {
  std::string id;
  std::uint16_t revision = 0;
  // The file offset: MBS plus the sizes of the blocks listed before it,
  // summed without wrapping (it may lie outside the file).
  std::int64_t start = 0;
  std::int64_t size = 0;  // as the Map states it (it may run past the file end)
};

// The record of one file. It views the bytes it was parsed from, which must
// outlive it.
struct SorFile {
  std::span<const std::uint8_t> bytes;
  // The Map as walked: header, entries, the classic block offsets and the
  // failure that stopped the walk (entries read before it are kept).
  MapWalk map;
  std::vector<SorBlock> blocks;  // one per Map entry read, in Map order

  [[nodiscard]] ByteReader reader() const { return ByteReader(bytes); }

  // The first block listed under `id`; nullopt when the Map lists none.
  [[nodiscard]] const SorBlock* block(std::string_view id) const;

  // The part of `block` that lies inside the file (empty when it starts
  // outside): every read through it stays inside both.
  [[nodiscard]] ByteReader blockBytes(const SorBlock& block) const;

  // True when the block opens with its own id string (revision 2.00 blocks).
  [[nodiscard]] bool startsWithId(const SorBlock& block) const;
};

// Walks the Map of `bytes` once. Never fails: a damaged Map leaves its
// failure in `map.failure` and the blocks read before it in the table.
[[nodiscard]] SorFile parseSor(std::span<const std::uint8_t> bytes);

}  // namespace formats
