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

// The answer to --version in the usual form of command-line tools: the
// program, the project and its version on the first line, then the
// copyright line and the licence line, each ending with a newline:
//   tracesift (tracetools) 1.0.0
//   Copyright (C) 2026 The tracetools developers
//   License: ...
[[nodiscard]] std::string versionText(std::string_view program);

// When the command line is exactly `<program> --help` or `<program> --version`,
// the outcome that answers it (the help text or versionText(program) on
// standard output, status 0); otherwise nullopt and the run goes on as usual.
// `helpText` ends with a newline.
[[nodiscard]] std::optional<RunOutcome> answerStandardOption(std::span<const std::string> args,
                                                             std::string_view program,
                                                             std::string_view helpText);

}  // namespace runtime
