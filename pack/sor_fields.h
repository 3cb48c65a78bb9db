// The FxdParams and DataPts values that tracepack reads, reports and converts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/byte_reader.h"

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
  std::int32_t dataBlockLocation = 0;
  std::int32_t numPts = 0;
  std::vector<std::uint16_t> rawSamples;
  std::uint16_t minRaw = 65535;
};

enum class FieldsFailure {
  none,
  fxdParamsTruncated,  // the file ends inside the FxdParams fields
  dataPtsTruncated,    // the file ends inside the point count or the points
  tooManyPoints,       // numPts above formats::maxDataPoints
  negativePoints,      // numPts below 0
};

struct FieldsReport {
  SorFields fields;
  FieldsFailure failure = FieldsFailure::none;
};

// Where the two blocks start and how they are read.
struct FieldsSource {
  int supplierCode = 0;
  bool oldLayout = false;  // the 1995 FxdParams / DataPts layout
  std::int32_t fxdparams_pointer = 0;
  std::int32_t datapts_pointer = 0;
};

// Reads FxdParams and DataPts and appends one labelled line per value to
// `out`. Stops at the first field that lies past the end of the file, and
// after the "numPts " line when the count is refused; the lines before stay.
[[nodiscard]] FieldsReport reportSorFields(const formats::ByteReader& file,
                                           const FieldsSource& source, std::string& out);

}  // namespace pack
