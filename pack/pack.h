// Core of tracepack: one run from its command line to its outcome.
//
// The trace file named by argument 1 goes into PSin as OC3: an OC3 file is
// copied unchanged (status 4), a SOR file written by traceunpack gives back
// the OC3 file embedded in it (status 1), any other SOR file is reported and
// converted (status 0). More than 512000 points: status 6, nothing written.
// Refused input: one message line naming the file, status 2, nothing written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/run_outcome.h"

namespace pack {

inline constexpr int sorConvertedStatus = 0;
inline constexpr int embeddedOc3Status = 1;
inline constexpr int oc3CopiedStatus = 4;
inline constexpr int tooManyPointsStatus = 6;

// args[0] is the program name, as in argv.
[[nodiscard]] runtime::RunOutcome run(std::span<const std::string> args);

// The run after the command-line echo (already in `outcome`), on the content
// of the input file `path` (nullopt when it could not be read).
[[nodiscard]] runtime::RunOutcome runOnInput(runtime::RunOutcome outcome, const std::string& path,
                                             std::optional<std::vector<std::uint8_t>> data);

}  // namespace pack
