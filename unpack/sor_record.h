// The values of every SOR block that traceunpack writes.
//
// A default-constructed record holds the fixed values of the blocks; the
// fields that come from the OC3 header are filled by transferHeader().
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/sor_format.h"

namespace unpack {

// The free-text value of every text field written.
inline constexpr std::string_view blankText = " ";

// The blocks in file order; index into SorRecord::blockSizes.
enum class SorBlock { map, genParams, supParams, fxdParams, keyEvents, dataPts, ocParams, cksum };
inline constexpr std::size_t sorBlockCount = 8;

struct GenParams {
  std::string_view languageCode = "EN";              // LC
  std::string_view cableId = blankText;              // CID
  std::string_view fibreId = blankText;              // FID
  std::uint16_t fibreType = 652;                     // FT
  std::uint16_t nominalWavelength = 0;               // NW, nm
  std::string_view originatingLocation = blankText;  // OL
  std::string_view terminatingLocation = blankText;  // TL
  std::string_view cableCode = blankText;            // CCD
  std::string_view currentDataFlag = "BC";           // CDF
  std::int32_t userOffset = 0;                       // UO
  std::int32_t userOffsetDistance = 0;               // UOD
  std::string_view operatorName = blankText;         // OP
  std::string_view comment = blankText;              // CMP
};

struct SupParams {
  std::string_view supplierName = blankText;         // SN
  std::string_view mainframeId = blankText;          // MFID
  std::string_view mainframeSerial = blankText;      // OTDR
  std::string_view opticalModuleId = blankText;      // OMID
  std::string_view opticalModuleSerial = blankText;  // OMSN
  std::string_view softwareRevision = blankText;     // SR
  std::string_view other = blankText;                // OT
};

struct FxdParams {
  std::uint32_t dateTime = 0;
  std::string_view units = "km";       // replaced by the OC3 unit code
  std::uint16_t actualWavelength = 0;  // 0.1 nm
  std::int32_t acquisitionOffset = 0;
  std::int32_t acquisitionOffsetDistance = 0;
  std::uint16_t pulseWidthCount = 1;
  std::uint16_t pulseWidth = 0;  // ns
  std::int32_t dataSpacing = 0;  // 0.00001 ns per point
  std::uint32_t dataPoints = formats::oc3SampleCount;
  std::int32_t groupIndex = 0;   // ior x 100000
  std::int16_t backscatter = 0;  // -0.1 dB
  std::uint32_t averages = 0;
  std::uint16_t averagingTime = 0;
  std::int32_t acquisitionRange = 0;  // 100 ps
  std::int32_t acquisitionRangeDistance = 0;
  std::int32_t frontPanelOffset = 0;
  std::uint16_t noiseFloorLevel = 65535;
  std::int16_t noiseFloorScale = 1000;
  std::uint16_t powerOffset = 0;
  std::uint16_t lossThreshold = 0;         // 0.001 dB
  std::uint16_t reflectanceThreshold = 0;  // -0.001 dB
  std::uint16_t endThreshold = 0;          // 0.001 dB
  std::string_view traceType = "ST";
  std::array<std::int32_t, 4> window{};
};

// One placeholder key event and the closing summary, all zero.
struct KeyEvents {
  std::uint16_t eventCount = 1;
  std::uint16_t eventNumber = 1;
  std::uint32_t propagationTime = 0;
  std::int16_t attenuation = 0;
  std::int16_t eventLoss = 0;
  std::int32_t reflectance = 0;
  std::string_view eventCode = "0S9999";
  std::string_view lossTechnique = "2P";
  std::array<std::int32_t, 5> markers{};
  std::string_view comment = blankText;
  std::int32_t endToEndLoss = 0;
  std::array<std::int32_t, 2> endToEndMarkers{};
  std::uint16_t opticalReturnLoss = 0;
  std::array<std::int32_t, 2> returnLossMarkers{};
};

struct DataPts {
  std::uint32_t totalPoints = formats::oc3SampleCount;
  std::uint16_t scaleFactorCount = 1;
  std::uint32_t pointsForScaleFactor = formats::oc3SampleCount;
  std::uint16_t scaleFactor = 1000;
  // Always oc3SampleCount points, whatever the counts above say, so that the
  // block keeps the size given in the Map.
  std::vector<std::uint16_t> points = std::vector<std::uint16_t>(formats::oc3SampleCount, 0);
};

struct SorRecord {
  GenParams gen;
  SupParams sup;
  FxdParams fxd;
  KeyEvents keyEvents;
  DataPts dataPts;
  std::array<std::int32_t, sorBlockCount> blockSizes{};  // filled by computeBlockSizes()
  std::int64_t psinLength = 0;                           // L, the embedded OC3 file's length
};

}  // namespace unpack
