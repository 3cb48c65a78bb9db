/*
 * Turns the packed trace area of an OC3 file into the 16-bit points of the SOR data block.
 * convertTrace runs four stages. It unpacks up to oc3SampleCount raw samples and derives a
 * reference level in dB from the averaging counts or the noise average. It then shifts the samples
 * by start_pt into magnitudes and maps each magnitude to a point value relative to the reference.
 * The output always has oc3SampleCount points, with zeros where no sample reaches.
 */
#include "unpack/trace_points.h"

#include <algorithm>
#include <cmath>

#include "formats/bytes/numeric.h"
#include "formats/sor/sor_format.h"
#include "formats/sor/units.h"

namespace unpack {

namespace {

// Absolute value with the wrap-around of 32-bit two's complement arithmetic:
// the most negative value stays as it is.
std::int32_t wrappingAbs(std::int32_t v) {
  if (v >= 0) return v;
  return static_cast<std::int32_t>(0U - static_cast<std::uint32_t>(v));
}

// soa x nav times this is the linear level the points are scaled to; it is
// the full scale (4095 x 4095) over 273.
constexpr double levelPerShotAverage = 61425.0;
// Points hold 24 bits: the reference level is shifted by powers of two until
// it fits them.
constexpr double oc3PointBits = 24.0;
constexpr double shiftBase = 2.0;

std::int32_t wrappingSub(std::int32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - b);
}

}  // namespace

std::vector<std::uint32_t> unpackSamples(std::span<const std::uint8_t> traceArea) {
  // A trailing partial point is ignored.
  const std::size_t present = traceArea.size() / formats::oc3BytesPerPoint;
  const std::size_t count = std::min(present, static_cast<std::size_t>(formats::oc3SampleCount));
  std::vector<std::uint32_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = formats::readOc3Point(traceArea.data() + i * formats::oc3BytesPerPoint);
  }
  return samples;
}

ReferenceLevel referenceLevel(std::int32_t nav, std::int32_t soa, std::int32_t noiseAvg) {
  ReferenceLevel ref;
  if (nav != 0 && soa != 0) {
    // The counts are cast through uint32, so negative counts become large positive factors rather
    // than a negative n.
    const double n = static_cast<double>(static_cast<std::uint32_t>(soa)) * levelPerShotAverage *
                     static_cast<double>(static_cast<std::uint32_t>(nav));
    const double log2n = std::log(n) / std::log(shiftBase);
    // The exponent is chosen so that n divided by 2^exponent fits 24 bits. For nav = soa = 1: n =
    // 61425, log2 ≈ 15.91, 15.91 + 1 − 24 ≈ −7.09, which truncates to −7. The reference is then
    // 61425 × 128 = 7862400, which is below 2^24.
    ref.shiftExponent = formats::truncToInt32(log2n + 1.0 - oc3PointBits);
    ref.refLevel = formats::truncToInt32(n / std::pow(shiftBase, ref.shiftExponent));
  } else {
    ref.refLevel = noiseAvg;
  }
  // log10 is rounded to float before it is scaled to dB.
  const float log10Ref = static_cast<float>(std::log10(static_cast<double>(ref.refLevel)));
  ref.refLevelDb = static_cast<float>(formats::oc3DbPerDecade * static_cast<double>(log10Ref));
  return ref;
}

std::vector<std::int32_t> traceMagnitudes(std::span<const std::uint32_t> samples,
                                          const formats::Oc3Header& header) {
  const std::int32_t total = formats::oc3SampleCount;
  // Output index k takes sample start + k, so the trace moves left by start_pt and its tail stays
  // zero.
  const std::int32_t start = std::clamp(header.start_pt, 0, total);
  const bool averaged = header.nav != 0 && header.soa != 0;
  const auto present = static_cast<std::int64_t>(samples.size());

  std::vector<std::int32_t> magnitudes(static_cast<std::size_t>(total), 0);
  for (std::int32_t k = 0; k < total - start; ++k) {
    const std::int64_t source = static_cast<std::int64_t>(start) + k;
    // When samples run out, the remaining magnitudes keep their initial 0.
    if (source >= present) break;
    const std::uint32_t sample = samples[static_cast<std::size_t>(source)];
    magnitudes[static_cast<std::size_t>(k)] =
        averaged ? wrappingAbs(wrappingSub(header.noise_avg, sample))
                 : wrappingAbs(static_cast<std::int32_t>(sample));
  }
  return magnitudes;
}

std::uint16_t pointValue(std::int32_t magnitude, float refLevelDb) {
  // The +1 keeps log10 defined at magnitude 0. That case gives v = 0 and a point equal to
  // refLevelDb × milliDbScale, and larger magnitudes give smaller points.
  const float v = static_cast<float>(std::log10(static_cast<double>(magnitude) + 1.0));
  const float w = static_cast<float>(
      (static_cast<double>(v) * formats::oc3DbPerDecade - static_cast<double>(refLevelDb)) *
      -formats::milliDbScale);
  return formats::truncToLow16(static_cast<double>(w));
}

std::vector<std::uint16_t> convertTrace(const formats::Oc3Header& header,
                                        std::span<const std::uint8_t> traceArea) {
  const std::vector<std::uint32_t> samples = unpackSamples(traceArea);
  const ReferenceLevel ref = referenceLevel(header.nav, header.soa, header.noise_avg);
  const std::vector<std::int32_t> magnitudes = traceMagnitudes(samples, header);
  std::vector<std::uint16_t> points(magnitudes.size());
  std::transform(magnitudes.begin(), magnitudes.end(), points.begin(),
                 [&ref](std::int32_t m) { return pointValue(m, ref.refLevelDb); });
  return points;
}

}  // namespace unpack
