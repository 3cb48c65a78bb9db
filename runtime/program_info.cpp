#include "runtime/program_info.h"

namespace runtime {

std::string_view projectVersion() {
  return TRACE_VERSION;
}

std::string versionText(std::string_view program) {
  std::string text(program);
  text.append(" (" TRACE_PROJECT_NAME ") ").append(projectVersion()).append("\n");
  text.append(TRACE_COPYRIGHT "\n" TRACE_LICENSE "\n");
  return text;
}

std::optional<RunOutcome> answerStandardOption(std::span<const std::string> args,
                                               std::string_view program,
                                               std::string_view helpText) {
  if (args.size() != 2) return std::nullopt;
  RunOutcome outcome;
  if (args[1] == "--help") {
    outcome.output = helpText;
  } else if (args[1] == "--version") {
    outcome.output = versionText(program);
  } else {
    return std::nullopt;
  }
  return outcome;
}

}  // namespace runtime
