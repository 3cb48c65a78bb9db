// Core of traceunpack: turns the viewer's trace file PSin (OC3) into a SOR
// file named on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/oc3/oc3_format.h"
#include "runtime/run_outcome.h"

namespace unpack {

// The exit status of every completed run.
inline constexpr int completedStatus = 1;

// The 38 header lines, "<field name> <value>", in header order. range, nav,
// soa, start_pt and noise_avg print as unsigned 32-bit values.
[[nodiscard]] std::string headerLines(const formats::Oc3Header& header);

// One run. args[0] is the program name, args[1] the SOR file to create. The
// outcome carries the complete SOR file and prints its checksum once written.
[[nodiscard]] runtime::RunOutcome run(std::span<const std::string> args);

// The run after the command-line echo (already in `output`), on the content
// of PSin read from `psin` (nullopt when it could not be read).
[[nodiscard]] runtime::RunOutcome runOnPsin(std::string output, const std::string& outputPath,
                                            const std::string& psin,
                                            const std::optional<std::vector<std::uint8_t>>& oc3);

}  // namespace unpack
