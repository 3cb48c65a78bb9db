// Transfer of the OC3 header values into the SOR blocks.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/oc3_format.h"
#include "unpack/sor_record.h"

namespace unpack {

// The speed of light in the distance unit per nanosecond, for unit_meas
// 1 (metres), 2 (feet), 3 (miles); any other value counts as metres.
[[nodiscard]] double speedOfLight(std::int32_t unitMeas);

// "mt", "ft", "mi" for unit_meas 1, 2, 3; "mt" for any other value.
[[nodiscard]] std::string_view unitsCode(std::int32_t unitMeas);

// Wavelength in nm -> 0.1 nm, kept to 16 bits.
[[nodiscard]] std::uint16_t actualWavelength(std::uint16_t wavelength);

// One-way time between points in 0.00001 ns, from the point spacing in metres
// (always with the metre constant).
[[nodiscard]] std::int32_t dataSpacing(float resol, float ior);

// One-way time over the range in 100 ps, with the unit's speed of light.
[[nodiscard]] std::int32_t acquisitionRange(std::int32_t range, std::int32_t unitMeas, float ior);

// The index of refraction times 100000.
[[nodiscard]] std::int32_t groupIndex(float ior);

// nav x soa, wrapping at 32 bits.
[[nodiscard]] std::uint32_t averageCount(std::int32_t nav, std::int32_t soa);

// The 16-bit thresholds and the backscatter coefficient: the value times its
// scale, rounded to a float, truncated, low 16 bits.
[[nodiscard]] std::uint16_t backscatterCoefficient(float bs);   // -0.1 dB units
[[nodiscard]] std::uint16_t reflectanceThreshold(float pwrRt);  // -0.001 dB units
[[nodiscard]] std::uint16_t lossThreshold(float pwrNrt);        // 0.001 dB units
[[nodiscard]] std::uint16_t endThreshold(float pwrEndt);        // 0.001 dB units

// Fills the record's fields that come from the OC3 header. The point counts
// carry data_pts, but never more than the oc3SampleCount points written.
void transferHeader(const formats::Oc3Header& header, SorRecord& record);

}  // namespace unpack
