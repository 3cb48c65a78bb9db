// Conversion of the OC3 trace area into SOR data points.
//
// OC3 points are linear 24-bit levels; SOR points are 16-bit values in
// 0.001 dB below a reference level (larger is weaker). The conversion shifts
// the trace so that the point at the front panel (start_pt) comes first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/oc3/oc3_format.h"

namespace unpack {

// Bytes taken from the OC3 file after its header; only the first
// oc3SampleCount points (47520 bytes) of them are used.
inline constexpr std::int64_t traceAreaSize = 48000;

// The magnitude that maps to SOR point 0, and its level in dB.
struct ReferenceLevel {
  std::int32_t shiftExponent = 0;
  std::int32_t refLevel = 0;
  float refLevelDb = 0.0F;  // not finite when refLevel is 0 or below
};

// The samples present in the trace area, in order, at most oc3SampleCount of
// them. A sample whose three bytes are not all present is absent.
[[nodiscard]] std::vector<std::uint32_t> unpackSamples(std::span<const std::uint8_t> traceArea);

// The reference level: from the averaging factors when nav and soa are both
// non-zero, else noise_avg itself.
[[nodiscard]] ReferenceLevel referenceLevel(std::int32_t nav, std::int32_t soa,
                                            std::int32_t noiseAvg);

// oc3SampleCount magnitudes. Magnitude k comes from sample start_pt + k
// (start_pt clamped into 0 .. oc3SampleCount): |noise_avg - sample| when nav
// and soa are both non-zero, else the sample. Positions without a sample in
// the file get 0, the weakest level.
[[nodiscard]] std::vector<std::int32_t> traceMagnitudes(std::span<const std::uint32_t> samples,
                                                        const formats::Oc3Header& header);

// One SOR point: 1000 x (refLevelDb - 5 log10(magnitude + 1)), truncated,
// low 16 bits. Anything not finite gives 0.
[[nodiscard]] std::uint16_t pointValue(std::int32_t magnitude, float refLevelDb);

// The oc3SampleCount SOR points of a trace area read after `header`.
[[nodiscard]] std::vector<std::uint16_t> convertTrace(const formats::Oc3Header& header,
                                                      std::span<const std::uint8_t> traceArea);

}  // namespace unpack
