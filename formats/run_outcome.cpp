/*
 * Finishes a run in a fixed order: error text to stderr, the output, the optional file write, then
 * the after-write output. commandLineEcho renders arguments as argc and argv lines.
 */
#include "formats/run_outcome.h"

#include <cstdio>

#include "formats/file_io.h"

namespace formats {

namespace {

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Each piece is flushed so that it appears before the file write that follows.
  std::fflush(stdout);
}

}  // namespace

std::string commandLineEcho(std::span<const std::string> args) {
  std::string out = "argc=" + std::to_string(args.size()) + "\n";
  for (std::size_t i = 0; i < args.size(); ++i) {
    out.append("argv[").append(std::to_string(i)).append("]=\"").append(args[i]).append("\"\n");
  }
  // Ends like a C argv, so two arguments end with argv[2]=NULL.
  out.append("argv[").append(std::to_string(args.size())).append("]=NULL\n");
  return out;
}

int finishRun(const RunOutcome& outcome) {
  if (!outcome.errorOutput.empty()) {
    std::fwrite(outcome.errorOutput.data(), 1, outcome.errorOutput.size(), stderr);
  }
  print(outcome.output);
  if (outcome.file) {
    // A failed write prints failureLine instead of outputAfterWrite and returns refusedStatus.
    if (!writeFileAtomically(outcome.file->path, outcome.file->bytes)) {
      print(outcome.file->failureLine);
      return refusedStatus;
    }
  }
  print(outcome.outputAfterWrite);
  return outcome.status;
}

}  // namespace formats
