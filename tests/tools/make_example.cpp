// Writes the bundled example trace: make_example_sor <output.sor>
#include <cstdio>

#include "runtime/file_io.h"
#include "tests/support/demo_trace.h"

// Writes the demo trace atomically to the one path given. A missing argument or a failed write
// gives status 2.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::puts("usage: make_example_sor <output.sor>");
    return 2;
  }
  if (!runtime::writeFileAtomically(argv[1], testsupport::demoSor())) {
    std::printf("%s : cannot open file\n", argv[1]);
    return 2;
  }
  return 0;
}
