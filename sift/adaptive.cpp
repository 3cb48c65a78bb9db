// Loading and reporting for the adaptive detector.
#include "sift/adaptive.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "formats/byte_reader.h"
#include "formats/file_io.h"
#include "formats/numeric.h"
#include "sift/analysis.h"
#include "sift/sor_reader.h"

namespace sift {

namespace {

// Exit status for a trace too short to analyse, apart from refusedStatus, which is used for read
// and load failures.
constexpr int failureStatus = 1;
// Fewer samples than this leave no room for a fit window on either side.
constexpr std::size_t adaptiveMinimumSamples = 64;
// Each raw unit is worth this many dB before the scale factor: a raw difference of 1000 with scale
// factor 1 gives -1.0 dB.
constexpr double rawUnitDb = 0.001;

// The DataPts points again, without the classic reader's floor, scaled by the
// block's scale factor, as dB below the highest sample.
std::vector<double> unclippedLevels(std::span<const std::uint8_t> bytes, const LoadResult& loaded,
                                    std::size_t count, double scaleFactor) {
  const formats::ByteReader file(bytes);
  // countAt lies at the DataPts offset, or 8 bytes further unless the supplier uses the old
  // layout; the points start 12 bytes past it, two little-endian bytes each.
  const std::int64_t countAt =
      static_cast<std::int64_t>(loaded.dataPtsOffset) + (loaded.supplier.oldLayout ? 0 : 8);
  std::vector<double> levels;
  const auto raw = file.span(countAt + 12, static_cast<std::int64_t>(count) * 2);
  // Points running past the end of the file give an empty result, which loadAdaptiveTrace then
  // reports as too short.
  if (!raw) return levels;
  const formats::ByteReader points(*raw);
  levels.reserve(count);
  std::uint16_t lowest = 65535;
  // In this first pass the lowest raw value becomes 0 dB, so with scale factor 1 the raw values
  // {100, 1100, 2100} give 0, -1 and -2 dB.
  for (std::size_t j = 0; j < count; ++j)
    lowest = std::min(lowest, *points.u16le(2 * static_cast<std::int64_t>(j)));
  for (std::size_t j = 0; j < count; ++j) {
    const int d = *points.u16le(2 * static_cast<std::int64_t>(j)) - lowest;
    levels.push_back(-static_cast<double>(d) * rawUnitDb * scaleFactor);
  }
  return levels;
}

// Rounds to float first, so the text matches the float fields of the classic report.
std::string floatText(double v) {
  return formats::formatNumber(static_cast<float>(v));
}

}  // namespace

// Reuses the classic loadTrace for the header and sample count. Refused and too-many-points loads
// stop here, keeping the load result for loadFailureOutcome; otherwise the trace gets its extras,
// resolution and unclipped levels.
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
  result.trace.extras = readAcquisitionExtras(file);
  result.trace.resolutionM = static_cast<double>(info.resolution);
  result.trace.levels =
      unclippedLevels(file, loaded, samples.size(), result.trace.extras.scaleFactor);
  // The negated comparison also catches a NaN resolution. A too-short trace keeps its filled
  // fields but gets status tooShort.
  if (result.trace.levels.size() < adaptiveMinimumSamples || !(result.trace.resolutionM > 0.0) ||
      !std::isfinite(result.trace.resolutionM)) {
    result.status = AdaptiveLoad::tooShort;
    result.message = formats::printablePath(name) + " : trace too short for analysis (" +
                     std::to_string(result.trace.levels.size()) + " samples)";
  }
  return result;
}

std::vector<EventRecord> adaptiveEventRecords(const AdaptiveResult& result) {
  std::vector<EventRecord> records;
  std::int32_t number = 1;
  // NaN fields of reflective and non-reflective events become absent and print as empty; Start and
  // End fields are always present, rounded through float.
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
    switch (e.type) {
      case EventType::start:
        r.zoneEndM = asFloat(e.zoneEndM);
        r.levelDb = asFloat(e.levelDb);
        break;
      case EventType::reflective:
        // Loss is stored with its sign flipped.
        r.lossDb = value(-e.lossDb);
        r.reflectanceDb = value(e.reflectanceDb);
        r.peakM = value(e.peakM);
        r.zoneEndM = value(e.zoneEndM);
        r.levelDb = value(e.levelDb);
        break;
      case EventType::nonReflect:
        r.lossDb = value(-e.lossDb);
        r.zoneEndM = value(e.zoneEndM);
        r.levelBeforeDb = value(e.levelDb);
        break;
      case EventType::end:
        r.levelDb = asFloat(e.levelDb);
        break;
    }
    records.push_back(r);
  }
  return records;
}

// All records go onto one line with a single newline at the end, so a result with no events prints
// just a newline.
std::string printAdaptiveReport(const AdaptiveResult& result) {
  // Each field as the classic report writes it: distances of the first
  // column and the Start and End levels as floats, the rest as doubles.
  const auto text = [](const std::optional<double>& v) {
    return v ? formats::formatNumber(*v) : std::string();
  };
  std::string line;
  for (const EventRecord& r : adaptiveEventRecords(result)) {
    line += std::to_string(r.number) + ',' + std::string(eventTypeName(r.type)) + ',' +
            floatText(r.distanceM) + ',';
    switch (r.type) {
      case EventType::start:
        // Start and End records always carry these values, set by adaptiveEventRecords, so the
        // dereferences hold.
        line += ",,," + floatText(*r.zoneEndM) + ',' + floatText(*r.levelDb) + ",,";
        break;
      case EventType::reflective:
        line += text(r.lossDb) + ',' + text(r.reflectanceDb) + ',' + text(r.peakM) + ',' +
                text(r.zoneEndM) + ',' + text(r.levelDb) + ",,";
        break;
      case EventType::nonReflect:
        line += text(r.lossDb) + ",,," + text(r.zoneEndM) + ",," + text(r.levelBeforeDb) + ',';
        break;
      case EventType::end:
        line += ",,,," + floatText(*r.levelDb) + ",,";
        break;
    }
  }
  line += '\n';
  return line;
}

// A file that cannot be read ends with refusedStatus and its failure line on standard output;
// otherwise the bytes go to runAdaptiveOnBytes.
formats::RunOutcome runAdaptiveFile(const std::string& path) {
  const formats::InputFile input = formats::readInputFile(path);
  if (input.failure != formats::ReadFailure::none) {
    formats::RunOutcome outcome;
    outcome.status = formats::refusedStatus;
    outcome.output = formats::readFailureLine(path, input) + '\n';
    return outcome;
  }
  return runAdaptiveOnBytes(path, input.bytes);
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
    case AdaptiveLoad::tooManyPoints:
      // Load failures are reported through loadFailureOutcome from the classic load result.
      outcome = loadFailureOutcome(loaded.load);
      break;
    case AdaptiveLoad::tooShort:
      // A too-short trace gets status 1, with its message on standard output.
      outcome.status = failureStatus;
      outcome.output = loaded.message + '\n';
      break;
  }
  return outcome;
}

}  // namespace sift
