#include "pack/sor_fields.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "formats/numeric.h"
#include "formats/sor_format.h"
#include "pack/supplier.h"

namespace pack {

namespace {

// Offsets from the distance-units field of FxdParams. A negative offset marks
// a field that the layout does not have.
struct FxdLayout {
  std::int64_t idAndStamp;  // bytes before the units field
  std::int64_t wavelength, acquisitionOffset, acquisitionDistance;
  bool wideAcquisition;  // acquisition offset and distance are i32 (else i16)
  std::int64_t totalNumPulsewidths, pulsewidth, resolution, dataPoints, groupIndex, backscatter;
  std::int64_t averages;
  bool wideAverages;  // averages is i32 (else i16)
  std::int64_t avgtime, range, rangeDistance, fpo, noiseFloor, noiseFloorScale, powerOffset;
  std::int64_t lossThreshold, reflThreshold, endThreshold;
  std::int64_t traceType;      // followed by the four window coordinates
  std::int64_t dataPtsIdSize;  // bytes before the point count in DataPts
};

constexpr FxdLayout layout200{14, 2,  4,  8,  true, 12, 14, 16, 20, 24, 28, 30, true,
                              34, 36, 40, 44, 48,   50, 52, 54, 56, 58, 60, 8};
constexpr FxdLayout layout1995{4,  2,  4,  6,  false, 8,  10, 12, 16, 20, 24, 26, false,
                               28, 30, 34, -1, 38,    -1, 42, 44, 46, 48, -1, 0};

// The DataPts samples start this many bytes after the point count.
constexpr std::int64_t samplesAfterCount = 12;

// A two-character field as text, ending early at a NUL.
std::string charsUpToNul(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const auto b : bytes) {
    if (b == 0) break;
    text += static_cast<char>(b);
  }
  return text;
}

void line(std::string& out, std::string_view label, const std::string& value) {
  out += label;
  out += value;
  out += '\n';
}

std::string number(float v) {
  return formats::formatNumber(static_cast<double>(v));
}

}  // namespace

FieldsReport reportSorFields(const formats::ByteReader& file, const FieldsSource& source,
                             std::string& out) {
  const FxdLayout& lay = source.oldLayout ? layout1995 : layout200;
  const std::int64_t b = static_cast<std::int64_t>(source.fxdparams_pointer) + lay.idAndStamp;

  FieldsReport report;
  SorFields& f = report.fields;
  const auto stop = [&report](FieldsFailure why) {
    report.failure = why;
    return report;
  };
  const auto truncated = [&stop] { return stop(FieldsFailure::fxdParamsTruncated); };
  // A signed field of 4 bytes, or of 2 bytes sign-extended.
  const auto signedField = [&file, b](std::int64_t offset,
                                      bool wide) -> std::optional<std::int32_t> {
    if (wide) return file.i32le(b + offset);
    if (const auto v = file.i16le(b + offset)) return *v;
    return std::nullopt;
  };

  const auto units = file.span(b, 2);
  if (!units) return truncated();
  f.units = charsUpToNul(*units);
  f.units1 = f.units;
  line(out, "units ", f.units);
  line(out, "units1 ", f.units1);

  const auto wavelength = file.i16le(b + lay.wavelength);
  if (!wavelength) return truncated();
  f.wavelength1 = *wavelength;
  // NetTest files store the wavelength in tenths of a nanometre.
  if (source.supplierCode == netTestSupplier)
    f.wavelength1 = static_cast<std::int16_t>(f.wavelength1 / 10);
  line(out, "wavelength1 ", std::to_string(f.wavelength1));

  const auto acquisitionOffset = signedField(lay.acquisitionOffset, lay.wideAcquisition);
  if (!acquisitionOffset) return truncated();
  f.acquisitionOffset = *acquisitionOffset;
  line(out, "acquisitionOffset ", std::to_string(f.acquisitionOffset));

  const auto acquisitionDistance = signedField(lay.acquisitionDistance, lay.wideAcquisition);
  if (!acquisitionDistance) return truncated();
  f.acquisitionDistance = *acquisitionDistance;
  line(out, "acquisitionDistance ", std::to_string(f.acquisitionDistance));

  const auto pulseCount = file.i16le(b + lay.totalNumPulsewidths);
  if (!pulseCount) return truncated();
  f.totalNumPulsewidths = *pulseCount;
  line(out, "totalNumPulsewidths ", std::to_string(f.totalNumPulsewidths));

  const auto pulsewidth = file.i16le(b + lay.pulsewidth);
  if (!pulsewidth) return truncated();
  f.pulsewidth1 = *pulsewidth;
  line(out, "pulsewidth1 ", std::to_string(f.pulsewidth1));

  const auto resolution = file.i32le(b + lay.resolution);
  if (!resolution) return truncated();
  f.resolution = *resolution;
  line(out, "resolution ", std::to_string(f.resolution));

  const auto dataPoints = file.i32le(b + lay.dataPoints);
  if (!dataPoints) return truncated();
  f.dataPoints = *dataPoints;
  line(out, "dataPoints ", std::to_string(f.dataPoints));

  const auto groupIndex = file.i32le(b + lay.groupIndex);
  if (!groupIndex) return truncated();
  f.IOR1 = static_cast<float>(static_cast<double>(*groupIndex) / 100000.0);
  line(out, "IOR1 IS ", number(f.IOR1));

  const auto backscatter = file.i16le(b + lay.backscatter);
  if (!backscatter) return truncated();
  f.bscatter = static_cast<float>(static_cast<double>(*backscatter) / 10.0);
  line(out, "bscatter is ", number(f.bscatter));

  const auto averages = signedField(lay.averages, lay.wideAverages);
  if (!averages) return truncated();
  f.averages = *averages;
  line(out, "averages ", std::to_string(f.averages));

  const auto avgtime = file.u16le(b + lay.avgtime);
  if (!avgtime) return truncated();
  f.avgtime = *avgtime;
  line(out, "avgtime ", std::to_string(f.avgtime));

  const auto range = file.i32le(b + lay.range);
  if (!range) return truncated();
  f.range1 = *range;
  line(out, "range1 ", std::to_string(f.range1));

  const auto rangeDistance = file.i32le(b + lay.rangeDistance);
  if (!rangeDistance) return truncated();
  f.rangeDistance = *rangeDistance;
  line(out, "rangeDistance ", std::to_string(f.rangeDistance));

  if (lay.fpo >= 0) {
    const auto fpo = file.i32le(b + lay.fpo);
    if (!fpo) return truncated();
    f.fpo = *fpo;
  }
  line(out, "fpo ", std::to_string(f.fpo));

  if (source.oldLayout) {
    // Thousandths of a dB: the whole dB, low 16 bits of the truncated quotient.
    const auto noise = file.i32le(b + lay.noiseFloor);
    if (!noise) return truncated();
    const float db = static_cast<float>(static_cast<double>(*noise) / 1000.0);
    f.noiseFloor = formats::truncToLow16(static_cast<double>(db));
  } else {
    // The version 2.00 noise floor is read but not used: noiseFloor stays 0,
    // so the OC3 writer keeps its default dB level.
    if (!file.u16le(b + lay.noiseFloor)) return truncated();
  }
  line(out, "noiseFloor ", std::to_string(f.noiseFloor));

  if (lay.noiseFloorScale >= 0) {
    const auto scale = file.i16le(b + lay.noiseFloorScale);
    if (!scale) return truncated();
    f.noiseFloorScale = *scale;
  }
  line(out, "noiseFloorScale ", std::to_string(f.noiseFloorScale));

  const auto powerOffset = file.u16le(b + lay.powerOffset);
  if (!powerOffset) return truncated();
  f.powerOffset = *powerOffset;
  line(out, "powerOffset ", std::to_string(f.powerOffset));

  const auto loss = file.u16le(b + lay.lossThreshold);
  if (!loss) return truncated();
  f.splicethresh = static_cast<float>(static_cast<double>(*loss) / 1000.0);
  line(out, "splicethresh ", number(f.splicethresh));

  const auto refl = file.u16le(b + lay.reflThreshold);
  if (!refl) return truncated();
  f.refthresh = static_cast<float>(static_cast<double>(-static_cast<std::int32_t>(*refl)) / 1000.0);
  line(out, "refthresh ", number(f.refthresh));

  const auto end = file.u16le(b + lay.endThreshold);
  if (!end) return truncated();
  f.endthresh = static_cast<float>(static_cast<double>(*end) / 1000.0);
  line(out, "endthresh ", number(f.endthresh));

  if (lay.traceType >= 0) {
    // Trace type and the four window coordinates: shown, not used.
    const auto traceType = file.span(b + lay.traceType, 2);
    if (!traceType) return truncated();
    line(out, "", charsUpToNul(*traceType));
    for (int i = 0; i < 4; ++i) {
      const auto coordinate = file.i32le(b + lay.traceType + 2 + 4 * std::int64_t{i});
      if (!coordinate) return truncated();
      line(out, "", std::to_string(*coordinate));
    }
  }

  f.dataBlockLocation = source.datapts_pointer;
  line(out, "dataBlockLocation ", std::to_string(f.dataBlockLocation));
  const std::int64_t p = static_cast<std::int64_t>(source.datapts_pointer) + lay.dataPtsIdSize;
  const auto numPts = file.i32le(p);
  if (!numPts) return stop(FieldsFailure::dataPtsTruncated);
  f.numPts = *numPts;
  line(out, "numPts ", std::to_string(f.numPts));
  if (f.numPts > formats::maxDataPoints) return stop(FieldsFailure::tooManyPoints);
  if (f.numPts < 0) return stop(FieldsFailure::negativePoints);

  // With no points nothing after the count is read.
  if (f.numPts == 0) return report;
  const auto samples = file.span(p + samplesAfterCount, 2 * static_cast<std::int64_t>(f.numPts));
  if (!samples) return stop(FieldsFailure::dataPtsTruncated);
  f.rawSamples.resize(static_cast<std::size_t>(f.numPts));
  const std::uint8_t* bytes = samples->data();
  std::uint16_t lowest = f.minRaw;
  for (std::uint16_t& s : f.rawSamples) {
    s = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    bytes += 2;
    lowest = std::min(lowest, s);
  }
  f.minRaw = lowest;
  return report;
}

}  // namespace pack
