#include "sift/analysis.h"

int main(int argc, char** argv) {
  return formats::runProgram(argc, argv, sift::run);
}
