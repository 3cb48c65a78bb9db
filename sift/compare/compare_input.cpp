// What the comparison reads of a file besides its analysis.
#include <cmath>

#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_file.h"
#include "formats/sor/sor_header.h"
#include "formats/sor/units.h"
#include "sift/compare/compare.h"

namespace sift::compare {

namespace {

constexpr double roundTrip = 2.0;
constexpr double defaultIndexOfRefraction = 1.5;
// The group index is stored in units of 1/100000, so 146800 reads as an index of 1.468.
constexpr double groupIndexUnit = 100000.0;
constexpr double nsPer100ps = 0.1;

// A time in 100 ps as the length of fibre light covers there and back.
double fibreMetres(std::int32_t time100ps, std::int32_t groupIndex) {
  // A group index of zero or less falls back to 1.5.
  const double ior = groupIndex > 0 ? groupIndex / groupIndexUnit : defaultIndexOfRefraction;
  // Hundreds of picoseconds times 0.1 give nanoseconds; light's speed in the fibre turns that into
  // path length, halved because the time covers the path out and back.
  return time100ps * nsPer100ps * formats::metresPerNs / ior / roundTrip;
}

}  // namespace

Acquisition acquisitionOf(std::span<const std::uint8_t> sor) {
  Acquisition a;
  const formats::SorFile file = formats::parseSor(sor);
  const formats::SorHeader header = formats::readSorHeader(file);
  if (header.general) a.nominalWavelengthNm = header.general->nominalWavelengthNm;
  // The wavelength is taken even from a file whose map failed; averages, range and offset only
  // from one without a failure.
  if (file.map.failure.kind != formats::SorFailureKind::none) return a;
  const auto layout = file.map.version200 ? formats::SorLayout::v200 : formats::SorLayout::v1995;
  const formats::FxdRead fxd = formats::readFxdParams(file.reader(), file.map.fxdParamsOffset, layout);
  const formats::FxdParams& p = fxd.params;
  // Each field is set only when the read reached it, so a short block leaves the later ones empty.
  if (fxd.reached(formats::FxdField::acquisitionOffset))
    a.offsetM = fibreMetres(p.acquisitionOffset, p.groupIndex);
  if (fxd.reached(formats::FxdField::averages)) a.averages = p.averages;
  if (fxd.reached(formats::FxdField::acquisitionRange))
    a.rangeM = fibreMetres(p.acquisitionRange, p.groupIndex);
  return a;
}

TraceSide sideOf(const AnalysisResult& result, const Acquisition& acquisition) {
  TraceSide side;
  side.levels = result.levels;
  side.events = result.events;
  side.endToEndLossDb = result.link.endToEndLossDb;
  side.acquisition = acquisition;
  // Without trace info the spacing stays 0, and the comparison refuses such a side.
  if (result.trace) {
    const TraceInfo& t = *result.trace;
    side.spacingM = static_cast<double>(t.resolution);
    side.ior = t.ior > 0.0F ? static_cast<double>(t.ior) : defaultIndexOfRefraction;
    side.pulseWidthNs = t.pulsewidth;
    // The pulse's one-way fibre length, with the same index fallback as the distances.
    side.pulseM = side.pulseWidthNs * formats::metresPerNs / side.ior / roundTrip;
    side.wavelengthNm = wavelengthNm(t);
  }
  return side;
}

}  // namespace sift::compare
