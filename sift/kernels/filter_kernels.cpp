/*
 * Filters a sequence: output j is the weighted sum of inputs j .. j + taps - 1, added tap by tap
 * with the running sum rounded to float precision after every tap. There is a sequential kernel, a
 * portable eight-lane kernel and, when built with TRACE_X86_FILTER_KERNELS, AVX2 and AVX-512
 * kernels. The variant table is built once on first use, with CPU support detected at that point.
 * The kernel in use is the widest supported one, unless the environment variable named by
 * filterKernelVariable names a runnable variant. That choice is also made once and cached. A
 * refused request is turned into a message line by kernelRequestRefusal.
 */
#include "sift/kernels/filter_kernels.h"
#include "sift/kernels/float_rounding.h"

#include <array>
#include <cstdlib>
#include <string_view>

#if defined(TRACE_X86_FILTER_KERNELS)
#include "sift/kernels/filter_kernels_x86.h"
#endif

namespace sift {

namespace {

// One output's chain.
double chainAt(const double* in, const double* weights, std::size_t taps) {
  double sum = 0.0;
  for (std::size_t k = 0; k < taps; ++k) {
    sum = roundedToFloat(sum + weights[k] * in[k]);
  }
  return sum;
}

// The portable variant: eight neighbouring chains side by side, which the
// compiler turns into the baseline vector instructions of the target.
constexpr std::size_t portableLanes = 8;

// `in` must hold at least count + taps - 1 values, since the last output reads up to in[count - 1
// + taps - 1].
void portableFilterKernel(const double* in, double* out, std::size_t count, const double* weights,
                          std::size_t taps) {
  std::size_t j = 0;
  for (; j + portableLanes <= count; j += portableLanes) {
    std::array<double, portableLanes> sum{};
    for (std::size_t k = 0; k < taps; ++k) {
      const double weight = weights[k];
      for (std::size_t lane = 0; lane < portableLanes; ++lane) {
        // Each lane is rounded to float after every tap, in tap order, the same steps chainAt
        // takes for one output.
        sum[lane] = static_cast<double>(static_cast<float>(sum[lane] + weight * in[j + lane + k]));
      }
    }
    for (std::size_t lane = 0; lane < portableLanes; ++lane) out[j + lane] = sum[lane];
  }
  // Leftover outputs go one by one: count 21 gives two lane blocks (16 outputs), then 5 through
  // chainAt.
  for (; j < count; ++j) out[j] = chainAt(in + j, weights, taps);
}

std::array<FilterVariant, 3> detectVariants() {
  // The portable entry is always supported; the x86 entries stay null and unsupported unless built
  // with the macro.
  std::array<FilterVariant, 3> variants{{
      {"portable", portableFilterKernel, true},
      {"avx2", nullptr, false},
      {"avx512", nullptr, false},
  }};
#if defined(TRACE_X86_FILTER_KERNELS)
  // Sets up the CPU feature data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  variants[1] = {"avx2", avx2FilterKernel,
                 __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")};
  variants[2] = {"avx512", avx512FilterKernel, __builtin_cpu_supports("avx512f") != 0};
#endif
  return variants;
}

const std::array<FilterVariant, 3>& variantTable() {
  static const std::array<FilterVariant, 3> variants = detectVariants();
  return variants;
}

const FilterVariant* widestSupported() {
  // The portable entry is the start; a later supported entry replaces it, so with the table's
  // order the last runnable one, the widest, wins.
  const FilterVariant* best = variantTable().data();
  for (const FilterVariant& v : variantTable()) {
    if (v.supported && v.kernel != nullptr) best = &v;
  }
  return best;
}

}  // namespace

void sequentialFilterKernel(const double* in, double* out, std::size_t count, const double* weights,
                            std::size_t taps) {
  for (std::size_t j = 0; j < count; ++j) out[j] = chainAt(in + j, weights, taps);
}

std::span<const FilterVariant> filterVariants() {
  const auto& variants = variantTable();
  std::size_t built = 0;
  while (built < variants.size() && variants[built].kernel != nullptr) ++built;
  return std::span<const FilterVariant>(variants.data(), built);
}

KernelChoice chooseFilterKernel(const char* requested) {
  KernelChoice choice;
  choice.variant = widestSupported();
  // No request: the widest variant is kept and `request` is left as KernelChoice initialises it.
  if (requested == nullptr || *requested == '\0') return choice;
  choice.requested = requested;
  choice.request = KernelRequest::unknownName;
  for (const FilterVariant& v : variantTable()) {
    // The name must match exactly; an unsupported match keeps the widest variant and only records
    // the refusal.
    if (choice.requested != v.name) continue;
    if (!v.supported || v.kernel == nullptr) {
      choice.request = KernelRequest::unsupported;
    } else {
      choice.request = KernelRequest::forced;
      choice.variant = &v;
    }
  }
  return choice;
}

const KernelChoice& filterKernelChoice() {
  static const KernelChoice choice =
      chooseFilterKernel(std::getenv(filterKernelVariable));  // NOLINT(concurrency-mt-unsafe)
  return choice;
}

std::string kernelRequestRefusal(const KernelChoice& choice) {
  std::string line;
  switch (choice.request) {
    case KernelRequest::widest:
    case KernelRequest::forced:
      // An empty line means there is nothing to report.
      return line;
    case KernelRequest::unknownName:
      line = "no filter kernel has that name";
      break;
    case KernelRequest::unsupported:
      line = "this CPU cannot run that filter kernel";
      break;
  }
  std::string runnable;
  for (const FilterVariant& v : variantTable()) {
    if (!v.supported || v.kernel == nullptr) continue;
    runnable.append(runnable.empty() ? "" : ", ").append(v.name);
  }
  // For example, asking for avx512 on a CPU that runs portable and avx2 gives "<variable>=avx512:
  // this CPU cannot run that filter kernel (it runs portable, avx2)".
  return std::string(filterKernelVariable) + "=" + choice.requested + ": " + line + " (it runs " +
         runnable + ")";
}

FilterKernel bestFilterKernel() {
  // Cached again, so every call returns the kernel chosen at the first call.
  static const FilterKernel best = filterKernelChoice().variant->kernel;
  return best;
}

}  // namespace sift
