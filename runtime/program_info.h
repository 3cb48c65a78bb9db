// What every program answers about itself: --help and --version.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/run_outcome.h"

namespace runtime {

// The project version ("1.0.0").
[[nodiscard]] std::string_view projectVersion();

// When the command line is exactly `<program> --help` or `<program> --version`,
// the outcome that answers it (the help text or "<program> <version>" on
// standard output, status 0); otherwise nullopt and the run goes on as usual.
// `program` names the program in the version line; `helpText` ends with a newline.
[[nodiscard]] std::optional<RunOutcome> answerStandardOption(std::span<const std::string> args,
                                                             std::string_view program,
                                                             std::string_view helpText);

}  // namespace runtime
