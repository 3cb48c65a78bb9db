#include "formats/run_outcome.h"

#include <cstdio>

#include "formats/file_io.h"

namespace formats {

namespace {

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int finishRun(const RunOutcome& outcome) {
  print(outcome.output);
  if (outcome.file) {
    if (!writeFileAtomically(outcome.file->path, outcome.file->bytes)) {
      print(outcome.file->failureLine);
      return refusedStatus;
    }
  }
  print(outcome.outputAfterWrite);
  return outcome.status;
}

}  // namespace formats
