// The FxdParams and DataPts values that tracepack reads, reports and converts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "formats/bytes/byte_reader.h"
#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_format.h"

namespace pack {

// One member per value read; the names are the labels of the report.
struct SorFields {
  std::string units;   // the 2 unit characters, ending early at a NUL
  std::string units1;  // the same characters
  std::int16_t wavelength1 = 0;
  std::int32_t acquisitionOffset = 0;
  std::int32_t acquisitionDistance = 0;
  std::int16_t totalNumPulsewidths = 0;
  std::int16_t pulsewidth1 = 0;
  std::int32_t resolution = 0;  // data spacing of the first pulse width, as stored
  std::int32_t dataPoints = 0;
  float IOR1 = 0.0F;
  float bscatter = 0.0F;
  std::int32_t averages = 0;
  std::uint16_t avgtime = 0;
  std::int32_t range1 = 0;
  std::int32_t rangeDistance = 0;
  std::int32_t fpo = 0;
  std::uint16_t noiseFloor = 0;
  std::int16_t noiseFloorScale = 0;
  std::uint16_t powerOffset = 0;
  float splicethresh = 0.0F;
  float refthresh = 0.0F;
  float endthresh = 0.0F;
  std::string traceType;                 // shown, not used
  std::array<std::int32_t, 4> window{};  // shown, not used
  std::int32_t dataBlockLocation = 0;
  std::int32_t numPts = 0;
  std::vector<std::uint16_t> rawSamples;
  std::uint16_t minRaw = std::numeric_limits<std::uint16_t>::max();
};

// Where the two blocks start and how they are read.
struct FieldsSource {
  int supplierCode = 0;
  bool oldLayout = false;  // the 1995 FxdParams / DataPts layout
  std::int32_t fxdparams_pointer = 0;
  std::int32_t datapts_pointer = 0;
};

// The values read and where reading stopped.
struct FieldsRead {
  SorFields fields;
  bool oldLayout = false;
  // The first FxdParams field outside the file (formats::fxdFieldCount: none).
  std::size_t fxdStoppedAt = formats::fxdFieldCount;
  bool countRead = false;  // the DataPts point count was read
  // none, fxdParams, or a DataPts failure (tooManyPoints included).
  formats::SorFailure failure;
};

// Reads FxdParams and DataPts, up to the first field that lies past the end
// of the file or the first point count refused.
[[nodiscard]] FieldsRead readSorFields(const formats::ByteReader& file, const FieldsSource& source);

// One labelled line per value read, in file order: the lines of the fields
// before the point where reading stopped, the numPts line included when the
// count was read.
[[nodiscard]] std::string reportSorFields(const FieldsRead& read);

}  // namespace pack
