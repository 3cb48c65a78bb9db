// Turning the SOR fields into one OC3 trace: points, header and file bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/oc3_format.h"
#include "pack/sor_fields.h"

namespace pack {

// The instrument serial number written into every OC3 file.
inline constexpr std::uint32_t oc3SerialNumber = 0;

// Levels this many thousandths of a dB or more below the top all encode alike.
inline constexpr std::int32_t levelClamp = 35999;
// The viewer's trace width in points; pt_step is data_pts divided by it.
inline constexpr std::int32_t viewWidth = 597;
// Speed of light in metres per nanosecond.
inline constexpr double speedOfLight = 0.299792458;
// The dB level written when the SOR file gives no noise floor.
inline constexpr std::int32_t defaultMaxDb = 36;

// One OC3 trace in memory: the header fields and the points.
struct Oc3Record {
  formats::Oc3Header header;
  std::vector<std::int32_t> points;
};

// The OC3 point of a raw SOR sample: the level below the top of the trace
// (the smallest sample) on the linear full scale.
[[nodiscard]] std::int32_t encodePoint(std::uint16_t sample, std::uint16_t minRaw);

// The OC3 distance unit of a SOR unit text: 1 metres, 2 feet, 3 miles.
[[nodiscard]] std::int32_t unitMeasure(const std::string& units);

// The complete record for the fields of one SOR file.
[[nodiscard]] Oc3Record makeOc3Record(const SorFields& fields, int supplierCode);

// The four derived-value lines printed before the file is written.
[[nodiscard]] std::string derivedValuesReport(const Oc3Record& record, const SorFields& fields);

// The file bytes: the 111-byte header and 3 bytes per point.
[[nodiscard]] std::vector<std::uint8_t> oc3FileBytes(const Oc3Record& record);

}  // namespace pack
