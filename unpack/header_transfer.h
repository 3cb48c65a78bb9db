// Transfer of the OC3 header values into the SOR blocks.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/oc3/oc3_format.h"
#include "unpack/sor_record.h"

namespace unpack {

// Wavelength in nm -> 0.1 nm, kept to 16 bits.
[[nodiscard]] std::uint16_t actualWavelength(std::uint16_t wavelength);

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
