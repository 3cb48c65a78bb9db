// What one run of a program produces, handed from its core to its main.
//
// The cores never print, write files or exit themselves: they return a
// RunOutcome, and finishRun() carries it out. Tests, benchmarks and fuzzers
// call the cores in-process and inspect the outcome instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/standard_output.h"

namespace runtime {

struct FileOutput {
  std::string path;
  std::vector<std::uint8_t> bytes;
  // The line printed (with its newline) when the file cannot be created; a
  // write that fails after that prints "<path> : cannot write file".
  std::string failureLine;
  // When no temporary file can be created beside an existing, writable
  // target, write the target in place (replaceOrOverwriteFile) and say so on
  // standard error; otherwise the write is all-or-nothing.
  bool mayOverwriteInPlace = false;
};

struct RunOutcome {
  int status = 0;
  std::string output;              // standard output, printed first
  std::optional<FileOutput> file;  // then written whole (temporary file, rename)
  std::string outputAfterWrite;    // printed only once the file was written
  // Standard error: one line for an ending that prints no message of its own.
  std::string errorOutput;
};

// The converters' command-line echo: "argc=N", one "argv[i]=\"...\"" line per
// argument (the program name included, control characters escaped), then
// "argv[N]=NULL".
[[nodiscard]] std::string commandLineEcho(std::span<const std::string> args);

// Prints (standard error first), writes and returns the exit status: outcome.status, or
// refusedStatus when the file or standard output could not be written (the
// file is not written once standard output failed).
int finishRun(const RunOutcome& outcome);

// A program's whole main: the arguments as UTF-8 text, standard output set
// up, the core run and its outcome carried out, a failed standard output
// turned into refusedStatus (runtime/standard_output.h; `name` names the
// program in its line). Running out of memory anywhere ends with one line and
// refusedStatus instead of an abort.
int runProgram(int argc, char** argv, std::string_view name,
               const std::function<RunOutcome(std::span<const std::string>)>& core);

// The same for a program whose command line may do more than one run (it
// prints through writeStandardOutput, writes itself and returns the exit
// status).
int runMain(int argc, char** argv, std::string_view name,
            const std::function<int(std::span<const std::string>)>& program);

}  // namespace runtime
