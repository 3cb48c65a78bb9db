// Loading and reporting for the adaptive detector.
#include "sift/adaptive/adaptive.h"

#include <cmath>
#include <optional>

#include "formats/bytes/byte_reader.h"
#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_format.h"
#include "formats/sor/units.h"
#include "runtime/file_io.h"
#include "sift/trace/sor_reader.h"

namespace sift {

namespace {

// Fewer samples than this leave no room for a fit window on either side.
constexpr std::size_t adaptiveMinimumSamples = 64;
constexpr double rawUnitDb = 0.001;
// The range is rounded to whole metres before it is cut to kilometres.
constexpr double halfMetre = 0.5;

// The DataPts points again, without the classic reader's floor, scaled by the
// block's scale factor, as dB below the highest sample.
AdaptiveLevels unclippedLevels(const formats::DataPtsRead& points, double scaleFactor) {
  const std::size_t count = points.samples.size() / 2;
  runtime::expectBulkUse(count * adaptiveBulkBytesPerSample);
  AdaptiveLevels levels;
  levels.reserve(count);
  const std::uint16_t top = formats::topSample(points.samples);
  for (std::size_t j = 0; j < count; ++j) {
    const int below = formats::sampleAt(points.samples, j) - top;
    levels.push_back(-static_cast<double>(below) * rawUnitDb * scaleFactor);
  }
  return levels;
}

formats::SorLayout layoutOf(bool oldLayout) {
  return oldLayout ? formats::SorLayout::v1995 : formats::SorLayout::v200;
}

// The header values the shared reader gives, from a Map read (the stored
// wavelength as revision 2.00 files hold it).
TraceInfo infoByMap(const formats::FxdParams& fxd, std::size_t points) {
  TraceInfo info;
  info.numPts = static_cast<std::int32_t>(points);
  info.ior = formats::indexOfRefraction(fxd.groupIndex);
  info.resolution = formats::pointSpacingMetres(fxd.dataSpacing, info.ior);
  const double metres = formats::tenthsOfNsToMetres(fxd.acquisitionRange, info.ior);
  info.rangeKm = static_cast<std::int32_t>((metres + halfMetre) / formats::metresPerKilometre);
  info.backscatter = -static_cast<float>(static_cast<double>(fxd.backscatter) / formats::deciDbScale);
  info.pulsewidth = fxd.pulseWidth;
  info.wavelength = fxd.actualWavelength;
  info.distanceUnit = formats::unitCode(fxd.units);
  return info;
}

// A file the shared reader refuses because its supplier tag names the other
// block layout than its Map has: read again with the layout the Map itself
// declares (revision 2.00 blocks start with their names). Nothing when that
// fails too.
bool readByMap(const formats::SorFile& file, AdaptiveLoadResult& result) {
  const formats::MapWalk& map = file.map;
  if (map.failure) return false;
  const formats::SorLayout layout = layoutOf(!map.version200);
  const formats::ByteReader bytes = file.reader();
  const formats::FxdRead fxd = formats::readFxdParams(bytes, map.fxdParamsOffset, layout);
  if (!fxd.reached(formats::FxdField::acquisitionRange)) return false;
  const formats::DataPtsRead points = formats::readDataPts(bytes, map.dataPtsOffset, layout);
  if (points.failure.kind != formats::SorFailureKind::none) return false;
  result.info = infoByMap(fxd.params, points.samples.size() / 2);
  result.trace.extras = formats::readAcquisitionExtras(file);
  result.trace.resolutionM = static_cast<double>(result.info.resolution);
  result.trace.levels = unclippedLevels(points, result.trace.extras.scaleFactor);
  return true;
}

}  // namespace

AdaptiveLoadResult adaptiveTraceOf(std::string_view name, const formats::SorFile& file,
                                   const LoadResult& loaded, const TraceInfo& info) {
  AdaptiveLoadResult result;
  result.load = loaded;
  if (loaded.status == LoadStatus::ok) {
    result.info = info;
    result.trace.extras = formats::readAcquisitionExtras(file);
    result.trace.resolutionM = static_cast<double>(info.resolution);
    const formats::DataPtsRead points = formats::readDataPts(file.reader(), loaded.dataPtsOffset,
                                                             layoutOf(loaded.supplier.oldLayout));
    result.trace.levels = unclippedLevels(points, result.trace.extras.scaleFactor);
  } else if (!readByMap(file, result)) {
    result.status = loaded.status == LoadStatus::tooManyPoints ? AdaptiveLoad::tooManyPoints
                                                               : AdaptiveLoad::refused;
    result.message = loaded.message;
    return result;
  }
  if (!usableSpacing(result.info)) {
    result.status = AdaptiveLoad::badSpacing;
    result.message = loadFailureLine(name, {LoadFailureKind::badSpacing});
    return result;
  }
  if (result.trace.levels.size() < adaptiveMinimumSamples || !(result.trace.resolutionM > 0.0) ||
      !std::isfinite(result.trace.resolutionM)) {
    result.status = AdaptiveLoad::tooShort;
    result.message = loadFailureLine(
        name, {LoadFailureKind::tooShort, static_cast<std::int64_t>(result.trace.levels.size())});
  }
  return result;
}

AdaptiveLoadResult loadAdaptiveTrace(std::string_view name, const formats::SorFile& file) {
  TraceInfo info;
  TraceSamples samples;
  const LoadResult loaded = loadTrace(name, file, info, samples);
  return adaptiveTraceOf(name, file, loaded, info);
}

AdaptiveLoadResult loadAdaptiveTrace(std::string_view name, std::span<const std::uint8_t> file) {
  return loadAdaptiveTrace(name, formats::parseSor(file));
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
        r.reflectanceDb = e.reflectance.db();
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

}  // namespace sift
