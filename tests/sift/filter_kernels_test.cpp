// Every filter kernel variant this CPU can run, and the chunked smoothing and
// slope pipeline, against the plain one-output-after-the-other loop, bit for
// bit.
#include "sift/kernels/filter_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "sift/classic/numerics/numerics.h"

namespace sift {
namespace {

// Seeded the same way at every construction, so each call of floatValues and each pipeline case
// draws the same sequence and a failure repeats exactly; the constants make the state step modulo
// 2^32 through unsigned wrap-around.
struct Lcg {
  std::uint32_t state = 12345;
  double unit() {  // in [0, 1)
    state = state * 1664525U + 1013904223U;
    // Shifting right by 8 keeps the top 24 bits of the state, and dividing by 2^24 (16777216)
    // gives a value from 0 up to 1 - 2^-24, never reaching 1.
    return static_cast<double>(state >> 8) / 16777216.0;
  }
};

// Input families that exercise the rounding: ordinary trace levels, values
// whose weighted sums fall into the float denormal range, values near the
// float maximum (whose sums overflow), and a mix of every magnitude and sign.
struct Family {
  const char* name;
  // Draws one value from the generator; a family may call unit() more than once per value ("every
  // magnitude" uses two draws, one for the exponent and one for the sign).
  std::function<float(Lcg&)> value;
};

const std::vector<Family>& families() {
  // Built once on first use, so the reference returned stays valid for every test that loops over
  // it.
  static const std::vector<Family> list = {
      {"ordinary", [](Lcg& r) { return static_cast<float>(-40.0 * r.unit()); }},
      {"denormal", [](Lcg& r) { return static_cast<float>((r.unit() - 0.5) * 1e-37); }},
      {"tiny denormal inputs", [](Lcg& r) { return static_cast<float>((r.unit() - 0.3) * 1e-42); }},
      {"very large", [](Lcg& r) { return static_cast<float>((0.5 + r.unit() / 2) * 3.4e38); }},
      {"large both signs", [](Lcg& r) { return static_cast<float>((r.unit() - 0.5) * 6.8e38); }},
      {"every magnitude",
       [](Lcg& r) {
         // The exponent lies in [-125, 125), so 2^exponent stays inside the normal float range and
         // below the float maximum of about 2^128, and the cast never yields infinity.
         const double exponent = (r.unit() - 0.5) * 250.0;
         return static_cast<float>((r.unit() < 0.5 ? -1.0 : 1.0) * std::pow(2.0, exponent));
       }},
      {"zeros of both signs", [](Lcg& r) { return r.unit() < 0.5 ? 0.0F : -0.0F; }},
  };
  return list;
}

// Each value is made as a float and then widened, so the kernels receive doubles that are exactly
// representable floats; a fresh generator means the same family and length always give the same
// inputs.
std::vector<double> floatValues(const Family& family, std::size_t n) {
  Lcg rng;
  std::vector<double> values(n);
  for (double& sample : values) sample = static_cast<double>(family.value(rng));
  return values;
}

// The filters' two weight sets, as float values.
std::vector<double> smoothingWeights() {
  std::vector<double> w;
  // Weights for i from -44 to 44, each rounded to float and then stored as double; at i = ±44 the
  // factor 44 - |i| is 0, so the first and last weights are zero, and at i = 0 the weight is 44 *
  // 23214 / 26211504, about 0.039.
  for (int k = 0; k < 89; ++k) {
    const int i = k - 44;
    w.push_back(static_cast<float>((44 - std::abs(i)) * (23214 - 30 * i * i) / 26211504.0));
  }
  return w;
}
// Nine taps, antisymmetric about a zero centre tap; the float literals are rounded to float before
// they widen into the doubles.
const std::vector<double> slopeWeights = {-0.066666F, -0.05F,    -0.033333F, -0.016667F, 0.0F,
                                          0.016667F,  0.033333F, 0.05F,      0.066666F};

TEST(FilterKernels, EveryVariantMatchesTheSequentialLoopBitForBit) {
  ASSERT_FALSE(filterVariants().empty());
  const std::vector<std::vector<double>> weightSets = {smoothingWeights(), slopeWeights};
  // Output counts around every block size the variants use.
  const std::vector<std::size_t> counts = {0, 1, 3, 7, 8, 9, 31, 32, 33, 63, 64, 65, 129, 1000};
  for (const FilterVariant& variant : filterVariants()) {
    if (!variant.supported) {
      std::cout << "[ SKIPPED  ] " << variant.name << ": not supported by this CPU\n";
      continue;
    }
    for (const Family& family : families()) {
      for (const auto& weights : weightSets) {
        for (const std::size_t count : counts) {
          const std::vector<double> in = floatValues(family, count + weights.size());
          // One slot past count, prefilled with 99.0 in both buffers, is compared too, so a kernel
          // that writes there differently from the sequential loop fails.
          std::vector<double> expected(count + 1, 99.0);
          std::vector<double> got(count + 1, 99.0);
          sequentialFilterKernel(in.data(), expected.data(), count, weights.data(), weights.size());
          variant.kernel(in.data(), got.data(), count, weights.data(), weights.size());
          for (std::size_t j = 0; j <= count; ++j) {
            // Comparing bit patterns instead of values tells +0.0 from -0.0 and lets equal NaN
            // patterns match, which comparing with == would not.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got[j]),
                      std::bit_cast<std::uint64_t>(expected[j]))
                << variant.name << ", " << family.name << ", " << weights.size() << " taps, "
                << count << " outputs, output " << j;
          }
        }
      }
    }
  }
}

// The float-by-float chain: the filter as a plain loop over float values.
std::vector<float> plainFilter(const std::vector<float>& in, const std::vector<double>& weights,
                               std::size_t length) {
  std::vector<float> out(length, 0.0F);
  const std::size_t taps = weights.size();
  // Outputs stop once j + taps + 1 reaches the input size, and the rest stay 0; with 50 samples
  // and 89 taps no j qualifies, so all 150 outputs are zero.
  for (std::size_t j = 0; j + taps + 1 < in.size() && j < length; ++j) {
    float sum = 0.0F;
    for (std::size_t k = 0; k < taps; ++k) {
      // The running sum is rounded to float after every double-precision multiply-add, giving the
      // float-by-float chain the pipeline must reproduce bit for bit.
      sum = static_cast<float>(static_cast<double>(sum) +
                               weights[k] * static_cast<double>(in[j + k]));
    }
    out[j] = sum;
  }
  return out;
}

TEST(FilterKernels, ChunkedSlopePipelineMatchesThePassesOneAfterTheOther) {
  struct Case {
    std::size_t samples;
    std::size_t length;
  };
  // Lengths below, at and across the pipeline's chunk boundaries, and traces
  // too short for any output.
  const Case cases[] = {{50, 150},    {95, 300},    {600, 700},
                        {4096, 4296}, {8197, 8300}, {12345, 12500}};
  for (const Family& family : families()) {
    if (std::string(family.name).find("zeros") != std::string::npos) continue;
    for (const Case c : cases) {
      // A fresh generator for each case, so each trace length starts from the same sequence of
      // values.
      Lcg rng;
      std::vector<float> samples(c.samples);
      for (float& sample : samples) sample = family.value(rng);
      // Two smoothing passes and then the slope pass, each cut to c.length, so the zeros past each
      // pass's valid outputs feed the next pass as they would in sequence.
      const std::vector<float> once = plainFilter(samples, smoothingWeights(), c.length);
      const std::vector<float> twice = plainFilter(once, smoothingWeights(), c.length);
      const std::vector<float> slope = plainFilter(twice, slopeWeights, c.length);

      // Prefilled with 7.0, so any slot smoothedSlopeTraces leaves unwritten differs from the
      // reference.
      std::vector<float> gotSlope(c.length, 7.0F);
      std::vector<float> gotMagnitude(c.length, 7.0F);
      smoothedSlopeTraces(samples, gotSlope, gotMagnitude);
      for (std::size_t i = 0; i < c.length; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(gotSlope[i]), std::bit_cast<std::uint32_t>(slope[i]))
            << family.name << ", " << c.samples << " samples, slope " << i;
        // The magnitude must equal the absolute value of the reference slope exactly, so a -0.0
        // slope must give a magnitude with its sign bit cleared.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(gotMagnitude[i]),
                  std::bit_cast<std::uint32_t>(std::fabs(slope[i])))
            << family.name << ", " << c.samples << " samples, magnitude " << i;
      }
    }
  }
}

}  // namespace
}  // namespace sift
