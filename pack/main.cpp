#include <string>
#include <vector>

#include "pack/pack.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return formats::finishRun(pack::run(args));
}
