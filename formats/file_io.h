// Whole-file reads and all-or-nothing file writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace formats {

// The whole content of a file, or nullopt when it cannot be opened or read.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path);

// Writes `bytes` to a temporary file in the target's folder and renames it over
// `path` only once every byte has been written and flushed to disk. On any
// failure the previous file (if any) is untouched, the temporary file is
// removed and false is returned.
[[nodiscard]] bool writeFileAtomically(const std::string& path,
                                       std::span<const std::uint8_t> bytes);

}  // namespace formats
