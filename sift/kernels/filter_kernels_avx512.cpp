// The filter kernel for AVX-512: eight outputs per register, sixteen registers
// of outputs side by side. Compiled with -mavx512f; called only when the CPU
// supports it.
#include <immintrin.h>

#include "sift/kernels/filter_kernel_rows.h"
#include "sift/kernels/filter_kernels_x86.h"

namespace sift {

namespace {

struct Avx512Ops {
  using Reg = __m512d;
  static constexpr std::size_t width = 8;
  static constexpr std::size_t rows = 16;
  static Reg zero() { return _mm512_setzero_pd(); }
  static Reg broadcast(double w) { return _mm512_set1_pd(w); }
  static Reg load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, Reg v) { _mm512_storeu_pd(p, v); }
  // float(sum + w * x): the product is exact, so the fused form rounds once,
  // exactly as the separate addition does; then the rounding to a float.
  // (The zero-masked conversions with every lane selected are the plain
  // ones; they spare the compiler's warning about an undefined source.)
  static Reg addRounded(Reg sum, Reg w, Reg x) {
    return _mm512_maskz_cvtps_pd(allLanes,
                                 _mm512_maskz_cvtpd_ps(allLanes, _mm512_fmadd_pd(w, x, sum)));
  }
  static constexpr __mmask8 allLanes = 0xFF;
};

}  // namespace

void avx512FilterKernel(const double* in, double* out, std::size_t count, const double* weights,
                        std::size_t taps) {
  runChains<Avx512Ops>(in, out, count, weights, taps);
}

}  // namespace sift
