// The x86-64 filter kernels, each in its own source file compiled for its
// instruction set. Only the run-time dispatch in filter_kernels.cpp calls them,
// after checking that the CPU supports the instructions.
#pragma once

#include <cstddef>

namespace sift {

void avx2FilterKernel(const double* in, double* out, std::size_t count, const double* weights,
                      std::size_t taps);
void avx512FilterKernel(const double* in, double* out, std::size_t count, const double* weights,
                        std::size_t taps);

}  // namespace sift
