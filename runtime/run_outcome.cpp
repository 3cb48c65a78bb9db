/*
 * Carries out a core's RunOutcome and wraps a program's main. finishRun writes standard error,
 * then standard output, then the file, then the text meant for after the write, stopping with
 * refusedStatus at the first failure. runMain prepares standard output and memory reuse, converts
 * the arguments, expands wildcards where the shell does not, and passes the status through
 * finishStandardOutput.
 */
#include "runtime/run_outcome.h"

#include <cstdio>
#include <new>

#include "runtime/file_io.h"
#include "runtime/file_list.h"
#include "runtime/platform.h"
#include "runtime/process_memory.h"
#include "runtime/standard_output.h"

namespace runtime {

namespace {


}  // namespace

// Example: {"conv", "a.sor"} gives the lines argc=2, argv[0]="conv", argv[1]="a.sor" and
// argv[2]=NULL, each ending in a newline.
std::string commandLineEcho(std::span<const std::string> args) {
  std::string out = "argc=" + std::to_string(args.size()) + "\n";
  for (std::size_t i = 0; i < args.size(); ++i) {
    out.append("argv[")
        .append(std::to_string(i))
        .append("]=\"")
        .append(printablePath(args[i]))
        .append("\"\n");
  }
  out.append("argv[").append(std::to_string(args.size())).append("]=NULL\n");
  return out;
}

int finishRun(const RunOutcome& outcome) {
  if (!outcome.errorOutput.empty()) {
    std::fwrite(outcome.errorOutput.data(), 1, outcome.errorOutput.size(), stderr);
  }
  // Nothing is written once standard output failed: the run has failed.
  if (!writeStandardOutput(outcome.output)) return refusedStatus;
  if (outcome.file) {
    const FileOutput& file = *outcome.file;
    // Without mayOverwriteInPlace the write goes through replaceFile and is never reported as in
    // place.
    const PlacedWrite placed = file.mayOverwriteInPlace
                                   ? replaceOrOverwriteFile(file.path, file.bytes)
                                   : PlacedWrite{replaceFile(file.path, file.bytes), false};
    if (placed.inPlace && placed.result == WriteResult::written) {
      const std::string note =
          printablePath(file.path) + " : written in place (its folder allows no temporary file)\n";
      std::fwrite(note.data(), 1, note.size(), stderr);
    }
    switch (placed.result) {
      case WriteResult::written:
        break;
      case WriteResult::cannotCreate:
        // The outcome's own failure line goes to standard output, as does the cannot-write line
        // below.
        writeStandardOutput(outcome.file->failureLine);
        return refusedStatus;
      case WriteResult::cannotWrite:
        writeStandardOutput(printablePath(outcome.file->path) + " : cannot write file\n");
        return refusedStatus;
    }
  }
  if (!writeStandardOutput(outcome.outputAfterWrite)) return refusedStatus;
  return outcome.status;
}

int runProgram(int argc, char** argv, std::string_view name,
               const std::function<RunOutcome(std::span<const std::string>)>& core) {
  return runMain(argc, argv, name,
                 [&core](std::span<const std::string> args) { return finishRun(core(args)); });
}

int runMain(int argc, char** argv, std::string_view name,
            const std::function<int(std::span<const std::string>)>& program) {
  platform::prepareStandardOutput();
  keepFreedMemoryForReuse();
  try {
    std::vector<std::string> args = platform::utf8Arguments(argc, argv);
    // This runs only where the shell leaves wildcards as typed, which is Windows.
    if constexpr (!platform::shellExpandsWildcards) args = expandWildcards(args);
    return finishStandardOutput(program(args), name);
  } catch (const std::bad_alloc&) {
    // The message goes to standard output and is flushed at once, since the process returns right
    // after.
    std::fputs("out of memory\n", stdout);
    std::fflush(stdout);
    return refusedStatus;
  }
}

}  // namespace runtime
