// Loading and reporting for the adaptive detector.
#include "sift/adaptive/adaptive.h"

#include <cmath>
#include <optional>

#include "formats/byte_reader.h"
#include "runtime/file_io.h"
#include "formats/sor_blocks.h"
#include "sift/classic/analysis.h"
#include "sift/classic/report_text.h"
#include "sift/classic/sor_reader.h"

namespace sift {

namespace {

constexpr int failureStatus = 1;
// Fewer samples than this leave no room for a fit window on either side.
constexpr std::size_t adaptiveMinimumSamples = 64;
constexpr double rawUnitDb = 0.001;

// The DataPts points again, without the classic reader's floor, scaled by the
// block's scale factor, as dB below the highest sample.
std::vector<double> unclippedLevels(std::span<const std::uint8_t> bytes, const LoadResult& loaded,
                                    double scaleFactor) {
  const auto layout =
      loaded.supplier.oldLayout ? formats::SorLayout::v1995 : formats::SorLayout::v200;
  const formats::DataPtsRead points =
      formats::readDataPts(formats::ByteReader(bytes), loaded.dataPtsOffset, layout);
  const std::size_t count = points.samples.size() / 2;
  std::vector<double> levels;
  levels.reserve(count);
  const std::uint16_t top = formats::topSample(points.samples);
  for (std::size_t j = 0; j < count; ++j) {
    const int below = formats::sampleAt(points.samples, j) - top;
    levels.push_back(-static_cast<double>(below) * rawUnitDb * scaleFactor);
  }
  return levels;
}

}  // namespace

AdaptiveLoadResult loadAdaptiveTrace(std::string_view name, std::span<const std::uint8_t> file) {
  AdaptiveLoadResult result;
  TraceInfo info;
  TraceSamples samples;
  const LoadResult loaded = loadTrace(name, file, info, samples);
  result.load = loaded;
  if (loaded.status == LoadStatus::refused) {
    result.status = AdaptiveLoad::refused;
    result.message = loaded.message;
    return result;
  }
  if (loaded.status == LoadStatus::tooManyPoints) {
    result.status = AdaptiveLoad::tooManyPoints;
    result.message = loaded.message;
    return result;
  }
  result.trace.extras = formats::readAcquisitionExtras(file);
  result.trace.resolutionM = static_cast<double>(info.resolution);
  result.trace.levels = unclippedLevels(file, loaded, result.trace.extras.scaleFactor);
  if (result.trace.levels.size() < adaptiveMinimumSamples || !(result.trace.resolutionM > 0.0) ||
      !std::isfinite(result.trace.resolutionM)) {
    result.status = AdaptiveLoad::tooShort;
    result.message = runtime::printablePath(name) + " : trace too short for analysis (" +
                     std::to_string(result.trace.levels.size()) + " samples)";
  }
  return result;
}

std::vector<EventRecord> adaptiveEventRecords(const AdaptiveResult& result) {
  std::vector<EventRecord> records;
  std::int32_t number = 1;
  const auto value = [](double v) -> std::optional<double> {
    if (std::isnan(v)) return std::nullopt;
    return v;
  };
  const auto asFloat = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  for (const AdaptiveEvent& e : result.events) {
    EventRecord r;
    r.number = number++;
    r.type = e.type;
    r.sampleIndex = e.index;
    r.distanceM = asFloat(e.distanceM);
    const bool reflective = e.type == EventType::reflective;
    if (reflective || e.type == EventType::nonReflect) {
      // The report writes a loss as a negative number.
      r.lossDb = value(-e.lossDb);
      r.zoneEndM = value(e.zoneEndM);
      if (reflective) {
        r.reflectanceDb = value(e.reflectanceDb);
        r.peakM = value(e.peakM);
        r.levelDb = value(e.levelDb);
      } else {
        r.levelBeforeDb = value(e.levelDb);
      }
    } else {
      // Start and End levels (and the Start's zone end) are floats on the line.
      if (e.type == EventType::start) r.zoneEndM = asFloat(e.zoneEndM);
      r.levelDb = asFloat(e.levelDb);
    }
    records.push_back(r);
  }
  return records;
}

std::string printAdaptiveReport(const AdaptiveResult& result) {
  return reportText(adaptiveEventRecords(result));
}

runtime::RunOutcome runAdaptiveFile(const std::string& path) {
  const runtime::InputFile input = runtime::readInputFile(path);
  if (input.failure != runtime::ReadFailure::none) {
    runtime::RunOutcome outcome;
    outcome.status = runtime::refusedStatus;
    outcome.output = runtime::readFailureLine(path, input) + '\n';
    return outcome;
  }
  return runAdaptiveOnBytes(path, input.bytes);
}

runtime::RunOutcome runAdaptiveOnBytes(const std::string& path,
                                       std::span<const std::uint8_t> file) {
  runtime::RunOutcome outcome;
  const AdaptiveLoadResult loaded = loadAdaptiveTrace(path, file);
  switch (loaded.status) {
    case AdaptiveLoad::ok:
      outcome.output = printAdaptiveReport(detectAdaptive(loaded.trace));
      break;
    case AdaptiveLoad::refused:
    case AdaptiveLoad::tooManyPoints:
      outcome = loadFailureOutcome(loaded.load);
      break;
    case AdaptiveLoad::tooShort:
      outcome.status = failureStatus;
      outcome.output = loaded.message + '\n';
      break;
  }
  return outcome;
}

}  // namespace sift
