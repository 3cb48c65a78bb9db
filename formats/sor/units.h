// Distance units and the physics of the trace: the speed of light in each
// unit, the conversions between times stored in a SOR file and distances, and
// the level scale shared by the SOR points and the OC3 points.
//
// Every conversion keeps its exact order of operations and float roundings:
// the programs' printed digits and written bytes depend on them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace formats {

// ---- Distance units ----
// The unit codes of the OC3 unit_meas field and of the analysis.
inline constexpr std::int32_t metresUnit = 1;
inline constexpr std::int32_t feetUnit = 2;
inline constexpr std::int32_t milesUnit = 3;

// The speed of light in vacuum in each unit per nanosecond.
inline constexpr double metresPerNs = 0.299792458;
inline constexpr double feetPerNs = 0.983571056;
inline constexpr double milesPerNs = 0.000186282397;
// The same in metres per second.
inline constexpr double metresPerSecond = 299792458.0;

// The unit code of a SOR distance-unit text: "ft" feet, "mi" miles, anything
// else ("mt" and unknown texts) metres.
[[nodiscard]] std::int32_t unitCode(std::string_view text);

// "mt", "ft", "mi" for the codes 1, 2, 3; "mt" for any other code.
[[nodiscard]] std::string_view unitText(std::int32_t code);

// The speed of light for a unit code; any unknown code counts as metres.
[[nodiscard]] double speedOfLight(std::int32_t code);

// ---- Stored scales ----
// The group index is stored as the index of refraction times this.
inline constexpr double groupIndexScale = 100000.0;
// The data spacing is stored as the one-way time between points in 10^-5 ns.
inline constexpr double dataSpacingScale = 100000.0;
// Acquisition range and front panel offset are stored in units of 100 ps.
inline constexpr double tenthsOfNsScale = 10.0;
// Levels and thresholds are stored in thousandths of a dB; backscatter in tenths.
inline constexpr double milliDbScale = 1000.0;
inline constexpr double deciDbScale = 10.0;
inline constexpr double metresPerKilometre = 1000.0;

// The index of refraction of a stored group index.
[[nodiscard]] float indexOfRefraction(std::int32_t groupIndex);

// The stored group index of an index of refraction (rounded to a float, then
// truncated).
[[nodiscard]] std::int32_t groupIndexOf(float ior);

// The point spacing in metres of a stored data spacing.
[[nodiscard]] float pointSpacingMetres(std::int32_t dataSpacing, float ior);

// The stored data spacing of a point spacing in metres.
[[nodiscard]] std::int32_t dataSpacingOf(float pointSpacing, float ior);

// The one-way distance in metres of a time stored in 100 ps units.
[[nodiscard]] float tenthsOfNsToMetres(std::int32_t time, float ior);

// The stored acquisition range (100 ps units) of a distance in the unit `code`.
[[nodiscard]] std::int32_t acquisitionRangeOf(std::int32_t distance, std::int32_t code, float ior);

// ---- Levels ----
// Levels are held in thousandths of a dB below the top of the trace. Anything
// deeper than this clamps to it: no level goes below -35.999 dB.
inline constexpr std::int32_t deepestLevel = 35999;

// The level of a raw sample below the top sample (the smallest raw value),
// clamped to deepestLevel.
[[nodiscard]] inline std::int32_t levelBelowTop(std::uint16_t sample, std::uint16_t top) {
  return std::min<std::int32_t>(sample - top, deepestLevel);
}

}  // namespace formats
