// tracesift from its command line to its exit status: the plain run, or the
// JSON batch and the plot the options ask for.
#pragma once

#include <span>
#include <string>

#include "runtime/run_outcome.h"

namespace sift {

// The plain one-file run (args[0] is the program name, as in argv): the
// report of the file args[1], or the usage line when there is none.
[[nodiscard]] runtime::RunOutcome run(std::span<const std::string> args);

// Runs tracesift with `args` (args[0] is the program name) and returns the
// exit status. Prints to standard output and standard error and writes the
// plot files; never exits by itself.
int runCommandLine(std::span<const std::string> args);

}  // namespace sift
