#include "pack/pack.h"

int main(int argc, char** argv) {
  return formats::runProgram(argc, argv, pack::run);
}
