// Order statistics of the noise profile's values: the k-th smallest of a set,
// found in place. The noise profile takes a median and a quantile of every
// block of the trace for each of its measures, so selection is a large share
// of the detector's time.
#pragma once

#include <cstddef>
#include <span>

namespace sift::adaptive_detail {

// The value that std::nth_element would place at index k (the k-th smallest,
// from 0), found with branch-free partitions; the values are reordered. The
// values must not be NaN. Bounded time: a run of poor pivots hands the rest
// to std::nth_element.
[[nodiscard]] double kthSmallest(std::span<double> values, std::size_t k);

}  // namespace sift::adaptive_detail
