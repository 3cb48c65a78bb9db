#include "sift/adaptive/order_statistics.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

namespace sift::adaptive_detail {

namespace {

// Ranges this short are finished by insertion sort.
constexpr std::ptrdiff_t shortRange = 8;
// From this many values on, the pivot is the median of three medians of three.
constexpr std::ptrdiff_t nintherFrom = 32;
// Partition rounds allowed beyond the bit width of the count before the
// rest goes to std::nth_element.
constexpr int extraRounds = 4;

double medianOfThree(double a, double b, double c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// One of the values in [first, last): the median of three of them, or of
// three such medians on a long range.
double pivotOf(const double* first, const double* last) {
  const std::ptrdiff_t n = last - first;
  const double* mid = first + n / 2;
  if (n < nintherFrom) return medianOfThree(*first, *mid, *(last - 1));
  const std::ptrdiff_t step = n / 8;
  return medianOfThree(medianOfThree(first[0], first[step], first[2 * step]),
                       medianOfThree(mid[-step], mid[0], mid[step]),
                       medianOfThree(last[-1 - 2 * step], last[-1 - step], last[-1]));
}

// Copies the values of [first, last) for which `goesFirst` holds to the front
// of `out`, the others to its back, and returns how many went to the front.
// Every value is written to both ends and only the ends' positions move, so
// the loop holds no branch on the data and reads nothing it wrote.
template <class Test>
std::ptrdiff_t splitInto(const double* first, const double* last, double* out, Test goesFirst) {
  double* front = out;
  double* back = out + (last - first);
  for (const double* p = first; p != last; ++p) {
    const double value = *p;
    const bool toFront = goesFirst(value);
    *front = value;
    back[-1] = value;
    front += static_cast<std::ptrdiff_t>(toFront);
    back -= static_cast<std::ptrdiff_t>(!toFront);
  }
  return front - out;
}

void insertionSort(double* first, double* last) {
  for (double* p = first + 1; p < last; ++p) {
    const double value = *p;
    double* q = p;
    for (; q != first && value < q[-1]; --q) *q = q[-1];
    *q = value;
  }
}

}  // namespace

// Each round splits the range into the values below a pivot and the others,
// and keeps the part that holds index k; when no value lies below the pivot,
// the values equal to it are split off instead (quantised levels give many
// equal values, which that takes out at once). The rounds write each split
// alternately into a scratch copy and back into the values; what a round
// sets aside while writing into the scratch copy goes straight back.
double kthSmallest(std::span<double> values, std::size_t k) {
  // A scratch copy of its own for each call: a thread-local one would be
  // destroyed at a thread's end, which MinGW-w64 does after freeing the
  // thread's storage.
  std::vector<double> scratch(values.size());
  double* const home = values.data();
  double* src = home;
  double* dst = scratch.data();
  // Brings [from, to) of `where` back into the values.
  const auto keep = [home](const double* where, std::ptrdiff_t from, std::ptrdiff_t to) {
    if (where != home) std::copy(where + from, where + to, home + from);
  };
  std::ptrdiff_t first = 0;
  auto last = static_cast<std::ptrdiff_t>(values.size());
  const auto nth = static_cast<std::ptrdiff_t>(k);
  int rounds = std::bit_width(values.size()) + extraRounds;
  while (last - first > shortRange) {
    if (rounds-- == 0) {
      keep(src, first, last);
      std::nth_element(home + first, home + nth, home + last);
      return home[nth];
    }
    const double pivot = pivotOf(src + first, src + last);
    std::ptrdiff_t split = first + splitInto(src + first, src + last, dst + first,
                                             [pivot](double v) { return v < pivot; });
    if (nth < split) {
      keep(dst, split, last);
      last = split;
    } else if (split != first) {
      keep(dst, first, split);
      first = split;
    } else {
      // The pivot is the smallest value left: its equals come out at once.
      split = first + splitInto(src + first, src + last, dst + first,
                                [pivot](double v) { return !(pivot < v); });
      if (nth < split) {
        keep(dst, first, last);
        return pivot;
      }
      keep(dst, first, split);
      first = split;
    }
    std::swap(src, dst);
  }
  keep(src, first, last);
  insertionSort(home + first, home + last);
  return home[nth];
}

}  // namespace sift::adaptive_detail
