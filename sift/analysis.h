// Core of tracesift: one run from its command line to its outcome.
#pragma once

#include <span>
#include <string>

#include "formats/run_outcome.h"

namespace sift {

// args[0] is the program name, as in argv.
[[nodiscard]] formats::RunOutcome run(std::span<const std::string> args);

}  // namespace sift
