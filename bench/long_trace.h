// Long synthetic traces for the benchmarks: the bundled example's fibre
// (connector, splice, reflective end) stretched to any number of points,
// with its events at the same fractions of the length and the same total loss.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/synthetic_sor.h"

namespace bench {

[[nodiscard]] inline std::vector<std::uint8_t> longTraceSor(int points) {
  testsupport::TraceShape shape;
  const double scale = static_cast<double>(points) / 16000.0;
  shape.samples = points;
  shape.lossPerSample = 0.0002 / scale;
  shape.reflections = {{static_cast<int>(3000 * scale), 4.0, 0.5}};
  shape.splices = {{static_cast<int>(7000 * scale), 0.4}};
  shape.fibreEnd = static_cast<int>(12000 * scale);
  testsupport::SyntheticSor synthetic;
  synthetic.supplier = "Synthetic trace builder";
  return testsupport::buildSyntheticSor(shape, synthetic);
}

}  // namespace bench
