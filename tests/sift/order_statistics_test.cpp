// The noise profile's selection: the same value as std::nth_element for every
// shape of input the profile meets (smooth runs along the trace, quantised
// levels with many equal values, sorted and adversarial orders), with every
// value still present afterwards.
#include "sift/adaptive/order_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

using sift::adaptive_detail::kthSmallest;

// A named generator of test inputs: value(i, n, random) gives element i of an n-element input, and
// shapes that never call normal leave the engine untouched.
struct Shape {
  const char* name;
  // A plain function pointer, so only captureless lambdas fit, as the table below uses.
  double (*value)(std::size_t i, std::size_t n, std::mt19937_64& random);
};

// Builds a fresh standard normal distribution for each draw.
double normal(std::mt19937_64& random) {
  return std::normal_distribution<double>(0.0, 1.0)(random);
}

// Each shape aims at one case: quantised rounds to steps of 0.001 so many values tie, two values
// puts 1.0 at every seventh index and -1.0 elsewhere, organ pipe rises to the middle and falls
// again, and sawtooth repeats 0 to 16.
const Shape shapes[] = {
    {"random", [](std::size_t, std::size_t, std::mt19937_64& r) { return normal(r); }},
    {"quantised", [](std::size_t, std::size_t,
                     std::mt19937_64& r) { return std::round(normal(r) * 3.0) * 0.001; }},
    {"all equal", [](std::size_t, std::size_t, std::mt19937_64&) { return 0.25; }},
    {"two values",
     [](std::size_t i, std::size_t, std::mt19937_64&) { return i % 7 == 0 ? 1.0 : -1.0; }},
    {"ascending",
     [](std::size_t i, std::size_t, std::mt19937_64&) { return static_cast<double>(i); }},
    {"descending",
     [](std::size_t i, std::size_t n, std::mt19937_64&) { return static_cast<double>(n - i); }},
    {"organ pipe", [](std::size_t i, std::size_t n,
                      std::mt19937_64&) { return static_cast<double>(std::min(i, n - i)); }},
    {"sawtooth",
     [](std::size_t i, std::size_t, std::mt19937_64&) { return static_cast<double>(i % 17); }},
    {"smooth run",
     [](std::size_t i, std::size_t, std::mt19937_64& r) {
       // With step 0.05 one sine period spans about 126 samples, so neighbours are close; the
       // small noise makes exact ties rare.
       return std::sin(static_cast<double>(i) * 0.05) + 0.01 * normal(r);
     }},
    {"signed zeros",
     [](std::size_t i, std::size_t, std::mt19937_64&) { return i % 2 == 0 ? 0.0 : -0.0; }},
};

// Sizes run from a single element, where every k below is 0, up to 40000; each shape is built at
// each size.
TEST(KthSmallest, AgreesWithNthElementAndKeepsEveryValue) {
  // Fixed seed, so every run builds the same inputs; the one engine keeps advancing across shapes
  // and sizes, so adding a random shape changes the draws of those after it.
  std::mt19937_64 random(7);
  for (const Shape& shape : shapes) {
    for (std::size_t n : {1U, 2U, 3U, 8U, 9U, 31U, 32U, 37U, 85U, 288U, 1000U, 40000U}) {
      std::vector<double> input(n);
      for (std::size_t i = 0; i < n; ++i) input[i] = shape.value(i, n, random);
      std::vector<double> sorted = input;
      std::sort(sorted.begin(), sorted.end());
      // The first, a 30 % point, the middle and the last; for n 37 that is k 0, 11, 18 and 36, and
      // for small n some repeat, which only repeats the check.
      for (std::size_t k : {std::size_t{0}, n * 3 / 10, n / 2, n - 1}) {
        // A fresh copy for each k, so any reordering from one call cannot change the input of the
        // next.
        std::vector<double> values = input;
        const double got = kthSmallest(values, k);
        const std::string where =
            std::string(shape.name) + ", n " + std::to_string(n) + ", k " + std::to_string(k);
        // Exact comparison: the expected value is an element of sorted, so got must match it bit
        // for bit under ==; 0.0 and -0.0 compare equal here.
        EXPECT_EQ(got, sorted[k]) << where;
        // Sorting what kthSmallest left and comparing with sorted checks the result is a
        // permutation of the input.
        std::sort(values.begin(), values.end());
        EXPECT_EQ(values, sorted) << where << ": values lost or duplicated";
      }
    }
  }
}

}  // namespace
