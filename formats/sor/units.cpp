/*
 * Maps SOR unit texts and codes to each other and to the speed of light, and converts stored trace
 * times to distances and back. Unknown texts and codes fall back to metres.
 */
#include "formats/sor/units.h"

#include "formats/bytes/numeric.h"

namespace formats {

std::int32_t unitCode(std::string_view text) {
  if (text == "ft") return feetUnit;
  if (text == "mi") return milesUnit;
  return metresUnit;
}

std::string_view unitText(std::int32_t code) {
  switch (code) {
    case feetUnit:
      return "ft";
    case milesUnit:
      return "mi";
    default:
      return "mt";
  }
}

double speedOfLight(std::int32_t code) {
  switch (code) {
    case feetUnit:
      return feetPerNs;
    case milesUnit:
      return milesPerNs;
    default:
      return metresPerNs;
  }
}

float indexOfRefraction(std::int32_t groupIndex) {
  return static_cast<float>(static_cast<double>(groupIndex) / groupIndexScale);
}

std::int32_t groupIndexOf(float ior) {
  // The product is rounded to a float before truncation. A double just below a whole number can
  // round up to it as a float, so the result is not always the double's integer part.
  const auto scaled = static_cast<float>(widen(ior) * groupIndexScale);
  return truncToInt32(widen(scaled));
}

float pointSpacingMetres(std::int32_t dataSpacing, float ior) {
  // The spacing is a one-way time in 10^-5 ns. For example, 100000 at index 1.5 gives 0.299792458
  // * 100000 / 1.5 / 100000 ≈ 0.19986 m.
  return static_cast<float>(metresPerNs * static_cast<double>(dataSpacing) / widen(ior) /
                            dataSpacingScale);
}

std::int32_t dataSpacingOf(float pointSpacing, float ior) {
  return truncToInt32(widen(pointSpacing) / metresPerNs * widen(ior) * dataSpacingScale);
}

float tenthsOfNsToMetres(std::int32_t time, float ior) {
  return static_cast<float>(static_cast<double>(time) * metresPerNs / widen(ior) / tenthsOfNsScale);
}

std::int32_t acquisitionRangeOf(std::int32_t distance, std::int32_t code, float ior) {
  // Distance over the speed in that unit gives ns in vacuum, times the index gives ns in the
  // fibre, and times 10 gives 100 ps units. The result is rounded to a float before truncation.
  const auto time = static_cast<float>(static_cast<double>(distance) / speedOfLight(code) *
                                       widen(ior) * tenthsOfNsScale);
  return truncToInt32(widen(time));
}

}  // namespace formats
