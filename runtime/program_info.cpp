#include "runtime/program_info.h"

namespace runtime {

std::string_view projectVersion() {
  return TRACE_VERSION;
}

std::optional<RunOutcome> answerStandardOption(std::span<const std::string> args,
                                               std::string_view program,
                                               std::string_view helpText) {
  if (args.size() != 2) return std::nullopt;
  RunOutcome outcome;
  if (args[1] == "--help") {
    outcome.output = helpText;
  } else if (args[1] == "--version") {
    outcome.output.append(program).append(" ").append(projectVersion()).append("\n");
  } else {
    return std::nullopt;
  }
  return outcome;
}

}  // namespace runtime
