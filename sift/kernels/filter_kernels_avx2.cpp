// The filter kernel for AVX2 with FMA: four outputs per register, twelve
// registers of outputs side by side. Compiled with -mavx2 -mfma; called only
// when the CPU supports both.
#include <immintrin.h>

#include "sift/kernels/filter_kernel_rows.h"
#include "sift/kernels/filter_kernels_x86.h"

namespace sift {

namespace {

struct Avx2Ops {
  using Reg = __m256d;
  static constexpr std::size_t width = 4;
  static constexpr std::size_t rows = 12;
  static Reg zero() { return _mm256_setzero_pd(); }
  static Reg broadcast(double w) { return _mm256_set1_pd(w); }
  static Reg load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, Reg v) { _mm256_storeu_pd(p, v); }
  // float(sum + w * x): the product is exact, so the fused form rounds once,
  // exactly as the separate addition does; then the rounding to a float.
  static Reg addRounded(Reg sum, Reg w, Reg x) {
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_fmadd_pd(w, x, sum)));
  }
};

}  // namespace

void avx2FilterKernel(const double* in, double* out, std::size_t count, const double* weights,
                      std::size_t taps) {
  runChains<Avx2Ops>(in, out, count, weights, taps);
}

}  // namespace sift
