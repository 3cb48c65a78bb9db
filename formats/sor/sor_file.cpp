/*
 * Builds the SorFile record by walking the Map once and laying its entries end to end from MBS. It
 * then answers id lookups and gives clipped views of those blocks. parseSor fills the table that
 * the other methods read.
 */
#include "formats/sor/sor_file.h"

#include <algorithm>

namespace formats {

const SorBlock* SorFile::block(std::string_view id) const {
  const auto found =
      std::find_if(blocks.begin(), blocks.end(), [id](const SorBlock& b) { return b.id == id; });
  return found == blocks.end() ? nullptr : &*found;
}

ByteReader SorFile::blockBytes(const SorBlock& block) const {
  const ByteReader file = reader();
  // The stated size may run past the file end, so the view is cut to what remains. For example,
  // start 100 and size 50 in a 120-byte file give 20 bytes.
  const std::int64_t length = std::min(block.size, file.size() - block.start);
  return ByteReader(file.span(block.start, length).value_or(std::span<const std::uint8_t>{}));
}

bool SorFile::startsWithId(const SorBlock& block) const {
  const auto text = reader().cstring(block.start, static_cast<std::int64_t>(block.id.size()) + 1);
  return text && *text == block.id;
}

SorFile parseSor(std::span<const std::uint8_t> bytes) {
  SorFile file;
  file.bytes = bytes;
  file.map = walkMap(ByteReader(bytes));
  file.blocks.reserve(file.map.entries.size());
  std::int64_t start = file.map.mbs;
  for (const MapEntry& entry : file.map.entries) {
    file.blocks.push_back({entry.id, entry.revision, start, entry.size});
    start += entry.size;
  }
  return file;
}

}  // namespace formats
