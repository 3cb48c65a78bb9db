/*
 * Turns limit text into a WavelengthLimit and looks limits up by wavelength. parseWavelengthLimit
 * keeps a plain number as the value for every wavelength, else checks each comma-separated
 * WL=VALUE item and stops at the first bad one with only an error set.
 */
#include "sift/twoway/cable_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sift::twoway {

namespace {

std::optional<double> numberOf(std::string_view text, bool nonNegative) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be one finite number, so "12x", "inf" and "" are refused.
  if (text.empty() || ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  if (nonNegative && value < 0.0) return std::nullopt;
  // Adding 0.0 turns -0.0 into 0.0, so "-0" passes nonNegative and is stored as 0.
  return value + 0.0;  // no -0
}

std::optional<std::uint16_t> wavelengthOf(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || stop != end) return std::nullopt;
  if (value < minListedNm || value > maxListedNm) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

ParsedLimit refused(std::string why) {
  ParsedLimit parsed;
  parsed.error = std::move(why);
  return parsed;
}

std::string numberWanted(bool nonNegative) {
  return nonNegative ? "a number, 0 or more" : "a number";
}

}  // namespace

std::optional<double> WavelengthLimit::at(std::uint16_t nm) const {
  for (const auto& [listed, value] : byNm)
    if (listed == nm) return value;
  // With no listed match, the every-wavelength value is returned, which may itself be empty.
  return every;
}

SpliceLimits CableLimits::at(std::uint16_t nm) const {
  SpliceLimits limits;
  limits.maxSpliceLossDb = maxSpliceLossDb.at(nm).value_or(defaultMaxSpliceLossDb);
  limits.maxConnectorLossDb = maxConnectorLossDb.at(nm).value_or(defaultMaxConnectorLossDb);
  limits.maxReflectanceDb = maxReflectanceDb.at(nm).value_or(defaultMaxReflectanceDb);
  // Link loss and attenuation have no default, and an empty value means that limit is not judged.
  limits.maxLinkLossDb = maxLinkLossDb.at(nm);
  limits.maxAttenuationDbPerKm = maxAttenuationDbPerKm.at(nm);
  return limits;
}

ParsedLimit parseWavelengthLimit(std::string_view text, bool nonNegative) {
  // Without '=' the text is one number: "0.3" sets every to 0.3 and leaves byNm empty.
  if (text.find('=') == std::string_view::npos) {
    const auto value = numberOf(text, nonNegative);
    if (!value) return refused("needs " + numberWanted(nonNegative) + ", or WL=VALUE pairs");
    ParsedLimit parsed;
    parsed.limit.every = value;
    return parsed;
  }
  ParsedLimit parsed;
  std::size_t from = 0;
  // Using <= lets an empty item after a trailing comma be seen and refused, so "1310=0.3," fails
  // on item ''.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string_view item = text.substr(from, comma - from);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos)
      return refused("item '" + std::string(item) + "' is not WL=VALUE");
    const auto nm = wavelengthOf(item.substr(0, equals));
    if (!nm) {
      return refused("wavelength '" + std::string(item.substr(0, equals)) +
                     "' is not a whole number of nm from " + std::to_string(minListedNm) +
                     " to " + std::to_string(maxListedNm));
    }
    const auto value = numberOf(item.substr(equals + 1), nonNegative);
    if (!value) {
      return refused("value '" + std::string(item.substr(equals + 1)) + "' for " +
                     std::to_string(*nm) + " nm is not " + numberWanted(nonNegative));
    }
    // A wavelength named twice refuses the whole text, so a parsed list holds each wavelength
    // once.
    if (std::any_of(parsed.limit.byNm.begin(), parsed.limit.byNm.end(),
                    [&](const auto& p) { return p.first == *nm; }))
      return refused(std::to_string(*nm) + " nm is named twice");
    parsed.limit.byNm.emplace_back(*nm, *value);
    // After the last item comma equals size, so from becomes size + 1 and the loop ends.
    from = comma + 1;
  }
  return parsed;
}

}  // namespace sift::twoway
