// The lines tracepack prints about the Map block of a SOR file.
#pragma once

#include <string>

#include "formats/sor/sor_format.h"

namespace pack {

// The SOR and Map banner lines, the header text at offset 0, the header
// values with the pointer line, and three lines per entry read. A walk that
// failed gives the lines of the part that was read, down to the start (and
// the block id, when it was read) of the entry that could not be.
[[nodiscard]] std::string mapReport(const formats::MapWalk& walk);

}  // namespace pack
