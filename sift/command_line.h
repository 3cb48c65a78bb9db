// tracesift from its command line to its exit status: the plain run, or the
// JSON batch and the plot the options ask for.
#pragma once

#include <span>
#include <string>

namespace sift {

// Runs tracesift with `args` (args[0] is the program name) and returns the
// exit status. Prints to standard output and standard error and writes the
// plot file; never exits by itself.
int runCommandLine(std::span<const std::string> args);

}  // namespace sift
