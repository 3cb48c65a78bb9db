/*
 * Checks the OC3 header layout and its codec: the field table covers the header with no gaps,
 * encoding puts known values at fixed byte offsets, decoding sign-extends single bytes, and
 * encoding then decoding gives the same bytes back. encodeFile wraps unpacktest::buildOc3 with a
 * callback that returns each point by its index.
 */
#include "formats/oc3/oc3_format.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/oc3_fixture.h"

namespace {

using formats::Oc3Header;

std::vector<std::uint8_t> encodeFile(const Oc3Header& h, const std::vector<std::uint32_t>& points) {
  return unpacktest::buildOc3(h, static_cast<int>(points.size()),
                              [&points](int i) { return points[static_cast<std::size_t>(i)]; });
}

// forEachOc3Field visits the fields in layout order; each offset must equal the sum of the widths
// before it, and the 38 fields must end exactly at oc3HeaderSize.
TEST(Oc3Layout, FieldsAreContiguousAndFillTheHeader) {
  Oc3Header h;
  int expectedOffset = 0;
  int fields = 0;
  forEachOc3Field(h,
                  [&](std::string_view name, int offset, int width, formats::Oc3ByteOrder, auto&) {
                    EXPECT_EQ(offset, expectedOffset) << name;
                    expectedOffset += width;
                    ++fields;
                  });
  EXPECT_EQ(expectedOffset, formats::oc3HeaderSize);
  EXPECT_EQ(fields, 38);
}

TEST(Oc3Layout, EncodesTheDocumentedBytes) {
  Oc3Header h;
  h.file_format = 3;
  h.data_pts = 1000;
  h.ior = 1.4682F;
  h.bs = -80.0F;
  // 999 points are encoded, and a 1000th point of value 1000 is appended by hand so that the last
  // three bytes are known.
  const auto file = encodeFile(h, std::vector<std::uint32_t>(999, 0));
  std::vector<std::uint8_t> withPoint = file;
  unpacktest::appendOc3Point(withPoint, 1000);

  EXPECT_EQ(withPoint.size(), 3111U);
  EXPECT_EQ(file[0], 3);
  // data_pts is big-endian: 1000 is 0x3E8, stored as 00 00 03 E8 at bytes 17 to 20; the two floats
  // at 67 and 71 are also written most significant byte first.
  EXPECT_EQ((std::vector<std::uint8_t>(file.begin() + 17, file.begin() + 21)),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x03, 0xE8}));
  EXPECT_EQ((std::vector<std::uint8_t>(file.begin() + 67, file.begin() + 71)),
            (std::vector<std::uint8_t>{0x3F, 0xBB, 0xED, 0xFA}));
  EXPECT_EQ((std::vector<std::uint8_t>(file.begin() + 71, file.begin() + 75)),
            (std::vector<std::uint8_t>{0xC2, 0xA0, 0x00, 0x00}));
  // Points go the other way: 1000 is stored as E8 03 00, least significant byte first.
  EXPECT_EQ((std::vector<std::uint8_t>(withPoint.end() - 3, withPoint.end())),
            (std::vector<std::uint8_t>{0xE8, 0x03, 0x00}));
  EXPECT_EQ(formats::readOc3Point(withPoint.data() + withPoint.size() - 3), 1000U);
}

TEST(Oc3Layout, DecodeSignExtendsBytesAndKeepsPgpFieldsInFileOrder) {
  std::array<std::uint8_t, formats::oc3HeaderSize> bytes{};
  bytes[0] = 3;
  // 01 00 00 00 decodes to 1, so this pgp field is read least significant byte first, unlike
  // data_pts.
  bytes[1] = 0x01;  // pgp_public1 = 01 00 00 00
  bytes[17] = 0x00;
  bytes[18] = 0x00;
  bytes[19] = 0x3D;
  // 00 00 3D E0 is 0x3DE0, which is 15840.
  bytes[20] = 0xE0;  // data_pts 15840
  // 0x81 and 0xFF are read as signed bytes, giving -127 and -1.
  bytes[29] = 0x81;  // unit_meas
  bytes[66] = 0xFF;  // max_db
  const std::array<std::uint8_t, 4> ior = {0x3F, 0xBB, 0xEF, 0xF2};
  std::copy(ior.begin(), ior.end(), bytes.begin() + 67);

  const Oc3Header h = formats::decodeOc3Header(bytes);
  EXPECT_EQ(h.file_format, 3);
  EXPECT_EQ(h.pgp_public1, 1U);
  EXPECT_EQ(h.data_pts, 15840U);
  EXPECT_EQ(h.unit_meas, -127);
  EXPECT_EQ(h.max_db, -1);
  EXPECT_FLOAT_EQ(h.ior, 1.46826F);
}

TEST(Oc3Layout, EncodeThenDecodeGivesTheHeaderBack) {
  Oc3Header h;
  h.file_format = 3;
  h.pgp_private2 = 0x01020304;
  h.data_pts = 512000;
  h.serial_no = 4000000000U;
  h.unit_meas = 2;
  h.pulsewidth = 65535;
  h.range = -5;
  h.start_pt = 49;
  h.resol = 5.104762F;
  h.noise_avg = formats::oc3FullScale;
  h.max_db = 44;
  h.PWR_endt = 3.0F;
  const Oc3Header back = formats::decodeOc3Header(formats::encodeOc3Header(h));
  // Comparing the re-encoded bytes covers every field, including a negative range, a serial number
  // above the int32 maximum and pulsewidth at its 16-bit maximum.
  EXPECT_EQ(formats::encodeOc3Header(back), formats::encodeOc3Header(h));
  EXPECT_EQ(back.range, -5);
  EXPECT_EQ(back.pgp_private2, 0x01020304U);
  EXPECT_EQ(back.serial_no, 4000000000U);
}

}  // namespace
