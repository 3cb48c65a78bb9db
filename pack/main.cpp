/*
 * tracepack's entry point: the shared runtime driver runs pack::run.
 */
#include "pack/pack.h"

int main(int argc, char** argv) {
  return runtime::runProgram(argc, argv, "tracepack", pack::run);
}
