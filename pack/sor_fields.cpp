/*
 * Reads the FxdParams and DataPts blocks of a SOR file into SorFields and builds the labelled
 * report of them. readSorFields reads FxdParams in the 1995 or 2.00 layout, chosen by the
 * supplier's oldLayout flag. It copies the values with takeFxdParams even when reading stopped
 * early, and keeps the index where it stopped. DataPts is read only after a complete FxdParams,
 * and its samples go into rawSamples together with their smallest value. reportSorFields walks a
 * fixed table of lines in file order and stops at the first field that was not read, so the report
 * shows exactly the part of the block that was read.
 */
#include "pack/sor_fields.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <span>
#include <string_view>

#include "formats/bytes/numeric.h"
#include "formats/bytes/text.h"
#include "formats/sor/units.h"
#include "pack/supplier.h"

namespace pack {

namespace {

using formats::FxdField;
using formats::line;

// NetTest files store the wavelength in tenths of a nanometre.
constexpr std::int16_t netTestWavelengthDivisor = 10;

// The division is done in double and only the quotient is narrowed to float.
float scaled(std::int32_t stored, double scale) {
  return static_cast<float>(static_cast<double>(stored) / scale);
}

// The values the report and the conversion use, from the stored fields.
void takeFxdParams(const formats::FxdParams& p, const FieldsSource& source, SorFields& f) {
  f.units = p.units;
  f.units1 = p.units;
  // The wavelength is narrowed to 16 bits before the NetTest division, so a stored 15500 becomes
  // 1550.
  f.wavelength1 = static_cast<std::int16_t>(p.actualWavelength);
  if (source.supplierCode == netTestSupplier) {
    f.wavelength1 = static_cast<std::int16_t>(f.wavelength1 / netTestWavelengthDivisor);
  }
  f.acquisitionOffset = p.acquisitionOffset;
  f.acquisitionDistance = p.acquisitionOffsetDistance;
  f.totalNumPulsewidths = static_cast<std::int16_t>(p.pulseWidthCount);
  f.pulsewidth1 = static_cast<std::int16_t>(p.pulseWidth);
  f.resolution = p.dataSpacing;
  f.dataPoints = static_cast<std::int32_t>(p.dataPoints);
  f.IOR1 = formats::indexOfRefraction(p.groupIndex);
  f.bscatter = scaled(p.backscatter, formats::deciDbScale);
  f.averages = static_cast<std::int32_t>(p.averages);
  f.avgtime = p.averagingTime;
  f.range1 = p.acquisitionRange;
  f.rangeDistance = p.acquisitionRangeDistance;
  f.fpo = p.frontPanelOffset;
  // The 1995 noise floor in whole dB: the low 16 bits of the truncated
  // quotient. The revision 2.00 code is read but not used: noiseFloor stays
  // 0, so the OC3 writer keeps its default dB level.
  if (source.oldLayout) {
    const float db = scaled(p.noiseFloorLevel, formats::milliDbScale);
    f.noiseFloor = formats::truncToLow16(formats::widen(db));
  }
  f.noiseFloorScale = p.noiseFloorScale;
  f.powerOffset = p.powerOffset;
  f.splicethresh = scaled(p.lossThreshold, formats::milliDbScale);
  // The stored threshold is widened to 32 bits before it is negated, so the negation happens in
  // 32-bit arithmetic.
  f.refthresh = scaled(-static_cast<std::int32_t>(p.reflectanceThreshold), formats::milliDbScale);
  f.endthresh = scaled(p.endThreshold, formats::milliDbScale);
  f.traceType = p.traceType;
  f.window = p.window;
}

// The raw samples, read straight into their array, and the top among them.
void takeSamples(std::span<const std::uint8_t> samples, SorFields& f) {
  // Two bytes per sample; an odd last byte is dropped (7 bytes give 3 samples).
  f.rawSamples.resize(samples.size() / 2);
  // The top of the trace is its smallest sample. minRaw starts at the 16-bit maximum, so any
  // sample lowers it; with no samples it stays at that maximum.
  std::uint16_t top = f.minRaw;
  for (std::size_t i = 0; i < f.rawSamples.size(); ++i) {
    f.rawSamples[i] = formats::sampleAt(samples, i);
    top = std::min(top, f.rawSamples[i]);
  }
  f.minRaw = top;
}

// Floats go through formatNumber. Integers of any width, the 16-bit fields included, take the
// constrained overload below and use to_string.
std::string number(float v) {
  return formats::formatNumber(formats::widen(v));
}
template <std::integral T>
std::string number(T v) {
  return std::to_string(v);
}

// One report line: the field it shows, its label and its value.
struct ReportLine {
  FxdField field;
  std::string_view label;
  // A plain function pointer, which is why the table's lambdas capture nothing.
  std::string (*value)(const SorFields&);
  // Printed only in the layout that stores the field; the other lines print
  // their default where the 1995 layout has no such field.
  bool onlyWhenStored = false;
};

// Built once. The order must follow the field order of FxdParams, because reportSorFields stops at
// the first entry whose field index is at or past the stop point; an entry out of order would cut
// the report in the wrong place. Both units lines name the same field.
std::span<const ReportLine> reportLines() {
  static const auto lines = std::to_array<ReportLine>({
      {FxdField::units, "units ", [](const SorFields& f) { return f.units; }},
      {FxdField::units, "units1 ", [](const SorFields& f) { return f.units1; }},
      {FxdField::actualWavelength, "wavelength1 ",
       [](const SorFields& f) { return number(f.wavelength1); }},
      {FxdField::acquisitionOffset, "acquisitionOffset ",
       [](const SorFields& f) { return number(f.acquisitionOffset); }},
      {FxdField::acquisitionOffsetDistance, "acquisitionDistance ",
       [](const SorFields& f) { return number(f.acquisitionDistance); }},
      {FxdField::pulseWidthCount, "totalNumPulsewidths ",
       [](const SorFields& f) { return number(f.totalNumPulsewidths); }},
      {FxdField::pulseWidth, "pulsewidth1 ",
       [](const SorFields& f) { return number(f.pulsewidth1); }},
      {FxdField::dataSpacing, "resolution ",
       [](const SorFields& f) { return number(f.resolution); }},
      {FxdField::dataPoints, "dataPoints ",
       [](const SorFields& f) { return number(f.dataPoints); }},
      {FxdField::groupIndex, "IOR1 IS ", [](const SorFields& f) { return number(f.IOR1); }},
      {FxdField::backscatter, "bscatter is ",
       [](const SorFields& f) { return number(f.bscatter); }},
      {FxdField::averages, "averages ", [](const SorFields& f) { return number(f.averages); }},
      {FxdField::averagingTime, "avgtime ", [](const SorFields& f) { return number(f.avgtime); }},
      {FxdField::acquisitionRange, "range1 ", [](const SorFields& f) { return number(f.range1); }},
      {FxdField::acquisitionRangeDistance, "rangeDistance ",
       [](const SorFields& f) { return number(f.rangeDistance); }},
      {FxdField::frontPanelOffset, "fpo ", [](const SorFields& f) { return number(f.fpo); }},
      {FxdField::noiseFloorLevel, "noiseFloor ",
       [](const SorFields& f) { return number(f.noiseFloor); }},
      {FxdField::noiseFloorScale, "noiseFloorScale ",
       [](const SorFields& f) { return number(f.noiseFloorScale); }},
      {FxdField::powerOffset, "powerOffset ",
       [](const SorFields& f) { return number(f.powerOffset); }},
      {FxdField::lossThreshold, "splicethresh ",
       [](const SorFields& f) { return number(f.splicethresh); }},
      {FxdField::reflectanceThreshold, "refthresh ",
       [](const SorFields& f) { return number(f.refthresh); }},
      {FxdField::endThreshold, "endthresh ",
       [](const SorFields& f) { return number(f.endthresh); }},
      {FxdField::traceType, "", [](const SorFields& f) { return f.traceType; }, true},
      {FxdField::window1, "", [](const SorFields& f) { return number(f.window[0]); }, true},
      {FxdField::window2, "", [](const SorFields& f) { return number(f.window[1]); }, true},
      {FxdField::window3, "", [](const SorFields& f) { return number(f.window[2]); }, true},
      {FxdField::window4, "", [](const SorFields& f) { return number(f.window[3]); }, true},
  });
  return lines;
}

}  // namespace

FieldsRead readSorFields(const formats::ByteReader& file, const FieldsSource& source) {
  FieldsRead read;
  read.oldLayout = source.oldLayout;
  // The same layout choice is repeated in reportSorFields, so the report and the read agree on
  // which fields are stored.
  const auto layout = source.oldLayout ? formats::SorLayout::v1995 : formats::SorLayout::v200;
  const formats::FxdRead fxd = formats::readFxdParams(file, source.fxdparams_pointer, layout);
  // Copied before the completeness check, so a partial read can still report the fields before the
  // stop.
  takeFxdParams(fxd.params, source, read.fields);
  read.fxdStoppedAt = fxd.stoppedAt;
  if (!fxd.complete()) {
    // DataPts is not read in this case: countRead stays false and dataBlockLocation keeps 0.
    read.failure = {formats::SorFailureKind::fxdParams};
    return read;
  }

  read.fields.dataBlockLocation = source.datapts_pointer;
  const formats::DataPtsRead points = formats::readDataPts(file, source.datapts_pointer, layout);
  read.failure = points.failure;
  // Only a refused point count leaves countRead false, so a tooManyPoints failure still gets its
  // numPts line.
  read.countRead = points.failure.kind != formats::SorFailureKind::dataPtsCount;
  read.fields.numPts = points.count;
  // After any DataPts failure rawSamples stays empty and minRaw keeps its maximum.
  if (!points.failure) takeSamples(points.samples, read.fields);
  return read;
}

std::string reportSorFields(const FieldsRead& read) {
  const auto layout = read.oldLayout ? formats::SorLayout::v1995 : formats::SorLayout::v200;
  const SorFields& f = read.fields;
  std::string out;
  for (const ReportLine& entry : reportLines()) {
    const auto index = formats::indexOf(entry.field);
    // Returning here also drops the dataBlockLocation and numPts lines, which appear only when
    // every FxdParams field was read.
    if (index >= read.fxdStoppedAt) return out;
    // A field is treated as stored when the layout table gives it a kind other than absent in the
    // chosen layout; entries that are not onlyWhenStored print their default when it is absent.
    const bool stored = formats::fxdLayout[index].in(layout).kind != formats::FieldKind::absent;
    if (stored || !entry.onlyWhenStored) line(out, std::string(entry.label) + entry.value(f));
  }
  line(out, "dataBlockLocation " + number(f.dataBlockLocation));
  if (read.countRead) line(out, "numPts " + number(f.numPts));
  return out;
}

}  // namespace pack
