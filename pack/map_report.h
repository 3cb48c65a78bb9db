// The Map block report of a SOR file and the block offsets it yields.
#pragma once

#include <cstdint>
#include <string>

#include "formats/byte_reader.h"
#include "formats/sor_format.h"

namespace pack {

struct MapReport {
  // Absolute file offsets of the FxdParams and DataPts blocks.
  std::int32_t fxdparams_pointer = 0;
  std::int32_t datapts_pointer = 0;
  // none, or why the walk stopped (the file ends inside the Map header or an
  // entry, or a block id has no NUL within its window).
  formats::MapFailure failure = formats::MapFailure::none;
};

// Walks the Map block and appends its report to `out`: the SOR and Map
// banner lines, the header text at offset 0, the header values with the
// pointer line, and three lines per entry. When the walk fails, the lines
// that the readable part of the Map gives are appended and the failure is
// returned.
[[nodiscard]] MapReport reportMap(const formats::ByteReader& file, std::string& out);

}  // namespace pack
