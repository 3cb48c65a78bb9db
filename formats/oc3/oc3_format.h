// The OC3 trace file: a packed 111-byte header followed by 3-byte points.
//
// Header fields are big-endian, except the four pgp_ fields, which are taken
// in file (little-endian) order. Points are unsigned 24-bit little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/bytes/bytes.h"

namespace formats {

inline constexpr int oc3HeaderSize = 111;
inline constexpr int oc3BytesPerPoint = 3;
inline constexpr std::uint8_t oc3FileFormat = 3;        // the first byte of every OC3 file
inline constexpr std::int32_t oc3FullScale = 16769025;  // 4095 x 4095
// Points are linear in the square root of the power: a level in dB divided
// by 5 is the exponent of ten.
inline constexpr double oc3DbPerDecade = 5.0;

// One OC3 header in memory, one member per field under the field's name.
// The 1-byte fields are held as signed 32-bit values (sign-extended when read).
struct Oc3Header {
  std::int32_t file_format = 0;
  std::uint32_t pgp_public1 = 0;
  std::uint32_t pgp_public2 = 0;
  std::uint32_t pgp_private1 = 0;
  std::uint32_t pgp_private2 = 0;
  std::uint32_t data_pts = 0;
  std::int32_t bytes_pt = 0;
  std::int32_t fwp_maj = 0;
  std::int32_t fwp_min = 0;
  std::int32_t fwp_main = 0;
  std::uint32_t serial_no = 0;
  std::int32_t unit_meas = 0;
  std::uint16_t pulsewidth = 0;
  std::uint16_t wavelength = 0;
  std::int32_t range = 0;
  std::int32_t nav = 0;
  std::int32_t soa = 0;
  std::int32_t start_pt = 0;
  std::uint32_t pt_step = 0;
  float resol = 0.0F;
  std::uint32_t avg_time = 0;
  std::int32_t noise_avg = 0;
  std::int32_t max_db = 0;
  float ior = 0.0F;
  float bs = 0.0F;
  std::uint16_t swid = 0;
  std::uint16_t mapos = 0;
  std::uint16_t mbpos = 0;
  std::uint32_t madp = 0;
  std::uint32_t mbdp = 0;
  std::uint16_t viewp = 0;
  std::uint32_t zooms = 0;
  std::int32_t rlc1 = 0;
  std::int32_t rtc1 = 0;
  std::uint16_t PWR_et = 0;
  float PWR_rt = 0.0F;
  float PWR_nrt = 0.0F;
  float PWR_endt = 0.0F;
};

// How a field is stored in the file.
enum class Oc3ByteOrder { big, little };

// Calls visit(name, offset, width, order, member) for the 38 header fields in
// file order. This is the one table of the header layout: encoding, decoding
// and the tests all walk it. Works on const and non-const headers.
template <class Header, class Visit>
void forEachOc3Field(Header& h, Visit&& visit) {
  constexpr auto be = Oc3ByteOrder::big;
  constexpr auto le = Oc3ByteOrder::little;
  // The offsets and widths are the layout itself; a test checks that each
  // field starts where the one before it ends and that they fill the header.
  // NOLINTBEGIN(readability-magic-numbers)
  visit(std::string_view("file_format"), 0, 1, be, h.file_format);
  visit(std::string_view("pgp_public1"), 1, 4, le, h.pgp_public1);
  visit(std::string_view("pgp_public2"), 5, 4, le, h.pgp_public2);
  visit(std::string_view("pgp_private1"), 9, 4, le, h.pgp_private1);
  visit(std::string_view("pgp_private2"), 13, 4, le, h.pgp_private2);
  visit(std::string_view("data_pts"), 17, 4, be, h.data_pts);
  visit(std::string_view("bytes_pt"), 21, 1, be, h.bytes_pt);
  visit(std::string_view("fwp_maj"), 22, 1, be, h.fwp_maj);
  visit(std::string_view("fwp_min"), 23, 1, be, h.fwp_min);
  visit(std::string_view("fwp_main"), 24, 1, be, h.fwp_main);
  visit(std::string_view("serial_no"), 25, 4, be, h.serial_no);
  visit(std::string_view("unit_meas"), 29, 1, be, h.unit_meas);
  visit(std::string_view("pulsewidth"), 30, 2, be, h.pulsewidth);
  visit(std::string_view("wavelength"), 32, 2, be, h.wavelength);
  visit(std::string_view("range"), 34, 4, be, h.range);
  visit(std::string_view("nav"), 38, 4, be, h.nav);
  visit(std::string_view("soa"), 42, 4, be, h.soa);
  visit(std::string_view("start_pt"), 46, 4, be, h.start_pt);
  visit(std::string_view("pt_step"), 50, 4, be, h.pt_step);
  visit(std::string_view("resol"), 54, 4, be, h.resol);
  visit(std::string_view("avg_time"), 58, 4, be, h.avg_time);
  visit(std::string_view("noise_avg"), 62, 4, be, h.noise_avg);
  visit(std::string_view("max_db"), 66, 1, be, h.max_db);
  visit(std::string_view("ior"), 67, 4, be, h.ior);
  visit(std::string_view("bs"), 71, 4, be, h.bs);
  visit(std::string_view("swid"), 75, 2, be, h.swid);
  visit(std::string_view("mapos"), 77, 2, be, h.mapos);
  visit(std::string_view("mbpos"), 79, 2, be, h.mbpos);
  visit(std::string_view("madp"), 81, 4, be, h.madp);
  visit(std::string_view("mbdp"), 85, 4, be, h.mbdp);
  visit(std::string_view("viewp"), 89, 2, be, h.viewp);
  visit(std::string_view("zooms"), 91, 4, be, h.zooms);
  visit(std::string_view("rlc1"), 95, 1, be, h.rlc1);
  visit(std::string_view("rtc1"), 96, 1, be, h.rtc1);
  visit(std::string_view("PWR_et"), 97, 2, be, h.PWR_et);
  visit(std::string_view("PWR_rt"), 99, 4, be, h.PWR_rt);
  visit(std::string_view("PWR_nrt"), 103, 4, be, h.PWR_nrt);
  visit(std::string_view("PWR_endt"), 107, 4, be, h.PWR_endt);
  // NOLINTEND(readability-magic-numbers)
}

// The 111 header bytes of `h`. 1-byte fields keep their low 8 bits.
[[nodiscard]] std::array<std::uint8_t, oc3HeaderSize> encodeOc3Header(const Oc3Header& h);

// Decodes a header from its 111 bytes: 2- and 4-byte fields big-endian (pgp_
// fields little-endian), 1-byte fields sign-extended (0xFF reads as -1).
[[nodiscard]] Oc3Header decodeOc3Header(std::span<const std::uint8_t, oc3HeaderSize> bytes);

// Stores one 24-bit point at `out`, least significant byte first (bits above
// 23 dropped).
inline void storeOc3Point(std::uint8_t* out, std::uint32_t point) {
  out[0] = static_cast<std::uint8_t>(point);
  out[1] = static_cast<std::uint8_t>(point >> bitsPerByte);
  out[2] = static_cast<std::uint8_t>(point >> (2 * bitsPerByte));
}

// The 24-bit point whose three bytes start at `bytes`.
[[nodiscard]] inline std::uint32_t readOc3Point(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) |
         (static_cast<std::uint32_t>(bytes[1]) << bitsPerByte) |
         (static_cast<std::uint32_t>(bytes[2]) << (2 * bitsPerByte));
}

}  // namespace formats
