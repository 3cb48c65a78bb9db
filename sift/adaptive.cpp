// Loading and reporting for the adaptive detector.
#include "sift/adaptive.h"

#include <algorithm>
#include <cmath>

#include "formats/byte_reader.h"
#include "formats/numeric.h"
#include "sift/sor_reader.h"

namespace sift {

namespace {

constexpr int failureStatus = 1;
constexpr int tooManyPointsStatus = 6;
// Fewer samples than this leave no room for a fit window on either side.
constexpr std::size_t adaptiveMinimumSamples = 64;
constexpr double rawUnitDb = 0.001;

// The DataPts points again, without the classic reader's floor, scaled by the
// block's scale factor, as dB below the highest sample.
std::vector<double> unclippedLevels(std::span<const std::uint8_t> bytes, const LoadResult& loaded,
                                    std::size_t count, double scaleFactor) {
  const formats::ByteReader file(bytes);
  const std::int64_t countAt =
      static_cast<std::int64_t>(loaded.dataPtsOffset) + (loaded.supplier.oldLayout ? 0 : 8);
  std::vector<double> levels;
  const auto raw = file.span(countAt + 12, static_cast<std::int64_t>(count) * 2);
  if (!raw) return levels;
  const formats::ByteReader points(*raw);
  levels.reserve(count);
  std::uint16_t lowest = 65535;
  for (std::size_t j = 0; j < count; ++j)
    lowest = std::min(lowest, *points.u16le(2 * static_cast<std::int64_t>(j)));
  for (std::size_t j = 0; j < count; ++j) {
    const int d = *points.u16le(2 * static_cast<std::int64_t>(j)) - lowest;
    levels.push_back(-static_cast<double>(d) * rawUnitDb * scaleFactor);
  }
  return levels;
}

std::string floatText(double v) {
  return formats::formatNumber(static_cast<float>(v));
}

std::string valueText(double v) {
  return std::isnan(v) ? std::string() : formats::formatNumber(v);
}

}  // namespace

AdaptiveLoadResult loadAdaptiveTrace(std::string_view name, std::span<const std::uint8_t> file) {
  AdaptiveLoadResult result;
  TraceInfo info;
  TraceSamples samples;
  const LoadResult loaded = loadTrace(name, file, info, samples);
  if (loaded.status == LoadStatus::refused) {
    result.status = AdaptiveLoad::refused;
    result.message = loaded.message;
    return result;
  }
  if (loaded.status == LoadStatus::tooManyPoints) {
    result.status = AdaptiveLoad::tooManyPoints;
    return result;
  }
  result.trace.extras = readAcquisitionExtras(file);
  result.trace.resolutionM = static_cast<double>(info.resolution);
  result.trace.levels =
      unclippedLevels(file, loaded, samples.size(), result.trace.extras.scaleFactor);
  if (result.trace.levels.size() < adaptiveMinimumSamples || !(result.trace.resolutionM > 0.0) ||
      !std::isfinite(result.trace.resolutionM)) {
    result.status = AdaptiveLoad::tooShort;
    result.message = std::string(name) + " : trace too short for analysis (" +
                     std::to_string(result.trace.levels.size()) + " samples)";
  }
  return result;
}

std::string printAdaptiveReport(const AdaptiveResult& result) {
  std::string line;
  std::int32_t rowNumber = 1;
  for (const AdaptiveEvent& e : result.events) {
    line += std::to_string(rowNumber++);
    line += ',';
    line += eventTypeName(e.type);
    line += ',';
    line += floatText(e.distanceM);
    line += ',';
    switch (e.type) {
      case EventType::start:
        line += ",,," + floatText(e.zoneEndM) + ',' + floatText(e.levelDb) + ",,";
        break;
      case EventType::reflective:
        line += valueText(-e.lossDb) + ',' + valueText(e.reflectanceDb) + ',' + valueText(e.peakM) +
                ',' + valueText(e.zoneEndM) + ',' + valueText(e.levelDb) + ",,";
        break;
      case EventType::nonReflect:
        line += valueText(-e.lossDb) + ",,," + valueText(e.zoneEndM) + ",," + valueText(e.levelDb) +
                ',';
        break;
      case EventType::end:
        line += ",,,," + floatText(e.levelDb) + ",,";
        break;
    }
  }
  line += '\n';
  return line;
}

formats::RunOutcome runAdaptiveOnBytes(const std::string& path,
                                       std::span<const std::uint8_t> file) {
  formats::RunOutcome outcome;
  const AdaptiveLoadResult loaded = loadAdaptiveTrace(path, file);
  switch (loaded.status) {
    case AdaptiveLoad::ok:
      outcome.output = printAdaptiveReport(detectAdaptive(loaded.trace));
      break;
    case AdaptiveLoad::refused:
      outcome.status = formats::refusedStatus;
      outcome.output = loaded.message + '\n';
      break;
    case AdaptiveLoad::tooManyPoints:
      outcome.status = tooManyPointsStatus;
      break;
    case AdaptiveLoad::tooShort:
      outcome.status = failureStatus;
      outcome.output = loaded.message + '\n';
      break;
  }
  return outcome;
}

}  // namespace sift
