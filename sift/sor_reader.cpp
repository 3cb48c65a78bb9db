/*
 * Reads a SOR trace from a byte span into level samples and acquisition fields, refusing with a
 * status and a message when the file cannot serve. readSor takes the supplier tag first, because
 * that tag picks the FxdParams and DataPts layouts. It then walks the Map, reads the FxdParams
 * fields and the DataPts count, appends the scaled levels and sets the reader's members. loadTrace
 * copies those members into TraceInfo only when the status is ok.
 */
#include "sift/sor_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "formats/file_io.h"
#include "formats/numeric.h"
#include "formats/sor_format.h"

namespace sift {

namespace {

constexpr double speedOfLight = 0.299792458;  // metres per nanosecond

// Raw sample differences are capped here, so no level goes below -35.999 dB.
constexpr std::int32_t deepestRawLevel = 35999;

// The FxdParams fields the analysis uses.
struct FxdFields {
  std::string units;
  std::uint16_t wavelength = 0;
  std::uint16_t pulsewidth = 0;
  std::int32_t dataSpacing = 0;  // DS
  std::int32_t groupIndex = 0;   // GI
  std::int16_t backscatter = 0;  // BC
  std::int32_t range = 0;        // AR
};

// Offsets of the fields from B, the start of the units field.
struct FxdLayout {
  std::int64_t fromBlock;  // block start -> units field
  std::int64_t pulsewidth;
  std::int64_t dataSpacing;
  std::int64_t groupIndex;
  std::int64_t backscatter;
  std::int64_t range;
};
// The 200 layout sits ten bytes further in than the 1995 one; the wavelength is read at B + 2 in
// both.
constexpr FxdLayout layout200{14, 14, 16, 24, 28, 36};
constexpr FxdLayout layout1995{4, 10, 12, 20, 24, 30};

// Each field read can fail on its own; if any one fails, the whole block is treated as lying
// beyond the file end.
std::optional<FxdFields> readFxdParams(const formats::ByteReader& file, std::int64_t blockStart,
                                       bool oldLayout) {
  const FxdLayout& l = oldLayout ? layout1995 : layout200;
  const std::int64_t b = blockStart + l.fromBlock;
  auto units = file.chars(b, 2);
  auto wavelength = file.u16le(b + 2);
  auto pulsewidth = file.u16le(b + l.pulsewidth);
  auto dataSpacing = file.i32le(b + l.dataSpacing);
  auto groupIndex = file.i32le(b + l.groupIndex);
  auto backscatter = file.i16le(b + l.backscatter);
  auto range = file.i32le(b + l.range);
  if (!units || !wavelength || !pulsewidth || !dataSpacing || !groupIndex || !backscatter ||
      !range) {
    return std::nullopt;
  }
  return FxdFields{*units,      *wavelength,  *pulsewidth, *dataSpacing,
                   *groupIndex, *backscatter, *range};
}

// An unrecognised or empty units string gets the same code as "mt".
std::int32_t unitCode(const std::string& units) {
  if (units == "mt") return 1;
  if (units == "ft") return 2;
  if (units == "mi") return 3;
  return 1;
}

// Codes 3, 5 and 6 divide by ten, so a stored 15500 gives 1550. Code 5 reads the field as signed
// first, so stored values above 32767 turn negative before the division.
std::uint16_t scaledWavelength(std::uint16_t stored, std::int32_t supplierCode) {
  switch (supplierCode) {
    case 5:  // "GNN": the field as a signed value
      return static_cast<std::uint16_t>(static_cast<std::int16_t>(stored) / 10);
    case 3:  // "Yok"
    case 6:  // "Kin"
      return static_cast<std::uint16_t>(stored / 10);
    default:
      return stored;
  }
}

std::string refusal(std::string_view name, std::string_view why) {
  std::string line = formats::printablePath(name);
  line += " : ";
  line += why;
  return line;
}

}  // namespace

// The code is the matched tag's index plus one. With no match, the tag keeps SupplierTag's
// defaults, so the new layout is used.
SupplierTag findSupplierTag(const formats::ByteReader& file) {
  SupplierTag tag;
  if (const auto match = formats::scanSupplierTag(file, supplierTags)) {
    tag.supplierCode = static_cast<std::int32_t>(match->tagIndex) + 1;
    tag.oldLayout = tag.supplierCode == 4 || tag.supplierCode == 5;
  }
  return tag;
}

LoadResult ripSor::readSor(std::string_view name, std::span<const std::uint8_t> bytes,
                           TraceSamples& samples) {
  const formats::ByteReader file(bytes);
  LoadResult result;
  result.supplier = findSupplierTag(file);

  const formats::MapWalk map = formats::walkMap(file);
  result.version200Map = map.version200;
  result.fxdParamsOffset = map.fxdParamsOffset;
  result.dataPtsOffset = map.dataPtsOffset;
  switch (map.failure) {
    case formats::MapFailure::none:
      break;
    case formats::MapFailure::header:
      result.status = LoadStatus::refused;
      result.message = refusal(name, "file ends inside the Map header");
      return result;
    case formats::MapFailure::blockId:
      result.status = LoadStatus::refused;
      // The entry number is one past the entries already walked, so it is the entry being read
      // when the walk stopped.
      result.message =
          refusal(name, "Map entry " + std::to_string(map.entries.size() + 1) +
                            " has no block id ending within 34 bytes or lies beyond the file end");
      return result;
    case formats::MapFailure::entry:
      result.status = LoadStatus::refused;
      result.message = refusal(name, "Map entry " + std::to_string(map.entries.size() + 1) +
                                         " runs beyond the end of the file");
      return result;
  }

  const bool oldLayout = result.supplier.oldLayout;
  const auto fxd = readFxdParams(file, map.fxdParamsOffset, oldLayout);
  if (!fxd) {
    result.status = LoadStatus::refused;
    result.message = refusal(name, "FxdParams block lies beyond the end of the file");
    return result;
  }

  // In the 1995 layout the point count sits at the DataPts offset itself; in the 200 layout it
  // sits 8 bytes further on. The points start 12 bytes past the count in both.
  const std::int64_t countAt = static_cast<std::int64_t>(map.dataPtsOffset) + (oldLayout ? 0 : 8);
  const auto count = file.i32le(countAt);
  if (!count) {
    result.status = LoadStatus::refused;
    result.message = refusal(name, "DataPts point count lies beyond the end of the file");
    return result;
  }
  // A count over the limit gets its own status rather than refused.
  if (*count > formats::maxDataPoints) {
    result.status = LoadStatus::tooManyPoints;
    result.message = refusal(name, "more than " + std::to_string(formats::maxDataPoints) +
                                       " data points (" + std::to_string(*count) + ")");
    return result;
  }
  const std::int32_t n = *count;
  // A zero or negative count reads no points and leaves samples untouched, yet numPts still takes
  // that count below.
  if (n > 0) {
    // The byte length is formed in 64 bits.
    const auto raw = file.span(countAt + 12, static_cast<std::int64_t>(n) * 2);
    if (!raw) {
      result.status = LoadStatus::refused;
      result.message = refusal(
          name, "DataPts holds " + std::to_string(n) + " points but the file ends before them");
      return result;
    }
    // The span holds exactly n little-endian values: read them directly.
    const std::uint8_t* bytesAt = raw->data();
    const auto point = [bytesAt](std::size_t j) {
      // Each point is an unsigned little-endian 16-bit value, so it lies in 0 .. 65535, the
      // starting value of lowest.
      return static_cast<std::int32_t>(bytesAt[2 * j] | (bytesAt[2 * j + 1] << 8));
    };
    const auto count = static_cast<std::size_t>(n);
    std::int32_t lowest = 65535;
    for (std::size_t j = 0; j < count; ++j) lowest = std::min(lowest, point(j));
    // New levels are appended after any samples already held; nothing is cleared. No refusal
    // follows this point, so a failed read never changes samples.
    const std::size_t first = samples.size();
    samples.resize(first + count);
    for (std::size_t j = 0; j < count; ++j) {
      // The lowest raw point becomes level 0. With lowest 2000, a point of 5500 gives -3.5 dB, and
      // a point of 40000 is capped at 35999, giving -35.999 dB.
      const std::int32_t d = std::min(point(j) - lowest, deepestRawLevel);
      // Negated as an integer: the highest level is +0, not -0.
      samples[first + j] = static_cast<float>(static_cast<double>(-d) / 1000.0);
    }
  }

  numPts = n;
  // GI holds the index times 100000, so 146800 gives 1.468.
  ior = static_cast<float>(static_cast<double>(fxd->groupIndex) / 100000.0);
  resolution = static_cast<float>(
      ((speedOfLight * static_cast<double>(fxd->dataSpacing)) / static_cast<double>(ior)) /
      100000.0);
  // Adding 0.5 m and then truncating keeps whole kilometres only. For example, 4999.6 m gives
  // 5.0001 and so 5 km, while 4998 m gives 4.9985 and so 4 km.
  const auto metres = static_cast<float>(
      ((static_cast<double>(fxd->range) * speedOfLight) / static_cast<double>(ior)) / 10.0);
  const auto kilometres = static_cast<float>((static_cast<double>(metres) + 0.5) / 1000.0);
  rangeKm = formats::truncToInt32(kilometres);
  // BC is in tenths, stored positive: 800 becomes -80.0.
  backscatter = -static_cast<float>(static_cast<double>(fxd->backscatter) / 10.0);
  pulsewidth = fxd->pulsewidth;
  wavelength = scaledWavelength(fxd->wavelength, result.supplier.supplierCode);
  distanceUnit = unitCode(fxd->units);
  return result;
}

LoadResult loadTrace(std::string_view name, std::span<const std::uint8_t> file, TraceInfo& info,
                     TraceSamples& samples) {
  ripSor reader;
  LoadResult result = reader.readSor(name, file, samples);
  // On failure, info is left exactly as the caller passed it.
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

LoadResult loadTrace(const std::string& path, TraceInfo& info, TraceSamples& samples) {
  // A failed file read is refused with the read-failure wording before any SOR parsing starts.
  const formats::InputFile input = formats::readInputFile(path);
  if (input.failure != formats::ReadFailure::none) {
    LoadResult result;
    result.status = LoadStatus::refused;
    result.message = formats::readFailureLine(path, input);
    return result;
  }
  return loadTrace(std::string_view(path), input.bytes, info, samples);
}

}  // namespace sift
