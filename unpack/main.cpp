#include "unpack/unpack.h"

int main(int argc, char** argv) {
  return formats::runProgram(argc, argv, unpack::run);
}
