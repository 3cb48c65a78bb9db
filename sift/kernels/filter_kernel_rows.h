// The blocked chain loop shared by the x86-64 filter kernels. Each kernel's
// source file includes this header once, compiled for its own instruction set,
// with an operations record `Ops` giving the register type and the four
// operations on it; everything here has internal linkage, so no function
// compiled for one instruction set is ever shared with another file.
#pragma once

#include <cstddef>

namespace sift {
namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): internal linkage per instruction set

// roundedToFloat of float_rounding.h, repeated here with internal linkage:
// an inline function shared with other files could be taken from this
// file's instruction set where the CPU lacks it.
inline double tailRounded(double value) {
  float rounded = static_cast<float>(value);
  asm("" : "+x"(rounded));  // the barrier of float_rounding.h
  return static_cast<double>(rounded);
}

// Rows x Ops::width neighbouring outputs, each one chain over `taps` inputs.
// All chains advance one tap at a time, so their roundings overlap in the CPU.
template <class Ops, std::size_t Rows>
inline void chainRows(const double* in, double* out, const double* weights, std::size_t taps) {
  typename Ops::Reg sum[Rows];
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) sum[r] = Ops::zero();
  for (std::size_t k = 0; k < taps; ++k) {
    const typename Ops::Reg weight = Ops::broadcast(weights[k]);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < Rows; ++r) {
      sum[r] = Ops::addRounded(sum[r], weight, Ops::load(in + r * Ops::width + k));
    }
  }
#pragma GCC unroll 16
  for (std::size_t r = 0; r < Rows; ++r) Ops::store(out + r * Ops::width, sum[r]);
}

template <class Ops>
void runChains(const double* in, double* out, std::size_t count, const double* weights,
               std::size_t taps) {
  constexpr std::size_t block = Ops::rows * Ops::width;
  std::size_t j = 0;
  for (; j + block <= count; j += block) chainRows<Ops, Ops::rows>(in + j, out + j, weights, taps);
  for (; j + Ops::width <= count; j += Ops::width)
    chainRows<Ops, 1>(in + j, out + j, weights, taps);
  for (; j < count; ++j) {
    double sum = 0.0;
    for (std::size_t k = 0; k < taps; ++k) {
      sum = tailRounded(sum + weights[k] * in[j + k]);
    }
    out[j] = sum;
  }
}

}  // namespace
}  // namespace sift
