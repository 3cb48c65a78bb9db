#include "sift/compare/difference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace sift::compare::detail {

namespace {

// Steps are judged against the steps of a stretch this many windows long.
constexpr std::size_t blockWindows = 16;
constexpr double madToSigma = 1.4826;
// The spread of a block counts when this many steps could be measured in it.
constexpr std::size_t minBlockSteps = 8;
// At most this many steps are taken from one difference (bounded output and time).
constexpr std::size_t maxSteps = 256;
// A window reaches at most this many window lengths for its used samples.
constexpr std::size_t windowReach = 3;
// A window counts when at least this share of its samples could be used.
constexpr std::size_t leastWindowDivisor = 4;
// A step raising more than a quarter of a block's steps crowds it.
constexpr std::size_t crowdedShare = 4;
// ... and is set aside when the steps it raises lie, in the median, this many
// spreads of the rest from their usual step.
constexpr double crowdedRaise = 3.0;

double median(std::vector<double>& values) {
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

}  // namespace

std::vector<double> resampled(std::span<const float> levels, double spacingM, double gridM,
                              double shiftM, std::size_t count) {
  std::vector<double> out(count, 0.0);
  if (levels.empty()) return out;
  const double last = static_cast<double>(levels.size() - 1);
  for (std::size_t k = 0; k < count; ++k) {
    const double at = std::clamp((static_cast<double>(k) * gridM - shiftM) / spacingM, 0.0, last);
    const auto i = static_cast<std::size_t>(at);
    const double part = at - static_cast<double>(i);
    const double here = levels[i];
    const double next = i + 1 < levels.size() ? static_cast<double>(levels[i + 1]) : here;
    out[k] = here + (next - here) * part;
  }
  return out;
}

Difference::Difference(std::vector<double> difference, const std::vector<std::uint8_t>& used,
                       std::size_t window, std::size_t gap)
    : sums_(difference.size() + 1, 0.0),
      allSums_(difference.size() + 1, 0.0),
      counts_(difference.size() + 1, 0),
      window_(std::max<std::size_t>(window, 1)),
      gap_(gap) {
  for (std::size_t k = 0; k < difference.size(); ++k) {
    const bool use = k < used.size() && used[k] != 0;
    sums_[k + 1] = sums_[k] + (use ? difference[k] : 0.0);
    allSums_[k + 1] = allSums_[k] + difference[k];
    counts_[k + 1] = counts_[k] + (use ? 1 : 0);
  }
  // Every place's step once: the spread, the search for steps and the
  // events' changes all read them.
  stepsAt_.resize(difference.size());
  for (std::size_t k = 0; k < stepsAt_.size(); ++k)
    stepsAt_[k] = measuredStepAt(k).value_or(std::numeric_limits<double>::quiet_NaN());
  measureSpread();
}

std::optional<double> Difference::meanOver(std::size_t from, std::size_t to) const {
  to = std::min(to, size());
  if (from >= to) return std::nullopt;
  const std::size_t n = counts_[to] - counts_[from];
  if (n == 0) return std::nullopt;
  return (sums_[to] - sums_[from]) / static_cast<double>(n);
}

std::optional<Difference::Windows> Difference::windowsBetween(std::size_t beforeEnd, std::size_t afterStart) const {
  if (beforeEnd < window_ || afterStart + window_ > size()) return std::nullopt;
  // Each window holds `window_` used samples, reaching past samples left out
  // (a reflection zone) up to a few windows away.
  const std::size_t reach = window_ * windowReach;
  const std::size_t lowest = beforeEnd > reach ? beforeEnd - reach : 0;
  const std::size_t highest = std::min(size(), afterStart + reach);
  const std::size_t wantedBefore = counts_[beforeEnd] >= window_ ? counts_[beforeEnd] - window_ : 0;
  const auto fromIt = std::upper_bound(counts_.begin() + static_cast<std::ptrdiff_t>(lowest),
                                       counts_.begin() + static_cast<std::ptrdiff_t>(beforeEnd), wantedBefore);
  const std::size_t from = static_cast<std::size_t>(fromIt - counts_.begin()) - (fromIt == counts_.begin() ? 0 : 1);
  const std::size_t wantedAfter = counts_[afterStart] + window_;
  const auto toIt = std::lower_bound(counts_.begin() + static_cast<std::ptrdiff_t>(afterStart),
                                     counts_.begin() + static_cast<std::ptrdiff_t>(highest) + 1, wantedAfter);
  const std::size_t to = std::min(highest, static_cast<std::size_t>(toIt - counts_.begin()));
  // At least quarter windows: a shorter one spreads far more than the steps it is judged by.
  const std::size_t least = std::max<std::size_t>(1, window_ / leastWindowDivisor);
  const std::size_t before = counts_[beforeEnd] - counts_[from];
  const std::size_t after = counts_[to] - counts_[afterStart];
  if (before < least || after < least) return std::nullopt;
  return Windows{from, beforeEnd, afterStart, to, before, after};
}

std::optional<double> Difference::stepBetween(std::size_t beforeEnd, std::size_t afterStart) const {
  const auto w = windowsBetween(beforeEnd, afterStart);
  if (!w) return std::nullopt;
  return *meanOver(w->from, w->beforeEnd) - *meanOver(w->afterStart, w->to);
}

std::optional<double> Difference::stepAt(std::size_t index) const {
  if (index < stepsAt_.size()) {
    if (std::isnan(stepsAt_[index])) return std::nullopt;
    return stepsAt_[index];
  }
  return measuredStepAt(index);
}

std::optional<double> Difference::measuredStepAt(std::size_t index) const {
  if (index < gap_) return std::nullopt;
  return stepBetween(index - gap_, index + gap_);
}

// The usual step and its robust spread over `steps` (index, step).
std::pair<double, double> Difference::centreAndSpread(const std::vector<std::pair<std::size_t, double>>& steps) {
  std::vector<double> values;
  values.reserve(steps.size());
  for (const auto& [k, x] : steps) values.push_back(x);
  const double centre = median(values);
  for (double& x : values) x = std::abs(x - centre);
  return {centre, madToSigma * median(values)};
}

void Difference::measureSpread() {
  const std::size_t block = window_ * blockWindows;
  const std::size_t blocks = size() / block + 1;
  blockMedian_.assign(blocks, 0.0);
  blockSpread_.assign(blocks, 0.0);
  // A step's measure stays raised over a window and two gaps either side of
  // it; where that is more than a share of the steps a block holds (a stretch
  // only a few windows long), one change would set the spread it is judged
  // by, so the spread is measured again without the steps it raises.
  const std::size_t reach = window_ + 2 * gap_;
  std::vector<std::pair<std::size_t, double>> found;
  for (std::size_t b = 0; b < blocks; ++b) {
    found.clear();
    for (std::size_t k = b * block; k < std::min(size(), (b + 1) * block); ++k)
      if (const auto step = stepAt(k)) found.emplace_back(k, *step);
    if (found.size() < minBlockSteps) continue;
    const std::pair<double, double> first = centreAndSpread(found);
    double centre = first.first;
    double spread = first.second;
    if (2 * reach * crowdedShare > found.size()) {
      const auto strongest = std::max_element(found.begin(), found.end(), [&](const auto& x, const auto& y) {
        return std::abs(x.second - centre) < std::abs(y.second - centre);
      })->first;
      const auto raised = [&](const auto& x) {
        return (x.first > strongest ? x.first - strongest : strongest - x.first) < reach;
      };
      std::vector<std::pair<std::size_t, double>> rest;
      std::vector<double> lifted;
      for (const auto& x : found) {
        if (!raised(x)) rest.push_back(x);
        else lifted.push_back(x.second);
      }
      // Only a step that raises its whole reach is set aside (noise alone
      // has one high step there, not a raised stretch).
      if (rest.size() >= minBlockSteps) {
        const std::pair<double, double> again = centreAndSpread(rest);
        for (double& x : lifted) x = std::abs(x - again.first);
        if (median(lifted) > crowdedRaise * again.second) {
          centre = again.first;
          spread = again.second;
        }
      }
    }
    blockMedian_[b] = centre;
    blockSpread_[b] = spread;
  }
}

std::optional<double> Difference::scoreAt(std::size_t index, double lossDb) const {
  const std::size_t b = std::min(index / (window_ * blockWindows), blockSpread_.size() - 1);
  // The neighbouring blocks too: a step at a block's edge, or a block the
  // fibre end cuts short, is judged by the wider spread around it.
  double spread = 0.0;
  double centre = 0.0;
  for (std::size_t n = b == 0 ? 0 : b - 1; n <= std::min(b + 1, blockSpread_.size() - 1); ++n) {
    if (blockSpread_[n] > spread) {
      spread = blockSpread_[n];
      centre = blockMedian_[n];
    }
  }
  if (!(spread > 0.0)) return std::nullopt;
  // Windows shorter than full ones (near the stretch's end, beside a left-out
  // zone) average fewer samples: the spread grows as sqrt(1/nb + 1/na).
  if (index >= gap_) {
    if (const auto w = windowsBetween(index - gap_, index + gap_)) {
      const double full = 2.0 / static_cast<double>(window_);
      const double held = 1.0 / static_cast<double>(w->before) + 1.0 / static_cast<double>(w->after);
      spread *= std::sqrt(std::max(1.0, held / full));
    }
  }
  return std::abs(lossDb - centre) / spread;
}

// The place of the step near `index`: where the means of two adjacent
// windows differ most (the middle of the ramp), less half the gap.
std::size_t Difference::refined(std::size_t index) const {
  const std::size_t reach = window_ / 2 + gap_;
  double best = -1.0;
  std::size_t at = index;
  for (std::size_t k = index > reach ? index - reach : 0; k <= std::min(index + reach, size()); ++k) {
    const auto step = stepBetween(k, k);
    if (step && std::abs(*step) > best) {
      best = std::abs(*step);
      at = k;
    }
  }
  return at > gap_ / 2 ? at - gap_ / 2 : 0;
}

std::optional<std::size_t> Difference::firstDrop(std::size_t from, std::size_t to,
                                                 double dropDb) const {
  to = std::min(to, size());
  for (std::size_t k = from + window_; k + window_ <= to; ++k) {
    // The means either side first: two lookups, where a step's windows
    // take two searches.
    const auto before = meanOver(from, k);
    const auto after = meanOver(k, to);
    if (!before || !after || *before - *after < dropDb) continue;
    const auto step = stepBetween(k, k);
    if (!step || *step < dropDb) continue;
    const std::size_t reach = window_ * windowReach;
    return fallAt(k > reach ? k - reach : 0, std::min(to, k + reach));
  }
  return std::nullopt;
}

// Where every sample, left-out ones too, falls most over a gap's length:
// a break inside a reflection zone lies there, not at the zone's edge.
std::size_t Difference::fallAt(std::size_t from, std::size_t to) const {
  const std::size_t span = std::max<std::size_t>(gap_, 1);
  std::size_t at = from;
  double best = 0.0;
  for (std::size_t j = std::max(from, span); j + span <= std::min(to, size()); ++j) {
    const double before = (allSums_[j] - allSums_[j - span]) / static_cast<double>(span);
    const double after = (allSums_[j + span] - allSums_[j]) / static_cast<double>(span);
    if (before - after > best) {
      best = before - after;
      at = j;
    }
  }
  return at;
}

std::vector<Step> Difference::steps(double minLossDb, double minScore) const {
  std::vector<Step> candidates;
  for (std::size_t k = 0; k < size(); ++k) {
    const auto step = stepAt(k);
    if (!step || std::abs(*step) < minLossDb) continue;
    const auto score = scoreAt(k, *step);
    if (score && *score >= minScore) candidates.push_back({k, *step, *score});
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Step& x, const Step& y) { return x.score > y.score; });
  std::vector<Step> kept;
  const std::size_t apart = window_ + 2 * gap_;
  for (const Step& c : candidates) {
    const bool near = std::any_of(kept.begin(), kept.end(), [&](const Step& s) {
      return (c.index > s.index ? c.index - s.index : s.index - c.index) < apart;
    });
    if (near) continue;
    kept.push_back(c);
    if (kept.size() == maxSteps) break;
  }
  for (Step& s : kept) {
    const std::size_t centre = refined(s.index);
    s.index = centre;
    if (const auto loss = stepAt(centre + gap_ / 2)) s.lossDb = *loss;
  }
  // Measured again at its refined place, a step below the limit is no change.
  std::erase_if(kept, [&](const Step& s) { return std::abs(s.lossDb) < minLossDb; });
  return kept;
}

}  // namespace sift::compare::detail
