// What every program answers about itself (--help and --version), and the
// converters' command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

enum class StandardQuestion { none, help, version };

// The first -h/--help or -V/--version before "--" (args[0] is the program
// name): these are answered wherever they stand, whatever else the line holds.
[[nodiscard]] StandardQuestion findStandardQuestion(std::span<const std::string> args);

// A converter's command line: its operands, or the whole outcome when the
// line asks a standard question or is refused.
struct ConverterCommandLine {
  // The help text or version line (status 0), or for an unknown option one
  // line on standard error naming it (refusedStatus); nothing else happens.
  std::optional<RunOutcome> answer;
  std::vector<std::string> operands;  // the arguments that are no options
};

// `program` names the program in the version line and in refusals;
// `helpText` ends with a newline.
[[nodiscard]] ConverterCommandLine parseConverterCommandLine(std::span<const std::string> args,
                                                             std::string_view program,
                                                             std::string_view helpText);

}  // namespace runtime
