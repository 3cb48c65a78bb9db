// Turning the SOR fields into one OC3 trace: points, header and file bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/oc3/oc3_format.h"
#include "pack/sor_fields.h"

namespace pack {

// The instrument serial number written into every OC3 file.
inline constexpr std::uint32_t oc3SerialNumber = 0;

// The viewer's trace width in points; pt_step is data_pts divided by it.
inline constexpr std::int32_t viewWidth = 597;
// The dB level written when the SOR file gives no noise floor.
inline constexpr std::int32_t defaultMaxDb = 36;

// The header values every converted trace gets: the viewer's display state
// (cursor positions, zoom) and the acquisition fields a SOR file does not give.
inline constexpr std::int32_t firmwareMajor = 1;
inline constexpr std::int32_t firmwareMinor = 0;
inline constexpr std::int32_t firmwareMain = 1;
inline constexpr std::int32_t oneAverage = 1;           // nav
inline constexpr std::int32_t averagesPerSet = 136;     // soa
inline constexpr std::uint16_t cursorAPosition = 128;   // mapos
inline constexpr std::uint16_t cursorBPosition = 179;   // mbpos
inline constexpr std::uint32_t cursorADistance = 1000;  // madp
inline constexpr std::uint32_t cursorBDistance = 2000;  // mbdp
inline constexpr std::uint32_t zoomSetting = 500;       // zooms

// One OC3 trace in memory: the header fields and the points.
struct Oc3Record {
  formats::Oc3Header header;
  std::vector<std::int32_t> points;
};

// The OC3 point of a raw SOR sample: the level below the top of the trace
// (the smallest sample) on the linear full scale.
[[nodiscard]] std::int32_t encodePoint(std::uint16_t sample, std::uint16_t minRaw);

// The complete record for the fields of one SOR file.
[[nodiscard]] Oc3Record makeOc3Record(const SorFields& fields, int supplierCode);

// The four derived-value lines printed before the file is written.
[[nodiscard]] std::string derivedValuesReport(const Oc3Record& record, const SorFields& fields);

// The file bytes: the 111-byte header and 3 bytes per point.
[[nodiscard]] std::vector<std::uint8_t> oc3FileBytes(const Oc3Record& record);

}  // namespace pack
