// Long synthetic traces for the benchmarks: the bundled example's fibre
// (connector, splice, reflective end) stretched to any number of points,
// with its events at the same fractions of the length and the same total loss.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/synthetic_sor.h"

namespace bench {

struct ExampleFibre {
  double points;
  double lossPerSample;
  int connectorAt;
  double connectorHeightDb;
  double connectorLossDb;
  int spliceAt;
  double spliceLossDb;
  int endAt;
};

// The example's fibre on its own 16000 points.
inline constexpr ExampleFibre example = {.points = 16000.0,
                                         .lossPerSample = 0.0002,
                                         .connectorAt = 3000,
                                         .connectorHeightDb = 4.0,
                                         .connectorLossDb = 0.5,
                                         .spliceAt = 7000,
                                         .spliceLossDb = 0.4,
                                         .endAt = 12000};

[[nodiscard]] inline std::vector<std::uint8_t> longTraceSor(int points) {
  testsupport::TraceShape shape;
  const double scale = static_cast<double>(points) / example.points;
  shape.samples = points;
  shape.lossPerSample = example.lossPerSample / scale;
  shape.reflections = {{static_cast<int>(example.connectorAt * scale), example.connectorHeightDb,
                        example.connectorLossDb}};
  shape.splices = {{static_cast<int>(example.spliceAt * scale), example.spliceLossDb}};
  shape.fibreEnd = static_cast<int>(example.endAt * scale);
  testsupport::SyntheticSor synthetic;
  synthetic.supplier = "Synthetic trace builder";
  return testsupport::buildSyntheticSor(shape, synthetic);
}

}  // namespace bench
