// The rounding to a float the analysis relies on, kept by the compiler; and
// the filter kernel chosen through the environment.
#include "sift/kernels/float_rounding.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sift/kernels/filter_kernels.h"

namespace sift {
namespace {

// Two neighbouring means float(double(float(sum)) / count), inlined into one
// function: the shape GCC 12 at -O3 packs into one vector, dropping the inner
// rounding unless it is behind the barrier. Not inlined into the test and
// not specialised for its arguments, so the compiler sees only this shape.
#if defined(__clang__)
[[gnu::noinline]]  // (Clang has no noipa)
#else
[[gnu::noipa]]
#endif
std::array<float, 2> twoMeans(double first, double second, double count) {
  return {roundToFloat(roundedToFloat(first) / count), roundToFloat(roundedToFloat(second) / count)};
}

TEST(RoundToFloat, NeighbouringMeansRoundTheirSumsFirst) {
  // Sums whose mean over 3 differs by one float step when the sum is divided
  // unrounded (the third column).
  struct Case {
    double sum;
    float mean;
    float meanOfUnroundedSum;
  };
  const std::array<Case, 3> cases = {{
      {0x1.5e98c13fp+0, 0x1.d37658p-2F, 0x1.d37656p-2F},
      {0x1.6c20f30dp+0, 0x1.e58146p-2F, 0x1.e58144p-2F},
      {0x1.97377908p+0, 0x1.0f7a52p-1F, 0x1.0f7a5p-1F},
  }};
  for (const Case& c : cases) {
    const std::array<float, 2> means = twoMeans(c.sum, c.sum, 3.0);
    EXPECT_EQ(means[0], c.mean) << c.sum;
    EXPECT_EQ(means[1], c.mean) << c.sum;
    EXPECT_NE(c.mean, c.meanOfUnroundedSum);
  }
}

TEST(FilterKernelChoice, NamesAreHonouredOrRefusedWithWhatRuns) {
  const KernelChoice widest = chooseFilterKernel(nullptr);
  EXPECT_EQ(widest.request, KernelRequest::widest);
  EXPECT_EQ(chooseFilterKernel("").request, KernelRequest::widest);
  EXPECT_TRUE(kernelRequestRefusal(widest).empty());

  const KernelChoice portable = chooseFilterKernel("portable");
  EXPECT_EQ(portable.request, KernelRequest::forced);
  EXPECT_EQ(std::string(portable.variant->name), "portable");
  EXPECT_TRUE(kernelRequestRefusal(portable).empty());

  const KernelChoice unknown = chooseFilterKernel("sse9");
  EXPECT_EQ(unknown.request, KernelRequest::unknownName);
  EXPECT_EQ(unknown.variant, widest.variant);  // nothing unsupported ever runs
  EXPECT_EQ(kernelRequestRefusal(unknown).rfind(
                "TRACE_FILTER_KERNEL=sse9: no filter kernel has that name (it runs portable", 0),
            0U);

  for (const char* name : {"avx2", "avx512"}) {
    const KernelChoice choice = chooseFilterKernel(name);
    bool runnable = false;
    for (const FilterVariant& v : filterVariants()) runnable |= v.supported && name == std::string(v.name);
    EXPECT_EQ(choice.request, runnable ? KernelRequest::forced : KernelRequest::unsupported) << name;
    EXPECT_EQ(choice.variant->supported, true);
    if (!runnable) {
      EXPECT_NE(kernelRequestRefusal(choice).find("this CPU cannot run that filter kernel"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace sift
