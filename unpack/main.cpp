#include <string>
#include <vector>

#include "unpack/unpack.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return formats::finishRun(unpack::run(args));
}
