/*
 * Converts the values of a parsed OC3 header into the general, fixed-parameter and data-point
 * fields of a SorRecord. Small helpers turn each header quantity into its stored integer form: the
 * wavelength times ten, the average count as nav times soa, and decibel values scaled by a unit
 * factor, rounded through a float and cut to 16 bits. transferHeader calls them in one pass and
 * writes only the fields listed, so every other field keeps the record's defaults.
 */
#include "unpack/header_transfer.h"

#include <algorithm>

#include "formats/bytes/numeric.h"
#include "formats/sor/units.h"

namespace unpack {

namespace {

// Wavelengths are stored in tenths of a nanometre.
constexpr std::uint32_t tenthsPerNanometre = 10;

// trunc((value x scale) rounded to a float), low 16 bits.
std::uint16_t scaledLow16(float value, double scale) {
  // Narrowing to float before truncating makes the result follow float rounding, not double;
  // truncation is toward zero, and bits above 16 wrap away.
  const auto scaled = static_cast<float>(formats::widen(value) * scale);
  return formats::truncToLow16(formats::widen(scaled));
}

}  // namespace

std::uint16_t actualWavelength(std::uint16_t wavelength) {
  // For example, 1550 gives 15500, while 6554 gives 65540, which wraps to 4.
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(wavelength) * tenthsPerNanometre);
}

std::uint32_t averageCount(std::int32_t nav, std::int32_t soa) {
  // Negative counts are reinterpreted as unsigned before multiplying, so the product wraps modulo
  // 2^32.
  return static_cast<std::uint32_t>(nav) * static_cast<std::uint32_t>(soa);
}

std::uint16_t backscatterCoefficient(float bs) {
  // Negated before scaling, so a negative dB value is stored as a positive count.
  return scaledLow16(-bs, formats::deciDbScale);
}
std::uint16_t reflectanceThreshold(float pwrRt) {
  return scaledLow16(-pwrRt, formats::milliDbScale);
}
std::uint16_t lossThreshold(float pwrNrt) {
  return scaledLow16(pwrNrt, formats::milliDbScale);
}
std::uint16_t endThreshold(float pwrEndt) {
  return scaledLow16(pwrEndt, formats::milliDbScale);
}

void transferHeader(const formats::Oc3Header& header, SorRecord& record) {
  // This cap keeps the counts from exceeding the points DataPts always holds.
  const auto points =
      std::min(header.data_pts, static_cast<std::uint32_t>(formats::oc3SampleCount));
  record.fxd.dataPoints = points;
  record.dataPts.header.totalPoints = points;
  record.dataPts.header.pointsForScaleFactor = points;

  record.fxd.units = formats::unitText(header.unit_meas);
  record.fxd.pulseWidth = header.pulsewidth;
  record.gen.nominalWavelength = header.wavelength;
  record.fxd.actualWavelength = actualWavelength(header.wavelength);
  record.fxd.dataSpacing = formats::dataSpacingOf(header.resol, header.ior);
  record.fxd.acquisitionRangeDistance = header.range;
  record.fxd.acquisitionRange =
      formats::acquisitionRangeOf(header.range, header.unit_meas, header.ior);
  record.fxd.averages = averageCount(header.nav, header.soa);
  record.fxd.groupIndex = formats::groupIndexOf(header.ior);
  // The unsigned 16-bit result is reinterpreted as signed, so values above 32767 become negative.
  record.fxd.backscatter = static_cast<std::int16_t>(backscatterCoefficient(header.bs));
  record.fxd.reflectanceThreshold = reflectanceThreshold(header.PWR_rt);
  record.fxd.lossThreshold = lossThreshold(header.PWR_nrt);
  record.fxd.endThreshold = endThreshold(header.PWR_endt);
}

}  // namespace unpack
