#include "sift/trace/sor_reader.h"

#include <algorithm>

#include "runtime/file_io.h"
#include "formats/bytes/numeric.h"
#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_format.h"
#include "formats/sor/units.h"
#include "sift/kernels/float_rounding.h"

namespace sift {

namespace {

// Yokogawa, Kingfisher and NetTest files store the wavelength in tenths of a
// nanometre; NetTest's field is read as a signed value.
constexpr std::int32_t tenthsPerNanometre = 10;

std::uint16_t scaledWavelength(std::uint16_t stored, std::int32_t supplierCode) {
  switch (supplierCode) {
    case netTestCode:
      return static_cast<std::uint16_t>(static_cast<std::int16_t>(stored) / tenthsPerNanometre);
    case yokogawaCode:
    case kingfisherCode:
      return static_cast<std::uint16_t>(stored / tenthsPerNanometre);
    default:
      return stored;
  }
}

// The lowest and highest Map revision of the 1995 layout, whose Map holds no
// block name: a file with neither that nor the named Map at its start is no
// SOR file at all.
constexpr std::uint16_t firstOldRevision = 100;
constexpr std::uint16_t lastOldRevision = 199;

bool hasSorMap(const formats::MapWalk& map) {
  return map.version200 ||
         (map.sizeRead && map.mrn >= firstOldRevision && map.mrn <= lastOldRevision);
}

LoadResult refused(LoadResult result, std::string_view name, LoadFailure failure,
                   const formats::MapWalk& map) {
  // A file cut inside the Map header is worded as such, whatever it starts with.
  if (failure.kind != LoadFailureKind::mapHeader && !hasSorMap(map)) {
    failure = {LoadFailureKind::notSor};
  }
  result.status = LoadStatus::refused;
  result.failure = failure;
  result.message = loadFailureLine(name, failure);
  return result;
}

// A point count above the limit whose bytes are the start of the block's
// name: the count was looked for where the name stands.
bool countIsBlockName(const formats::ByteReader& file, std::int64_t countAt) {
  constexpr std::int64_t countSize = 4;
  const auto at = file.span(countAt, countSize);
  return at && std::equal(at->begin(), at->end(), formats::dataPtsBlockId.begin());
}

// Appends the levels of the points in dB below the top of the trace.
void appendLevels(std::span<const std::uint8_t> points, TraceSamples& samples) {
  const std::uint16_t top = formats::topSample(points);
  const std::size_t count = points.size() / 2;
  // Room reserved, then each level appended: the array is written once, not
  // zero-filled first.
  samples.reserve(samples.size() + count);
  for (std::size_t j = 0; j < count; ++j) {
    const std::int32_t below = formats::levelBelowTop(formats::sampleAt(points, j), top);
    // Negated as an integer: the highest level is +0, not -0.
    samples.push_back(roundToFloat(static_cast<double>(-below) / formats::milliDbScale));
  }
}

}  // namespace

SupplierTag findSupplierTag(const formats::ByteReader& file) {
  SupplierTag tag;
  if (const auto match = formats::scanSupplierTag(file, supplierTags)) {
    tag.supplierCode = static_cast<std::int32_t>(match->tagIndex) + 1;
    tag.oldLayout = tag.supplierCode == noyesCode || tag.supplierCode == netTestCode;
  }
  return tag;
}

LoadResult ripSor::readSor(std::string_view name, const formats::SorFile& sor,
                           TraceSamples& samples) {
  const formats::ByteReader file = sor.reader();
  LoadResult result;
  result.supplier = findSupplierTag(file);

  const formats::MapWalk& map = sor.map;
  result.version200Map = map.version200;
  result.fxdParamsOffset = map.fxdParamsOffset;
  result.dataPtsOffset = map.dataPtsOffset;
  if (map.failure) return refused(std::move(result), name, sorLoadFailure(map.failure), map);

  const auto layout =
      result.supplier.oldLayout ? formats::SorLayout::v1995 : formats::SorLayout::v200;
  const formats::FxdRead fxd = formats::readFxdParams(file, map.fxdParamsOffset, layout);
  // The analysis needs the fields up to the acquisition range.
  if (!fxd.reached(formats::FxdField::acquisitionRange)) {
    return refused(std::move(result), name, {LoadFailureKind::fxdParams}, map);
  }

  const formats::DataPtsRead points = formats::readDataPts(file, map.dataPtsOffset, layout);
  switch (points.failure.kind) {
    case formats::SorFailureKind::tooManyPoints:
      result.status = LoadStatus::tooManyPoints;
      result.failure = sorLoadFailure(points.failure);
      if (countIsBlockName(file, map.dataPtsOffset + formats::dataPtsCountOffset(layout))) {
        result.failure = {LoadFailureKind::countIsText};
      }
      result.message = loadFailureLine(name, result.failure);
      return result;
    case formats::SorFailureKind::negativePointCount:  // no points: too short to analyse
    case formats::SorFailureKind::none:
      break;
    default:
      return refused(std::move(result), name, sorLoadFailure(points.failure), map);
  }
  appendLevels(points.samples, samples);
  takeAcquisition(fxd.params, result.supplier.supplierCode);
  numPts = points.count;
  return result;
}

void ripSor::takeAcquisition(const formats::FxdParams& fxd, std::int32_t supplierCode) {
  ior = formats::indexOfRefraction(fxd.groupIndex);
  resolution = formats::pointSpacingMetres(fxd.dataSpacing, ior);
  const float metres = formats::tenthsOfNsToMetres(fxd.acquisitionRange, ior);
  const auto kilometres =
      sift::roundToFloat((formats::widen(metres) + 0.5) / formats::metresPerKilometre);
  rangeKm = formats::truncToInt32(formats::widen(kilometres));
  backscatter = -sift::roundToFloat(static_cast<double>(fxd.backscatter) / formats::deciDbScale);
  pulsewidth = fxd.pulseWidth;
  wavelength = scaledWavelength(fxd.actualWavelength, supplierCode);
  distanceUnit = formats::unitCode(fxd.units);
}

LoadResult loadTrace(std::string_view name, const formats::SorFile& file, TraceInfo& info,
                     TraceSamples& samples) {
  ripSor reader;
  LoadResult result = reader.readSor(name, file, samples);
  if (result.status != LoadStatus::ok) return result;
  info.numPts = reader.numPts;
  info.rangeKm = reader.rangeKm;
  info.distanceUnit = reader.distanceUnit;
  info.pulsewidth = reader.pulsewidth;
  info.wavelength = reader.wavelength;
  info.resolution = reader.resolution;
  info.backscatter = reader.backscatter;
  info.ior = reader.ior;
  return result;
}

LoadResult loadTrace(std::string_view name, std::span<const std::uint8_t> file, TraceInfo& info,
                     TraceSamples& samples) {
  return loadTrace(name, formats::parseSor(file), info, samples);
}

LoadResult loadTrace(const std::string& path, TraceInfo& info, TraceSamples& samples) {
  const runtime::InputFile input = runtime::readInputFile(path);
  if (input.failure != runtime::ReadFailure::none) {
    LoadResult result;
    result.status = LoadStatus::refused;
    result.failure = readLoadFailure(input.failure, input.sizeFound);
    result.message = loadFailureLine(path, result.failure);
    return result;
  }
  return loadTrace(std::string_view(path), input.bytes, info, samples);
}

}  // namespace sift
