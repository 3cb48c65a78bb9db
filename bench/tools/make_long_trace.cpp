// Writes a long synthetic trace for the whole-process measurements:
// make_long_trace <points> <output.sor>
#include <cstdio>
#include <cstdlib>

#include "bench/long_trace.h"
#include "runtime/file_io.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::puts("usage: make_long_trace <points> <output.sor>");
    return 2;
  }
  const int points = std::atoi(argv[1]);
  if (points < 1 || points > 512000) {
    std::puts("make_long_trace: points must be 1 .. 512000");
    return 2;
  }
  if (!runtime::writeFileAtomically(argv[2], bench::longTraceSor(points))) {
    std::printf("%s : cannot open file\n", argv[2]);
    return 2;
  }
  return 0;
}
