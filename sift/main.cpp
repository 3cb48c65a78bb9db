#include <string>
#include <vector>

#include "sift/analysis.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return formats::finishRun(sift::run(args));
}
