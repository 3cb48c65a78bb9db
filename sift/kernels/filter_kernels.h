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
#include <string>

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

// The environment variable that forces one variant by its name ("portable",
// "avx2", "avx512"), so that every variant can be run through the whole
// analysis on one machine. Unset or empty: the widest supported variant.
inline constexpr const char* filterKernelVariable = "TRACE_FILTER_KERNEL";

enum class KernelRequest {
  widest,       // no variant named: the widest supported one
  forced,       // the named variant, which this CPU supports
  unknownName,  // no variant has that name
  unsupported,  // that variant is not built in or this CPU cannot run it
};

struct KernelChoice {
  const FilterVariant* variant = nullptr;  // what runs: the widest supported one unless forced
  KernelRequest request = KernelRequest::widest;
  std::string requested;  // the name asked for
};

// The variant a name asks for (nullptr or empty: none asked for). A name that
// cannot be honoured is reported in `request` and the widest supported
// variant chosen, so no instruction the CPU lacks is ever run.
[[nodiscard]] KernelChoice chooseFilterKernel(const char* requested);

// chooseFilterKernel of the environment variable, decided once per process.
[[nodiscard]] const KernelChoice& filterKernelChoice();

// The one-line refusal of a choice that cannot be honoured, e.g.
// "TRACE_FILTER_KERNEL=avx512: this CPU cannot run that filter kernel (it runs
// portable, avx2)"; empty when the choice is honoured.
[[nodiscard]] std::string kernelRequestRefusal(const KernelChoice& choice);

// The kernel of filterKernelChoice().
[[nodiscard]] FilterKernel bestFilterKernel();

// The plain loop: one output after the other, one tap after the other.
void sequentialFilterKernel(const double* in, double* out, std::size_t count, const double* weights,
                            std::size_t taps);

}  // namespace sift
