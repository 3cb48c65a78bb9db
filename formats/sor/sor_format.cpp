/*
 * Walks the SOR Map header and entries into a MapWalk, stopping at the first part the file cannot
 * hold and keeping the entries read before it. While walking, it adds up entry sizes from MBS to
 * place FxdParams and DataPts, wrapping like 32-bit arithmetic. It also scans the opening bytes
 * for a 3-byte supplier tag, words reader failures, and appends revision 2.00 Map headers and
 * entries for the writer.
 */
#include "formats/sor/sor_format.h"

#include <algorithm>
#include <cstring>

#include "formats/bytes/byte_cursor.h"

namespace formats {

std::optional<TagMatch> scanSupplierTag(const ByteReader& file,
                                        std::span<const std::string_view> tags) {
  const auto data = file.bytes();
  // Each comparison reads 3 bytes, so the last usable start is size - 3. For a 10-byte file the
  // limit is 8, so i stops at 7 and reads bytes 7..9. Large files stop after position 996.
  const std::int64_t lastStart = std::min<std::int64_t>(tagScanPositions, file.size() - 2);
  for (std::int64_t i = 0; i < lastStart; ++i) {
    for (std::size_t t = 0; t < tags.size(); ++t) {
      // Positions form the outer loop, so the earliest position wins, and at one position the
      // earlier table entry wins.
      if (std::memcmp(data.data() + i, tags[t].data(), 3) == 0) return TagMatch{t, i};
    }
  }
  return std::nullopt;
}

std::string SorFailure::describe() const {
  switch (kind) {
    case SorFailureKind::none:
      break;
    case SorFailureKind::mapHeader:
      return "file ends inside the Map header";
    case SorFailureKind::mapBlockId:
      return "Map entry " + std::to_string(number) + " has no block id ending within " +
             std::to_string(blockIdWindow) + " bytes or lies beyond the file end";
    case SorFailureKind::mapEntry:
      return "Map entry " + std::to_string(number) + " runs beyond the end of the file";
    case SorFailureKind::fxdParams:
      return "file ends inside the FxdParams block";
    case SorFailureKind::dataPtsCount:
      return "DataPts point count lies beyond the end of the file";
    case SorFailureKind::dataPtsPoints:
      return "DataPts holds " + std::to_string(number) + " points but the file ends before them";
    case SorFailureKind::negativePointCount:
      return "negative number of data points";
    case SorFailureKind::tooManyPoints:
      return "more than " + std::to_string(maxDataPoints) + " data points (" +
             std::to_string(number) + ")";
  }
  // The none kind yields an empty reason.
  return "";
}

namespace {

// Offsets grow by sizes read from the file; they wrap like 32-bit two's
// complement arithmetic instead of overflowing.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
  // Unsigned addition wraps modulo 2^32, and the cast back gives the two's complement result, e.g.
  // 0x7FFFFFFF + 1 becomes -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The header at offset 0: its text, the revision 2.00 id, MRN, MBS and NB.
bool readMapHeader(const ByteReader& file, MapWalk& walk, ByteCursor& at) {
  if (auto head = file.span(0, mapIdSize)) {
    const auto* text = reinterpret_cast<const char*>(head->data());
    walk.headerText.assign(text, strnlen(text, mapIdSize));
    // The memcmp covers all 4 bytes, so the header counts as revision 2.00 only for "Map" followed
    // by its NUL.
    walk.version200 = std::memcmp(text, "Map", mapIdSize) == 0;
  }
  // A header without the id leaves the cursor at 0, so MRN is read from the file's first two
  // bytes.
  if (walk.version200) at.skip(mapIdSize);
  walk.mrn = at.u16le();
  walk.mbs = at.i32le();
  // This is set before NB is read, so a file that ends inside NB still reports that MRN and MBS
  // were read.
  walk.sizeRead = at.ok();
  walk.nb = at.i16le();
  if (!at.ok()) {
    walk.failure = {SorFailureKind::mapHeader};
    return false;
  }
  // Blocks follow the Map, so both offsets start at MBS before any entry size is added.
  walk.fxdParamsOffset = walk.mbs;
  walk.dataPtsOffset = walk.mbs;
  return true;
}

// One entry; false (with the failure recorded) when it cannot be read.
bool readMapEntry(MapWalk& walk, ByteCursor& at, MapEntry& entry) {
  // The number counts from 1 and is what describe() reports.
  const std::int64_t number = static_cast<std::int64_t>(walk.entries.size()) + 1;
  entry.start = at.tell();
  // The id must end in a NUL within blockIdWindow bytes; otherwise the cursor fails and the entry
  // counts as a mapBlockId failure.
  entry.id = at.cstring(blockIdWindow);
  if (!at.ok()) {
    walk.failedEntryStart = entry.start;
    walk.failure = {SorFailureKind::mapBlockId, number};
    return false;
  }
  entry.revision = at.u16le();
  entry.size = at.i32le();
  if (!at.ok()) {
    walk.failedEntryStart = entry.start;
    walk.failedEntryId = entry.id;
    walk.failure = {SorFailureKind::mapEntry, number};
    return false;
  }
  return true;
}

}  // namespace

MapWalk walkMap(const ByteReader& file) {
  MapWalk walk;
  ByteCursor at(file, 0);
  if (!readMapHeader(file, walk, at)) return walk;

  bool fxdSeen = false;
  bool dataSeen = false;
  // NB includes the Map itself, so NB - 1 entries are read; an NB of 1 or less reads none.
  for (int k = 1; k < walk.nb; ++k) {
    MapEntry entry;
    if (!readMapEntry(walk, at, entry)) return walk;
    fxdSeen = fxdSeen || entry.id == fxdParamsBlockId;
    dataSeen = dataSeen || entry.id == dataPtsBlockId;
    // The flag is set before the size is added, so a block's own size is left out. For example,
    // MBS 117, GenParams 40 and SupParams 24 put FxdParams at 181.
    if (!fxdSeen) walk.fxdParamsOffset = wrappingAdd(walk.fxdParamsOffset, entry.size);
    if (!dataSeen) walk.dataPtsOffset = wrappingAdd(walk.dataPtsOffset, entry.size);
    entry.fxdParamsOffset = walk.fxdParamsOffset;
    entry.dataPtsOffset = walk.dataPtsOffset;
    walk.entries.push_back(std::move(entry));
  }
  return walk;
}

// Fields go out in the order readMapHeader reads a revision 2.00 header: id, revision, size,
// count.
void appendMapHeader(ByteWriter& out, std::int32_t blockSize, std::int16_t blockCount) {
  out.cstring(mapBlockId);
  out.u16le(sorRevision);
  out.i32le(blockSize);
  out.i16le(blockCount);
}

void appendMapEntry(ByteWriter& out, std::string_view id, std::int32_t blockSize) {
  out.cstring(id);
  out.u16le(sorRevision);
  out.i32le(blockSize);
}

}  // namespace formats
