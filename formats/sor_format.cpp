/*
 * Reads the start of a SOR file. It finds a known supplier tag near the front, then walks the Map
 * block's header and entries, adding block sizes to find where the fixed-parameter and data-point
 * blocks begin. Every read goes through ByteReader's optional-returning accessors, so a short file
 * ends the walk with a failure kind instead of a read past the end.
 */
#include "formats/sor_format.h"

#include <algorithm>
#include <cstring>

namespace formats {

std::optional<TagMatch> scanSupplierTag(const ByteReader& file,
                                        std::span<const std::string_view> tags) {
  const auto data = file.bytes();
  // Each start needs three readable bytes, so starts end before size - 2 or tagScanPositions,
  // whichever is smaller. A file under three bytes never enters the loop.
  const std::int64_t lastStart = std::min<std::int64_t>(tagScanPositions, file.size() - 2);
  for (std::int64_t i = 0; i < lastStart; ++i) {
    for (std::size_t t = 0; t < tags.size(); ++t) {
      // Positions are tried outermost, so the earliest position wins. At one position, the first
      // listed tag wins.
      if (std::memcmp(data.data() + i, tags[t].data(), 3) == 0) return TagMatch{t, i};
    }
  }
  return std::nullopt;
}

namespace {

// Offsets grow by sizes read from the file; they wrap like the 32-bit
// arithmetic of the original readers instead of overflowing.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

MapWalk walkMap(const ByteReader& file) {
  MapWalk walk;
  if (auto head = file.span(0, 4)) {
    const auto* text = reinterpret_cast<const char*>(head->data());
    walk.headerText.assign(text, strnlen(text, 4));
    // A version 200 map begins with "Map" and its terminating zero, hence the base of 4 rather
    // than 0.
    walk.version200 = std::memcmp(text, "Map", 4) == 0;
  }
  const std::int64_t base = walk.version200 ? 4 : 0;
  const auto mrn = file.u16le(base);
  const auto mbs = file.i32le(base + 2);
  const auto nb = file.i16le(base + 6);
  if (!mrn || !mbs || !nb) {
    walk.failure = MapFailure::header;
    return walk;
  }
  walk.mrn = *mrn;
  walk.mbs = *mbs;
  walk.nb = *nb;
  // Both offsets start at the Map block's size and grow by each entry's size until their own
  // block's entry is seen. The seen flag is set before adding, so that block's own size is never
  // included.
  walk.fxdParamsOffset = walk.mbs;
  walk.dataPtsOffset = walk.mbs;

  bool fxdSeen = false;
  bool dataSeen = false;
  std::int64_t pos = base + 8;
  // The count includes the Map block itself, so nb - 1 entries are read; nb of 1 or less reads
  // none.
  for (int k = 1; k < walk.nb; ++k) {
    MapEntry entry;
    entry.start = pos;
    auto id = file.cstring(pos, blockIdWindow);
    if (!id) {
      walk.failure = MapFailure::blockId;
      return walk;
    }
    entry.id = std::move(*id);
    // Steps past the id and its terminating zero.
    pos += static_cast<std::int64_t>(entry.id.size()) + 1;
    const auto revision = file.u16le(pos);
    const auto size = file.i32le(pos + 2);
    if (!revision || !size) {
      walk.failure = MapFailure::entry;
      return walk;
    }
    pos += 6;
    entry.revision = *revision;
    entry.size = *size;
    if (entry.id == fxdParamsBlockId) fxdSeen = true;
    if (entry.id == dataPtsBlockId) dataSeen = true;
    if (!fxdSeen) walk.fxdParamsOffset = wrappingAdd(walk.fxdParamsOffset, entry.size);
    if (!dataSeen) walk.dataPtsOffset = wrappingAdd(walk.dataPtsOffset, entry.size);
    entry.fxdParamsOffset = walk.fxdParamsOffset;
    entry.dataPtsOffset = walk.dataPtsOffset;
    walk.entries.push_back(std::move(entry));
  }
  return walk;
}

}  // namespace formats
