/*
 * Runs tracesift's command line through the shared runtime entry point.
 */
#include "runtime/run_outcome.h"
#include "sift/app/command_line.h"

int main(int argc, char** argv) {
  return runtime::runMain(argc, argv, "tracesift", sift::runCommandLine);
}
