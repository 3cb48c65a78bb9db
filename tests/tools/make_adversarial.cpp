// Writes the adversarial traces: make_adversarial_sor <folder> [points]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/file_io.h"
#include "tests/support/adversarial_traces.h"

// Writes each adversarial shape to <folder>/<name>.sor, with 512000 points by default. atoi gives
// 0 for a non-numeric count. The program stops with status 2 at the first file that cannot be
// written.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::puts("usage: make_adversarial_sor <folder> [points]");
    return 2;
  }
  const int points = argc > 2 ? std::atoi(argv[2]) : 512000;
  for (const auto& shape : testsupport::adversarialShapes(points)) {
    const std::string path = std::string(argv[1]) + "/" + shape.name + ".sor";
    if (!runtime::writeFileAtomically(path, testsupport::buildAdversarialSor(shape))) {
      std::printf("%s : cannot open file\n", path.c_str());
      return 2;
    }
  }
  return 0;
}
