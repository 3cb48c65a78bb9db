// The inner loop of the smoothing and slope filters, in one variant per
// vector width, the widest one the CPU supports chosen at run time.
//
// Every variant computes, for each output j, the one chain
//   sum = 0; for k in 0 .. taps - 1: sum = float(sum + w[k] * in[j + k])
// in double precision with the running sum rounded to a float after each
// addition. The variants differ only in how many outputs' chains they run side
// by side; each output's operations and their order are the same, so every
// variant gives the same bits. The weights and inputs are float values held in
// doubles, so each product is exact and a fused multiply-add of the running
// sum rounds exactly as the separate product and addition do.
#pragma once

#include <cstddef>
#include <span>

namespace sift {

// out[j] = the rounded chain over in[j] .. in[j + taps - 1], for j < count.
// Every out[j] holds a float value.
using FilterKernel = void (*)(const double* in, double* out, std::size_t count,
                              const double* weights, std::size_t taps);

struct FilterVariant {
  const char* name;
  FilterKernel kernel;
  bool supported;  // whether this CPU can run it
};

// Every variant built into this program, the portable one first.
[[nodiscard]] std::span<const FilterVariant> filterVariants();

// The widest supported variant (decided once per process).
[[nodiscard]] FilterKernel bestFilterKernel();

// The plain loop: one output after the other, one tap after the other.
void sequentialFilterKernel(const double* in, double* out, std::size_t count, const double* weights,
                            std::size_t taps);

}  // namespace sift
