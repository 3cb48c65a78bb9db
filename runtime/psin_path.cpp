/*
 * Gives the PSin path for this run and the help paragraph naming it; an empty TRACE_PSIN_PATH
 * counts as unset, so the fixed path applies.
 */
#include "runtime/psin_path.h"

#include "runtime/platform.h"

namespace runtime {

std::string psinPath() {
  const auto overridden = platform::environmentVariable(psinPathVariable);
  if (overridden && !overridden->empty()) return *overridden;
  return std::string(psinFixedPath);
}

std::string psinHelp() {
  return "PSin is the file\n  " + std::string(psinFixedPath) +
         "\nopened with exactly that text (on POSIX, a file of that name in the current\n"
         "folder). When the environment variable " +
         psinPathVariable + " is set and not empty,\nits value is used instead.\n";
}

}  // namespace runtime
