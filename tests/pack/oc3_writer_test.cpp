// Encoding SOR fields as an OC3 trace.
#include "pack/oc3_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bytes/numeric.h"
#include "formats/oc3/oc3_format.h"
#include "pack/supplier.h"

namespace {

// The fields of a typical acquisition at 1.4682 group index.
pack::SorFields typicalFields() {
  pack::SorFields f;
  f.units = f.units1 = "mt";
  f.wavelength1 = 1550;
  f.pulsewidth1 = 100;
  f.resolution = 2500000;
  // The division runs in double and is then narrowed, so IOR1 is the float nearest 1.4682.
  f.IOR1 = static_cast<float>(146820 / 100000.0);
  f.bscatter = 80.0F;
  f.avgtime = 30;
  f.range1 = 2000000;
  f.fpo = 12345;
  f.splicethresh = 0.2F;
  f.refthresh = -65.0F;
  f.endthresh = 3.0F;
  return f;
}

TEST(Oc3Points, LevelsBelowTheTopOnTheLinearScale) {
  // A level equal to the minimum encodes as 0. One thousand raw units above it is 1 dB below the
  // top, and anything past 35999 above clamps to 16769023.
  EXPECT_EQ(pack::encodePoint(2500, 2500), 0);
  EXPECT_EQ(pack::encodePoint(3500, 2500), 6188485);  // 1 dB below the top
  EXPECT_EQ(pack::encodePoint(2500 + 35999, 2500), 16769023);
  EXPECT_EQ(pack::encodePoint(2500 + 40000, 2500), 16769023);  // clamped
  EXPECT_EQ(pack::encodePoint(65535, 0), 16769023);
}

TEST(Oc3Header, AcquisitionValuesFromTheSorFields) {
  const auto h = pack::makeOc3Record(typicalFields(), pack::exfoSupplier).header;
  EXPECT_EQ(h.range, 40);  // R = 40838.098 m
  EXPECT_EQ(formats::formatNumber(h.resol), "5.10476");
  EXPECT_NEAR(h.resol, 5.104762, 1e-6);
  EXPECT_EQ(h.start_pt, 49);
  EXPECT_FLOAT_EQ(h.ior, 1.4682F);
  // The backscatter of 80 is stored negated.
  EXPECT_EQ(h.bs, -80.0F);
  EXPECT_EQ(h.wavelength, 1550);
  EXPECT_EQ(h.pulsewidth, 100);
  EXPECT_EQ(h.avg_time, 30U);
  // refthresh goes into PWR_rt and splicethresh into PWR_nrt, each unchanged.
  EXPECT_EQ(h.PWR_rt, -65.0F);
  EXPECT_EQ(h.PWR_nrt, 0.2F);
  EXPECT_EQ(h.PWR_endt, 3.0F);
}

TEST(Oc3Header, FrontPanelOffsetZeroGivesStartPointZero) {
  auto f = typicalFields();
  f.fpo = 0;
  EXPECT_EQ(pack::makeOc3Record(f, 0).header.start_pt, 0);
}

TEST(Oc3Header, ZeroGroupIndexOrSpacingGivesZeroDistances) {
  auto f = typicalFields();
  f.IOR1 = 0.0F;
  // With a group index of 0, range, resol and start_pt all come out as 0.
  auto h = pack::makeOc3Record(f, 0).header;
  EXPECT_EQ(h.range, 0);
  EXPECT_EQ(h.resol, 0.0F);
  EXPECT_EQ(h.start_pt, 0);

  f = typicalFields();
  f.resolution = 0;
  h = pack::makeOc3Record(f, 0).header;
  // With a data spacing of 0, resol and start_pt drop to 0 while range stays 40, so range does not
  // depend on the spacing.
  EXPECT_EQ(h.range, 40);
  EXPECT_EQ(h.resol, 0.0F);
  EXPECT_EQ(h.start_pt, 0);
}

TEST(Oc3Header, PointStepIsTheViewWidthShare) {
  auto f = typicalFields();
  // All four pairs fit integer division by 597, the swid the file carries: 1193/597 is 1, 1194/597
  // is 2, and 512000/597 is 857.
  for (const auto& [count, step] : {std::pair{1193, 1U}, {1194, 2U}, {0, 0U}, {512000, 857U}}) {
    f.numPts = count;
    EXPECT_EQ(pack::makeOc3Record(f, 0).header.pt_step, step) << count;
    EXPECT_EQ(pack::makeOc3Record(f, 0).header.data_pts, static_cast<std::uint32_t>(count));
  }
}

TEST(Oc3Header, MaxDbIsTheLowByteOfTheNoiseFloor) {
  auto f = typicalFields();
  // The low byte is kept (300 gives 44, 256 gives 0), except that a noise floor of exactly 0 gives
  // 36. The zero check is on the whole value, which is why 256 still yields 0.
  for (const auto& [noise, db] : {std::pair{24, 24}, {0, 36}, {300, 44}, {256, 0}}) {
    f.noiseFloor = static_cast<std::uint16_t>(noise);
    EXPECT_EQ(pack::makeOc3Record(f, 0).header.max_db, db) << noise;
  }
}

TEST(Oc3Header, WavelengthInTenthsForYokogawaAndKingfisher) {
  auto f = typicalFields();
  f.wavelength1 = 15500;
  EXPECT_EQ(pack::makeOc3Record(f, pack::yokogawaSupplier).header.wavelength, 1550);
  EXPECT_EQ(pack::makeOc3Record(f, pack::kingfisherSupplier).header.wavelength, 1550);
  EXPECT_EQ(pack::makeOc3Record(f, pack::exfoSupplier).header.wavelength, 15500);
  f.wavelength1 = -1;  // taken as the unsigned 65535
  // 65535 divided by 10 truncates to 6553.
  EXPECT_EQ(pack::makeOc3Record(f, pack::yokogawaSupplier).header.wavelength, 6553);
}

TEST(Oc3Header, DerivedValueLines) {
  auto f = typicalFields();
  f.noiseFloor = 24;
  EXPECT_EQ(pack::derivedValuesReport(pack::makeOc3Record(f, 0), f),
            "IOR FINAL  1.4682\nRESOLUTION 2500000\nstart_pt 49\nnoiseFloor 24\n");
  f.fpo = -12345;  // start_pt -49 shows as unsigned
  // -49 read as an unsigned 32-bit value is 4294967296 - 49 = 4294967247.
  EXPECT_EQ(pack::derivedValuesReport(pack::makeOc3Record(f, 0), f),
            "IOR FINAL  1.4682\nRESOLUTION 2500000\nstart_pt 4294967247\nnoiseFloor 24\n");
}

TEST(Oc3File, HeaderBytesAndPoints) {
  auto f = typicalFields();
  // Relative to minRaw 2500, the samples are at the top, 1 dB below it, at the top again, and
  // 40000 above, which clamps.
  f.rawSamples = {2500, 3500, 2500, 42500};
  f.minRaw = 2500;
  f.numPts = 4;
  const auto bytes = pack::oc3FileBytes(pack::makeOc3Record(f, 0));
  // A 111-byte header plus 3 bytes for each of the 4 points.
  ASSERT_EQ(bytes.size(), 111U + 3U * 4U);
  EXPECT_EQ(bytes[0], 3);
  const std::vector<std::uint8_t> dataPts(bytes.begin() + 17, bytes.begin() + 21);
  // The header stores the point count most significant byte first, the reverse of the points.
  EXPECT_EQ(dataPts, (std::vector<std::uint8_t>{0, 0, 0, 4}));
  const std::vector<std::uint8_t> ior(bytes.begin() + 67, bytes.begin() + 71);
  EXPECT_EQ(ior, (std::vector<std::uint8_t>{0x3F, 0xBB, 0xED, 0xFA}));
  const std::vector<std::uint8_t> bs(bytes.begin() + 71, bytes.begin() + 75);
  EXPECT_EQ(bs, (std::vector<std::uint8_t>{0xC2, 0xA0, 0x00, 0x00}));
  // 6188485 = 0x5E6DC5 and 16769023 = 0xFFDFFF, least significant byte first.
  const std::vector<std::uint8_t> points(bytes.begin() + 111, bytes.end());
  EXPECT_EQ(points,
            (std::vector<std::uint8_t>{0, 0, 0, 0xC5, 0x6D, 0x5E, 0, 0, 0, 0xFF, 0xDF, 0xFF}));

  // Decoding the same 111 bytes checks the fixed header values the writer fills in on its own.
  const auto h = formats::decodeOc3Header(std::span<const std::uint8_t, 111>(bytes.data(), 111));
  EXPECT_EQ(h.file_format, 3);
  EXPECT_EQ(h.pgp_public1 | h.pgp_public2 | h.pgp_private1 | h.pgp_private2, 0U);
  EXPECT_EQ(h.bytes_pt, 3);
  EXPECT_EQ(h.fwp_maj, 1);
  EXPECT_EQ(h.fwp_min, 0);
  EXPECT_EQ(h.fwp_main, 1);
  EXPECT_EQ(h.serial_no, pack::oc3SerialNumber);
  EXPECT_EQ(h.unit_meas, 1);
  EXPECT_EQ(h.nav, 1);
  EXPECT_EQ(h.soa, 136);
  EXPECT_EQ(h.noise_avg, 16769025);
  EXPECT_EQ(h.max_db, 36);
  EXPECT_EQ(h.swid, 597);
  EXPECT_EQ(h.mapos, 128);
  EXPECT_EQ(h.mbpos, 179);
  EXPECT_EQ(h.madp, 1000U);
  EXPECT_EQ(h.mbdp, 2000U);
  EXPECT_EQ(h.viewp, 0);
  EXPECT_EQ(h.zooms, 500U);
  EXPECT_EQ(h.rlc1, 0);
  EXPECT_EQ(h.rtc1, 0);
  EXPECT_EQ(h.PWR_et, 0);
  EXPECT_EQ(h.range, 40);
  EXPECT_EQ(h.start_pt, 49);
}

}  // namespace
