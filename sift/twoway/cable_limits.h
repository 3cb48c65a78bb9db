// The acceptance limits of a cable report. Each may depend on the wavelength:
// a plain number holds for every wavelength, a list `WL=VALUE[,WL=VALUE...]`
// (wavelengths in nm) gives each listed wavelength its own value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sift::twoway {

// The limits of one wavelength (dB, attenuation dB/km): a splice may lose up
// to maxSpliceLossDb, a connector up to maxConnectorLossDb and reflect up to
// maxReflectanceDb; a link's end-to-end loss and its fibre's attenuation are
// judged only where a limit is given.
inline constexpr double defaultMaxSpliceLossDb = 0.1;
inline constexpr double defaultMaxConnectorLossDb = 0.5;
inline constexpr double defaultMaxReflectanceDb = -40.0;

struct SpliceLimits {
  double maxSpliceLossDb = defaultMaxSpliceLossDb;
  double maxConnectorLossDb = defaultMaxConnectorLossDb;
  double maxReflectanceDb = defaultMaxReflectanceDb;
  std::optional<double> maxLinkLossDb;
  std::optional<double> maxAttenuationDbPerKm;
};

// One limit as given: a value for every wavelength, and values of their own
// for the listed wavelengths.
struct WavelengthLimit {
  std::optional<double> every;
  std::vector<std::pair<std::uint16_t, double>> byNm;  // in the order given

  // The listed wavelength's value, else the value for every wavelength.
  [[nodiscard]] std::optional<double> at(std::uint16_t nm) const;
  [[nodiscard]] bool given() const { return every || !byNm.empty(); }
};

struct CableLimits {
  WavelengthLimit maxSpliceLossDb;
  WavelengthLimit maxConnectorLossDb;
  WavelengthLimit maxReflectanceDb;
  WavelengthLimit maxLinkLossDb;
  WavelengthLimit maxAttenuationDbPerKm;

  // The limits at `nm` (0: unknown, only the values for every wavelength),
  // the defaults where none is given.
  [[nodiscard]] SpliceLimits at(std::uint16_t nm) const;
};

// Nominal wavelengths a list may name (nm).
inline constexpr std::uint16_t minListedNm = 400;
inline constexpr std::uint16_t maxListedNm = 2000;

struct ParsedLimit {
  WavelengthLimit limit;
  std::string error;  // not empty: why the text is refused, in a few words
};

// `text` as a plain number or a `WL=VALUE[,WL=VALUE...]` list: each value a
// finite decimal number (not below 0 when `nonNegative`), each wavelength a
// whole number of nm in [minListedNm, maxListedNm], named once.
[[nodiscard]] ParsedLimit parseWavelengthLimit(std::string_view text, bool nonNegative);

}  // namespace sift::twoway
