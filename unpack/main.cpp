/*
 * The entry point hands its arguments and unpack::run to runtime::runProgram.
 */
#include "unpack/unpack.h"

int main(int argc, char** argv) {
  return runtime::runProgram(argc, argv, "traceunpack", unpack::run);
}
