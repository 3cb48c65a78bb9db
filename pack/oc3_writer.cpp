#include "pack/oc3_writer.h"

#include <cmath>
#include <span>

#include "formats/bytes/numeric.h"
#include "formats/sor/units.h"
#include "pack/supplier.h"

namespace pack {

namespace {

// Yokogawa and Kingfisher files store the wavelength in tenths of a nanometre.
constexpr std::uint16_t tenthsPerNanometre = 10;
// The OC3 max_db field is one byte wide.
constexpr std::uint16_t lowByte = 0xFF;

// range, resol and start_pt. A group index of 0 leaves them at 0; so does a
// data spacing that gives resol 0 for start_pt.
void setDistances(const SorFields& f, formats::Oc3Header& h) {
  if (h.ior == 0.0F) return;
  const double ior = formats::widen(h.ior);
  const float rangeMetres = formats::tenthsOfNsToMetres(f.range1, h.ior);
  // Half a metre rounds the metres before they are cut to whole kilometres.
  constexpr double halfMetre = 0.5;
  h.range = formats::truncToInt32((formats::widen(rangeMetres) + halfMetre) /
                                  formats::metresPerKilometre);
  h.resol = formats::pointSpacingMetres(f.resolution, h.ior);
  if (h.resol == 0.0F) return;
  const auto startPt = static_cast<float>(static_cast<double>(f.fpo) / formats::widen(h.resol) *
                                          formats::metresPerNs / ior / formats::tenthsOfNsScale);
  h.start_pt = formats::truncToInt32(formats::widen(startPt));
}

// The fields that describe the acquisition.
void setAcquisition(const SorFields& f, int supplierCode, formats::Oc3Header& h) {
  h.data_pts = static_cast<std::uint32_t>(f.numPts);
  h.unit_meas = formats::unitCode(f.units1);
  h.pulsewidth = static_cast<std::uint16_t>(f.pulsewidth1);
  h.wavelength = static_cast<std::uint16_t>(f.wavelength1);
  if (supplierCode == yokogawaSupplier || supplierCode == kingfisherSupplier) {
    h.wavelength = static_cast<std::uint16_t>(h.wavelength / tenthsPerNanometre);
  }
  h.ior = f.IOR1;
  setDistances(f, h);
  h.pt_step = static_cast<std::uint32_t>(f.numPts / viewWidth);
  h.avg_time = f.avgtime;
  h.max_db = f.noiseFloor != 0 ? (f.noiseFloor & lowByte) : defaultMaxDb;
  h.bs = -f.bscatter;
  h.PWR_rt = f.refthresh;
  h.PWR_nrt = f.splicethresh;
  h.PWR_endt = f.endthresh;
}

// The fields that describe the instrument and the viewer's display.
void setFixedValues(formats::Oc3Header& h) {
  h.file_format = formats::oc3FileFormat;
  h.bytes_pt = formats::oc3BytesPerPoint;
  h.fwp_maj = firmwareMajor;
  h.fwp_min = firmwareMinor;
  h.fwp_main = firmwareMain;
  h.serial_no = oc3SerialNumber;
  h.nav = oneAverage;
  h.soa = averagesPerSet;
  h.noise_avg = formats::oc3FullScale;
  h.swid = static_cast<std::uint16_t>(viewWidth);
  h.mapos = cursorAPosition;
  h.mbpos = cursorBPosition;
  h.madp = cursorADistance;
  h.mbdp = cursorBDistance;
  h.viewp = 0;
  h.zooms = zoomSetting;
  h.rlc1 = 0;
  h.rtc1 = 0;
  h.PWR_et = 0;
}

}  // namespace

std::int32_t encodePoint(std::uint16_t sample, std::uint16_t minRaw) {
  const std::int32_t v = formats::levelBelowTop(sample, minRaw);
  const double x = static_cast<double>(-v) / formats::milliDbScale / formats::oc3DbPerDecade;
  const double q = std::pow(10.0, x);
  const double full = static_cast<double>(formats::oc3FullScale);
  return formats::truncToInt32(full - full * q);
}

namespace {

// A point depends only on its clamped level below the top, so each of the
// 36000 levels is encoded at most once per trace.
constexpr std::int32_t notEncoded = -1;  // encoded points are never negative

std::vector<std::int32_t> encodePoints(std::span<const std::uint16_t> samples,
                                       std::uint16_t minRaw) {
  std::vector<std::int32_t> byLevel(static_cast<std::size_t>(formats::deepestLevel) + 1,
                                    notEncoded);
  std::vector<std::int32_t> points(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int32_t level = formats::levelBelowTop(samples[i], minRaw);
    if (level < 0) {
      points[i] = encodePoint(samples[i], minRaw);
      continue;
    }
    std::int32_t& known = byLevel[static_cast<std::size_t>(level)];
    if (known == notEncoded) known = encodePoint(samples[i], minRaw);
    points[i] = known;
  }
  return points;
}

}  // namespace

Oc3Record makeOc3Record(const SorFields& f, int supplierCode) {
  Oc3Record record;
  record.points = encodePoints(f.rawSamples, f.minRaw);
  setFixedValues(record.header);
  setAcquisition(f, supplierCode, record.header);
  return record;
}

std::string derivedValuesReport(const Oc3Record& record, const SorFields& fields) {
  std::string out;
  out += "IOR FINAL  " + formats::formatNumber(static_cast<double>(record.header.ior)) + '\n';
  out += "RESOLUTION " + std::to_string(fields.resolution) + '\n';
  out += "start_pt " + std::to_string(static_cast<std::uint32_t>(record.header.start_pt)) + '\n';
  out += "noiseFloor " + std::to_string(fields.noiseFloor) + '\n';
  return out;
}

std::vector<std::uint8_t> oc3FileBytes(const Oc3Record& record) {
  const auto header = formats::encodeOc3Header(record.header);
  std::vector<std::uint8_t> bytes(header.size() + formats::oc3BytesPerPoint * record.points.size());
  std::copy(header.begin(), header.end(), bytes.begin());
  std::uint8_t* out = bytes.data() + header.size();
  for (const auto p : record.points) {
    formats::storeOc3Point(out, static_cast<std::uint32_t>(p));
    out += formats::oc3BytesPerPoint;
  }
  return bytes;
}

}  // namespace pack
