/*
 * Loads a trace from a SOR file. It finds the supplier tag, walks the block map, and reads the
 * fixed parameters and the data points in the layout the supplier implies. It then fills the
 * caller's samples and TraceInfo. readSor refuses a file, with a message naming the path, when the
 * map fails, when the fixed parameters stop before the acquisition range, or when the points block
 * fails for a reason other than a negative count. The loadTrace overloads go from path to bytes to
 * parsed file, and copy the reader's fields into info only on success.
 */
#include "sift/classic/sor_reader.h"

#include "runtime/file_io.h"
#include "formats/numeric.h"
#include "formats/sor_blocks.h"
#include "formats/sor_format.h"
#include "formats/units.h"
#include "sift/kernels/float_rounding.h"

namespace sift {

namespace {

// Yokogawa, Kingfisher and NetTest files store the wavelength in tenths of a
// nanometre; NetTest's field is read as a signed value.
constexpr std::int32_t tenthsPerNanometre = 10;

std::uint16_t scaledWavelength(std::uint16_t stored, std::int32_t supplierCode) {
  switch (supplierCode) {
    case netTestCode:
      // Reinterpreted as int16_t before dividing, so the division is signed and truncates toward
      // zero; for example 15500 tenths gives 1550.
      return static_cast<std::uint16_t>(static_cast<std::int16_t>(stored) / tenthsPerNanometre);
    case yokogawaCode:
    case kingfisherCode:
      return static_cast<std::uint16_t>(stored / tenthsPerNanometre);
    default:
      return stored;
  }
}

std::string refusal(std::string_view name, std::string_view why) {
  std::string line = runtime::printablePath(name);
  line += " : ";
  line += why;
  return line;
}

LoadResult refused(LoadResult result, std::string_view name, const formats::SorFailure& failure) {
  result.status = LoadStatus::refused;
  result.message = refusal(name, failure.describe());
  return result;
}

// Appends the levels of the points in dB below the top of the trace.
void appendLevels(std::span<const std::uint8_t> points, TraceSamples& samples) {
  const std::uint16_t top = formats::topSample(points);
  // Two bytes per point; an odd trailing byte is not counted.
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
    // Codes run from 1 in the order of supplierTags; without a match the tag keeps its default
    // values.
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
  // The offsets are copied into the result before this check, so a refused result still reports
  // them.
  if (map.failure) return refused(std::move(result), name, map.failure);

  const auto layout =
      result.supplier.oldLayout ? formats::SorLayout::v1995 : formats::SorLayout::v200;
  const formats::FxdRead fxd = formats::readFxdParams(file, map.fxdParamsOffset, layout);
  // The analysis needs the fields up to the acquisition range.
  if (!fxd.reached(formats::FxdField::acquisitionRange)) {
    return refused(std::move(result), name, {formats::SorFailureKind::fxdParams});
  }

  const formats::DataPtsRead points = formats::readDataPts(file, map.dataPtsOffset, layout);
  // tooManyPoints is refused but carries its own status; a negative point count is accepted and
  // continues with whatever samples the read returned.
  switch (points.failure.kind) {
    case formats::SorFailureKind::tooManyPoints:
      result = refused(std::move(result), name, points.failure);
      result.status = LoadStatus::tooManyPoints;
      return result;
    case formats::SorFailureKind::negativePointCount:  // no points: too short to analyse
    case formats::SorFailureKind::none:
      break;
    default:
      return refused(std::move(result), name, points.failure);
  }
  // Every refusal above returns before this point, so on failure neither samples nor the
  // acquisition fields are touched; levels are appended after any existing samples.
  appendLevels(points.samples, samples);
  takeAcquisition(fxd.params, result.supplier.supplierCode);
  numPts = points.count;
  return result;
}

void ripSor::takeAcquisition(const formats::FxdParams& fxd, std::int32_t supplierCode) {
  ior = formats::indexOfRefraction(fxd.groupIndex);
  resolution = formats::pointSpacingMetres(fxd.dataSpacing, ior);
  const float metres = formats::tenthsOfNsToMetres(fxd.acquisitionRange, ior);
  // Half a metre is added before dividing and truncating, e.g. 4999.6 m gives 5000.1 / 1000 =
  // 5.0001, hence 5 km, while 4999.4 m gives 4.
  const auto kilometres =
      sift::roundToFloat((formats::widen(metres) + 0.5) / formats::metresPerKilometre);
  rangeKm = formats::truncToInt32(formats::widen(kilometres));
  // The stored value is divided by the deci-dB scale and negated, so a positive stored count
  // becomes a negative level.
  backscatter = -sift::roundToFloat(static_cast<double>(fxd.backscatter) / formats::deciDbScale);
  pulsewidth = fxd.pulseWidth;
  wavelength = scaledWavelength(fxd.actualWavelength, supplierCode);
  distanceUnit = formats::unitCode(fxd.units);
}

LoadResult loadTrace(std::string_view name, const formats::SorFile& file, TraceInfo& info,
                     TraceSamples& samples) {
  ripSor reader;
  LoadResult result = reader.readSor(name, file, samples);
  // On failure info is left as the caller passed it.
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
  // An unreadable file is refused with the reader's failure line before any parsing.
  if (input.failure != runtime::ReadFailure::none) {
    LoadResult result;
    result.status = LoadStatus::refused;
    result.message = runtime::readFailureLine(path, input);
    return result;
  }
  return loadTrace(std::string_view(path), input.bytes, info, samples);
}

}  // namespace sift
