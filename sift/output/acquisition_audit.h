// The acquisition audit of a cable report: traces of one cable and
// wavelength measured with settings that differ from most of the others',
// and pairs whose two ends were measured with different settings. Either
// makes figures harder to compare (a longer pulse hides close events and
// reads splices differently; another index of refraction shifts distances;
// another range or averaging changes the noise).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "sift/output/cable_report.h"

namespace sift {

// The warnings for the fibres of one wavelength, one line each: every trace
// whose pulse width, averaging time, index of refraction or
// range differs from the value most traces of its cable share, or whose
// instrument differs from the one most traces measured from the same end
// share (each end has its own instrument); then every pair whose ends differ
// in pulse width, averaging time, index of refraction or range.
[[nodiscard]] std::vector<std::string> acquisitionAudit(std::span<const ReportFibre> fibres);

}  // namespace sift
