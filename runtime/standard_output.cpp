#include "runtime/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/platform.h"

namespace runtime {

namespace {

enum class OutputState { ok, closedPipe, failed };

// The first failure of standard output, kept for the end of the run.
struct OutputFailure {
  std::mutex mutex;
  OutputState state = OutputState::ok;
  std::string reason;
};

OutputFailure& failure() {
  static OutputFailure instance;
  return instance;
}

// Called right after a failed write or flush, while errno still says why.
void noteFailure() {
  const int error = errno;
  const bool closedPipe = platform::isClosedPipeError(error);
  OutputFailure& f = failure();
  const std::lock_guard lock(f.mutex);
  if (f.state != OutputState::ok) return;
  f.state = closedPipe ? OutputState::closedPipe : OutputState::failed;
  f.reason = error != 0 ? std::strerror(error) : "short write";
}

OutputState state() {
  OutputFailure& f = failure();
  const std::lock_guard lock(f.mutex);
  return f.state;
}

}  // namespace

bool writeStandardOutput(std::string_view text) {
  if (state() != OutputState::ok) return false;
  errno = 0;
  // An empty text only flushes: fwrite must not be handed its null data.
  const bool written =
      text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (!written || std::fflush(stdout) != 0) {
    noteFailure();
    return false;
  }
  return true;
}

int finishStandardOutput(int status, std::string_view program) {
  writeStandardOutput({});  // flushes whatever is still buffered
  OutputFailure& f = failure();
  const std::lock_guard lock(f.mutex);
  switch (f.state) {
    case OutputState::ok:
      return status;
    case OutputState::closedPipe:
      return refusedStatus;
    case OutputState::failed:
      break;
  }
  std::string line(program);
  line.append(": cannot write standard output: ").append(f.reason).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return refusedStatus;
}

}  // namespace runtime
