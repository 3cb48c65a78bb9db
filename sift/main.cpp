/*
 * Runs runCommandLine through formats::runMain and returns its status.
 */
#include "formats/run_outcome.h"
#include "sift/command_line.h"

int main(int argc, char** argv) {
  return formats::runMain(argc, argv, sift::runCommandLine);
}
