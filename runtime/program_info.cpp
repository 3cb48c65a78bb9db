/*
 * Answers the standard questions and splits a converter's command line into operands.
 * findStandardQuestion scans the arguments after the program name up to "--".
 * parseConverterCommandLine answers help or version first, then hands the rest to CLI11, which
 * collects operands; a parse error or an unknown option becomes a refusal outcome.
 */
#include "runtime/program_info.h"

#include <CLI/CLI.hpp>

#include "runtime/file_io.h"

namespace runtime {

namespace {

constexpr std::string_view endOfOptions = "--";

// Example: program "conv" and reason "unknown option -x" give status refusedStatus and the
// standard-error line "conv: unknown option -x (see conv --help)".
RunOutcome refusal(std::string_view program, const std::string& reason) {
  RunOutcome outcome;
  outcome.status = refusedStatus;
  outcome.errorOutput.append(program).append(": ").append(reason);
  outcome.errorOutput.append(" (see ").append(program).append(" --help)\n");
  return outcome;
}

}  // namespace

std::string_view projectVersion() {
  return TRACE_VERSION;
}

std::string versionText(std::string_view program) {
  std::string text(program);
  text.append(" (" TRACE_PROJECT_NAME ") ").append(projectVersion()).append("\n");
  text.append(TRACE_COPYRIGHT "\n" TRACE_LICENSE "\n");
  return text;
}

StandardQuestion findStandardQuestion(std::span<const std::string> args) {
  // Skips args[0]; an empty span is taken whole, so subspan never starts past its end.
  for (const std::string& arg : args.subspan(args.empty() ? 0 : 1)) {
    if (arg == endOfOptions) break;
    if (arg == "-h" || arg == "--help") return StandardQuestion::help;
    if (arg == "-V" || arg == "--version") return StandardQuestion::version;
  }
  return StandardQuestion::none;
}

ConverterCommandLine parseConverterCommandLine(std::span<const std::string> args,
                                               std::string_view program,
                                               std::string_view helpText) {
  ConverterCommandLine line;
  switch (findStandardQuestion(args)) {
    case StandardQuestion::help:
      line.answer.emplace().output = helpText;
      return line;
    case StandardQuestion::version:
      line.answer.emplace().output = versionText(program);
      return line;
    case StandardQuestion::none:
      break;
  }
  // With only the program name there are no operands and no answer.
  if (args.size() < 2) return line;
  CLI::App app;
  app.set_help_flag();  // answered above
  app.allow_extras();   // unknown options are named below
  app.add_option("operands", line.operands);
  // CLI11's vector form of parse reads its arguments from the back, so they go in reversed and
  // without args[0].
  std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    line.answer = refusal(program, e.what());
    return line;
  }
  // Extras are allowed so that this loop can name the first unknown option itself; a leftover "--"
  // is not refused.
  for (const std::string& extra : app.remaining()) {
    if (extra != endOfOptions) {
      line.answer = refusal(program, "unknown option " + printablePath(extra));
      return line;
    }
  }
  return line;
}

}  // namespace runtime
