// OC3 headers and files for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "formats/oc3/oc3_format.h"

namespace unpacktest {

// A header as the converter to OC3 writes it for a 15840-point trace.
inline formats::Oc3Header typicalHeader() {
  formats::Oc3Header h;
  h.file_format = 3;
  h.data_pts = 15840;
  h.bytes_pt = 3;
  h.fwp_maj = 1;
  h.fwp_min = 0;
  h.fwp_main = 1;
  h.serial_no = 5150001;
  h.unit_meas = 1;
  h.pulsewidth = 100;
  h.wavelength = 1550;
  h.range = 40000;
  h.nav = 1;
  h.soa = 136;
  h.start_pt = 0;
  h.pt_step = 15840 / 597;
  h.resol = 1.0F;
  h.avg_time = 30;
  h.noise_avg = formats::oc3FullScale;
  h.max_db = 36;
  h.ior = 1.4682F;
  h.bs = -81.5F;
  h.swid = 597;
  h.mapos = 128;
  h.mbpos = 179;
  h.madp = 1000;
  h.mbdp = 2000;
  h.viewp = 0;
  h.zooms = 500;
  h.PWR_rt = -40.0F;
  h.PWR_nrt = 0.2F;
  h.PWR_endt = 3.0F;
  return h;
}

// Appends one 24-bit point.
inline void appendOc3Point(std::vector<std::uint8_t>& out, std::uint32_t point) {
  out.resize(out.size() + formats::oc3BytesPerPoint);
  formats::storeOc3Point(out.data() + out.size() - formats::oc3BytesPerPoint, point);
}

// The header's 111 bytes followed by `count` points point(0) .. point(count - 1).
inline std::vector<std::uint8_t> buildOc3(const formats::Oc3Header& header, int count,
                                          const std::function<std::uint32_t(int)>& point) {
  const auto head = formats::encodeOc3Header(header);
  std::vector<std::uint8_t> file(head.begin(), head.end());
  for (int i = 0; i < count; ++i) appendOc3Point(file, point(i));
  return file;
}

}  // namespace unpacktest
