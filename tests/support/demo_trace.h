// The trace of the bundled example file examples/demo.sor: a fibre with a
// connector, a splice and a reflective end, built by the synthetic builder.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/synthetic_sor.h"

namespace testsupport {

[[nodiscard]] inline TraceShape demoTraceShape() {
  TraceShape shape;
  shape.samples = 16000;
  shape.reflections = {{3000, 4.0, 0.5}};
  shape.splices = {{7000, 0.4}};
  shape.fibreEnd = 12000;
  return shape;
}

[[nodiscard]] inline std::vector<std::uint8_t> demoSor() {
  SyntheticSor synthetic;
  synthetic.supplier = "Synthetic trace builder";
  return buildSyntheticSor(demoTraceShape(), synthetic);
}

}  // namespace testsupport
