#include "pack/oc3_writer.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "formats/numeric.h"
#include "pack/supplier.h"

namespace pack {

std::int32_t encodePoint(std::uint16_t sample, std::uint16_t minRaw) {
  const std::int32_t v = std::min<std::int32_t>(sample - minRaw, levelClamp);
  const double x = static_cast<double>(-v) / 1000.0 / 5.0;
  const double q = std::pow(10.0, x);
  const double full = static_cast<double>(formats::oc3FullScale);
  return formats::truncToInt32(full - full * q);
}

std::int32_t unitMeasure(const std::string& units) {
  if (units == "ft") return 2;
  if (units == "mi") return 3;
  return 1;  // "mt" and anything unknown
}

namespace {

// A point depends only on its clamped level below the top, so each of the
// 36000 levels is encoded at most once per trace.
constexpr std::int32_t notEncoded = -1;  // encoded points are never negative

std::vector<std::int32_t> encodePoints(std::span<const std::uint16_t> samples,
                                       std::uint16_t minRaw) {
  std::vector<std::int32_t> byLevel(static_cast<std::size_t>(levelClamp) + 1, notEncoded);
  std::vector<std::int32_t> points(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int32_t level = std::min<std::int32_t>(samples[i] - minRaw, levelClamp);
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

  formats::Oc3Header& h = record.header;
  h.file_format = formats::oc3FileFormat;
  h.data_pts = static_cast<std::uint32_t>(f.numPts);
  h.bytes_pt = formats::oc3BytesPerPoint;
  h.fwp_maj = 1;
  h.fwp_min = 0;
  h.fwp_main = 1;
  h.serial_no = oc3SerialNumber;
  h.unit_meas = unitMeasure(f.units1);
  h.pulsewidth = static_cast<std::uint16_t>(f.pulsewidth1);
  h.wavelength = static_cast<std::uint16_t>(f.wavelength1);
  // Yokogawa and Kingfisher files store the wavelength in tenths of a nanometre.
  if (supplierCode == yokogawaSupplier || supplierCode == kingfisherSupplier) {
    h.wavelength = static_cast<std::uint16_t>(h.wavelength / 10);
  }
  h.ior = f.IOR1;
  const double ior = static_cast<double>(h.ior);
  // A group index of 0 leaves range, resol and start_pt at 0; so does a
  // data spacing that gives resol 0 for start_pt.
  if (h.ior != 0.0F) {
    const float rangeMetres =
        static_cast<float>(static_cast<double>(f.range1) * speedOfLight / ior / 10.0);
    h.range = formats::truncToInt32((static_cast<double>(rangeMetres) + 0.5) / 1000.0);
    h.resol = static_cast<float>(speedOfLight * static_cast<double>(f.resolution) / ior / 100000.0);
    if (h.resol != 0.0F) {
      const float startPt = static_cast<float>(
          static_cast<double>(f.fpo) / static_cast<double>(h.resol) * speedOfLight / ior / 10.0);
      h.start_pt = formats::truncToInt32(static_cast<double>(startPt));
    }
  }
  h.nav = 1;
  h.soa = 136;
  h.pt_step = static_cast<std::uint32_t>(f.numPts / viewWidth);
  h.avg_time = f.avgtime;
  h.noise_avg = formats::oc3FullScale;
  h.max_db = f.noiseFloor != 0 ? (f.noiseFloor & 0xFF) : defaultMaxDb;
  h.bs = -f.bscatter;
  h.swid = static_cast<std::uint16_t>(viewWidth);
  h.mapos = 128;
  h.mbpos = 179;
  h.madp = 1000;
  h.mbdp = 2000;
  h.viewp = 0;
  h.zooms = 500;
  h.rlc1 = 0;
  h.rtc1 = 0;
  h.PWR_et = 0;
  h.PWR_rt = f.refthresh;
  h.PWR_nrt = f.splicethresh;
  h.PWR_endt = f.endthresh;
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
    const auto point = static_cast<std::uint32_t>(p);
    out[0] = static_cast<std::uint8_t>(point);
    out[1] = static_cast<std::uint8_t>(point >> 8);
    out[2] = static_cast<std::uint8_t>(point >> 16);
    out += formats::oc3BytesPerPoint;
  }
  return bytes;
}

}  // namespace pack
