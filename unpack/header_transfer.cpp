#include "unpack/header_transfer.h"

#include <algorithm>

#include "formats/numeric.h"

namespace unpack {

namespace {

constexpr double metresPerNs = 0.299792458;
constexpr double feetPerNs = 0.983571056;
constexpr double milesPerNs = 0.000186282397;

// trunc((value x scale) rounded to a float), low 16 bits.
std::uint16_t scaledLow16(float value, double scale) {
  const float scaled = static_cast<float>(static_cast<double>(value) * scale);
  return formats::truncToLow16(static_cast<double>(scaled));
}

}  // namespace

double speedOfLight(std::int32_t unitMeas) {
  switch (unitMeas) {
    case 2:
      return feetPerNs;
    case 3:
      return milesPerNs;
    default:
      return metresPerNs;
  }
}

std::string_view unitsCode(std::int32_t unitMeas) {
  switch (unitMeas) {
    case 2:
      return "ft";
    case 3:
      return "mi";
    default:
      return "mt";
  }
}

std::uint16_t actualWavelength(std::uint16_t wavelength) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(wavelength) * 10U);
}

std::int32_t dataSpacing(float resol, float ior) {
  return formats::truncToInt32(static_cast<double>(resol) / metresPerNs * static_cast<double>(ior) *
                               100000.0);
}

std::int32_t acquisitionRange(std::int32_t range, std::int32_t unitMeas, float ior) {
  const float f = static_cast<float>(static_cast<double>(range) / speedOfLight(unitMeas) *
                                     static_cast<double>(ior) * 10.0);
  return formats::truncToInt32(static_cast<double>(f));
}

std::int32_t groupIndex(float ior) {
  const float f = static_cast<float>(static_cast<double>(ior) * 100000.0);
  return formats::truncToInt32(static_cast<double>(f));
}

std::uint32_t averageCount(std::int32_t nav, std::int32_t soa) {
  return static_cast<std::uint32_t>(nav) * static_cast<std::uint32_t>(soa);
}

std::uint16_t backscatterCoefficient(float bs) {
  return scaledLow16(-bs, 10.0);
}
std::uint16_t reflectanceThreshold(float pwrRt) {
  return scaledLow16(-pwrRt, 1000.0);
}
std::uint16_t lossThreshold(float pwrNrt) {
  return scaledLow16(pwrNrt, 1000.0);
}
std::uint16_t endThreshold(float pwrEndt) {
  return scaledLow16(pwrEndt, 1000.0);
}

void transferHeader(const formats::Oc3Header& header, SorRecord& record) {
  const auto points =
      std::min(header.data_pts, static_cast<std::uint32_t>(formats::oc3SampleCount));
  record.fxd.dataPoints = points;
  record.dataPts.totalPoints = points;
  record.dataPts.pointsForScaleFactor = points;

  record.fxd.units = unitsCode(header.unit_meas);
  record.fxd.pulseWidth = header.pulsewidth;
  record.gen.nominalWavelength = header.wavelength;
  record.fxd.actualWavelength = actualWavelength(header.wavelength);
  record.fxd.dataSpacing = dataSpacing(header.resol, header.ior);
  record.fxd.acquisitionRangeDistance = header.range;
  record.fxd.acquisitionRange = acquisitionRange(header.range, header.unit_meas, header.ior);
  record.fxd.averages = averageCount(header.nav, header.soa);
  record.fxd.groupIndex = groupIndex(header.ior);
  record.fxd.backscatter = static_cast<std::int16_t>(backscatterCoefficient(header.bs));
  record.fxd.reflectanceThreshold = reflectanceThreshold(header.PWR_rt);
  record.fxd.lossThreshold = lossThreshold(header.PWR_nrt);
  record.fxd.endThreshold = endThreshold(header.PWR_endt);
}

}  // namespace unpack
