#include "tests/support/later_measurement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_file.h"

namespace testsupport {

namespace {

constexpr std::size_t noiseBlock = 256;
constexpr double madToSigma = 1.4826;
constexpr double rawUnitDb = 0.001;
constexpr double tailShare = 0.05;  // the floor is read from the last 5 % of the trace
constexpr double leastBreakDropDb = 10.0;
constexpr double largestPoint = 65535.0;

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

struct PointsPlace {
  std::size_t offset = 0;  // byte offset of the first point in the file
  std::size_t count = 0;
  double unitDb = rawUnitDb;  // dB per point step: 0.001 dB times the block's scale factor / 1000
};

// The block's scale factor sits in the two bytes before the first point; a
// factor of 0 is read as the unit one (as the trace reader does).
double unitOf(std::span<const std::uint8_t> sor, std::size_t firstPoint) {
  if (firstPoint < 2) return rawUnitDb;
  const std::uint16_t factor = formats::sampleAt(sor.subspan(firstPoint - 2, 2), 0);
  return factor > 0 ? rawUnitDb * factor / formats::unitScaleFactor : rawUnitDb;
}

std::optional<PointsPlace> pointsOf(std::span<const std::uint8_t> sor) {
  const formats::SorFile file = formats::parseSor(sor);
  if (file.map.failure.kind != formats::SorFailureKind::none) return std::nullopt;
  const auto layout = file.map.version200 ? formats::SorLayout::v200 : formats::SorLayout::v1995;
  const formats::DataPtsRead read = formats::readDataPts(file.reader(), file.map.dataPtsOffset, layout);
  if (read.failure.kind != formats::SorFailureKind::none || read.samples.empty()) return std::nullopt;
  const auto offset = static_cast<std::size_t>(read.samples.data() - sor.data());
  return PointsPlace{offset, read.samples.size() / 2, unitOf(sor, offset)};
}

}  // namespace

std::vector<double> localNoiseDb(std::span<const double> levels) {
  // Two grids of blocks, the second half a block on; each sample takes the
  // smaller of its two blocks' noise, so a block that straddles the fibre
  // end (a quiet trace before, the floor's large noise after) does not give
  // the trace just before the end the floor's noise.
  std::vector<double> noise(levels.size(), std::numeric_limits<double>::infinity());
  for (const std::size_t offset : {std::size_t{0}, noiseBlock / 2}) {
    for (std::size_t from = 0; from < levels.size(); from = from == 0 && offset > 0 ? offset : from + noiseBlock) {
      const std::size_t to = std::min(levels.size(), from == 0 && offset > 0 ? offset : from + noiseBlock);
      std::vector<double> steps;
      for (std::size_t i = from + 1; i < to; ++i) steps.push_back(std::abs(levels[i] - levels[i - 1]));
      const double sigma = madToSigma * median(steps) / std::sqrt(2.0);
      for (std::size_t i = from; i < to; ++i) noise[i] = std::min(noise[i], sigma);
    }
  }
  return noise;
}

std::vector<double> laterLevels(std::span<const double> levels, const LaterChanges& changes) {
  std::vector<double> later(levels.begin(), levels.end());
  const std::vector<double> noise = localNoiseDb(levels);
  const int ramp = std::max(1, changes.pulseSamples);
  for (const LaterChanges::Loss& loss : changes.losses) {
    for (std::size_t i = static_cast<std::size_t>(std::max(0, loss.at)); i < later.size(); ++i) {
      const double share = std::min(1.0, static_cast<double>(i - static_cast<std::size_t>(loss.at)) / ramp);
      later[i] -= loss.lossDb * share;
    }
  }
  std::mt19937 random(changes.seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  if (changes.breakAt && *changes.breakAt >= 0 && static_cast<std::size_t>(*changes.breakAt) < later.size()) {
    const auto tail = static_cast<std::size_t>(static_cast<double>(levels.size()) * (1.0 - tailShare));
    // A trace that ends before its light does shows no floor: the floor then
    // lies well below the level at the break.
    const double shown = median(std::vector<double>(levels.begin() + static_cast<std::ptrdiff_t>(tail), levels.end()));
    const double floor = std::min(shown, levels[static_cast<std::size_t>(*changes.breakAt)] - leastBreakDropDb);
    const double spread = noise.back();
    for (auto i = static_cast<std::size_t>(*changes.breakAt); i < later.size(); ++i)
      later[i] = floor + spread * gauss(random);
  }
  if (changes.freshNoise) {
    for (std::size_t i = 0; i < later.size(); ++i) later[i] += noise[i] * gauss(random);
  }
  return later;
}

std::optional<std::vector<double>> sorLevels(std::span<const std::uint8_t> sor) {
  const auto place = pointsOf(sor);
  if (!place) return std::nullopt;
  std::vector<double> levels(place->count);
  const auto points = sor.subspan(place->offset, place->count * 2);
  for (std::size_t i = 0; i < place->count; ++i)
    levels[i] = -static_cast<double>(formats::sampleAt(points, i)) * place->unitDb;
  return levels;
}

std::optional<double> lowestSorLevel(std::span<const std::uint8_t> sor) {
  const auto place = pointsOf(sor);
  if (!place) return std::nullopt;
  return -largestPoint * place->unitDb;
}

std::optional<std::vector<std::uint8_t>> withSorLevels(std::span<const std::uint8_t> sor,
                                                       std::span<const double> levels) {
  const auto place = pointsOf(sor);
  if (!place || place->count != levels.size()) return std::nullopt;
  std::vector<std::uint8_t> copy(sor.begin(), sor.end());
  constexpr unsigned byteBits = 8;
  constexpr unsigned byteMask = 0xFF;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const double raw = std::clamp(std::round(-levels[i] / place->unitDb), 0.0, largestPoint);
    const auto point = static_cast<unsigned>(raw);
    copy[place->offset + 2 * i] = static_cast<std::uint8_t>(point & byteMask);
    copy[place->offset + 2 * i + 1] = static_cast<std::uint8_t>(point >> byteBits);
  }
  return copy;
}

}  // namespace testsupport
