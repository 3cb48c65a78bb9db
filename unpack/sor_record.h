// The values of every SOR block that traceunpack writes.
//
// A default-constructed record holds the fixed values of the blocks; the
// fields that come from the OC3 header are filled by transferHeader().
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_format.h"

namespace unpack {

// The free-text value of every text field written.
inline constexpr std::string_view blankText = " ";

// The blocks in file order; index into SorFile::blockSizes.
enum class SorBlock { map, genParams, supParams, fxdParams, keyEvents, dataPts, ocParams, cksum };
inline constexpr std::size_t sorBlockCount = 8;

// The fibre type written: 652, single-mode fibre.
inline constexpr std::uint16_t singleModeFibre = 652;
// Landmark markers kept by each key event.
inline constexpr std::size_t keyEventMarkerCount = 5;

struct GenParams {
  std::string_view languageCode = "EN";
  std::string_view cableId = blankText;
  std::string_view fibreId = blankText;
  std::uint16_t fibreType = singleModeFibre;
  std::uint16_t nominalWavelength = 0;  // nm
  std::string_view originatingLocation = blankText;
  std::string_view terminatingLocation = blankText;
  std::string_view cableCode = blankText;
  std::string_view currentDataFlag = "BC";
  std::int32_t userOffset = 0;
  std::int32_t userOffsetDistance = 0;
  std::string_view operatorName = blankText;
  std::string_view comment = blankText;
};

// A fixed character field (no NUL) or a NUL-terminated one.
struct FixedText {
  std::string_view text;
};
struct Text {
  std::string_view text;
};

// Calls visit(label, field) for the GenParams fields in file order; field is
// a FixedText, a Text or an integer. The label names the field in the
// writer's progress lines.
template <class Visit>
void forEachField(const GenParams& g, Visit&& visit) {
  visit("LC 2", FixedText{g.languageCode});
  visit("CID 2", Text{g.cableId});
  visit("FID 2", Text{g.fibreId});
  visit("FT 2", g.fibreType);
  visit("NW 2", g.nominalWavelength);
  visit("OL 2", Text{g.originatingLocation});
  visit("TL 2", Text{g.terminatingLocation});
  visit("CCD 2", Text{g.cableCode});
  visit("CDF 2", FixedText{g.currentDataFlag});
  visit("UO 4", g.userOffset);
  visit("UOD 4", g.userOffsetDistance);
  visit("OP 2", Text{g.operatorName});
  visit("CMP 2", Text{g.comment});
}

// Seven NUL-terminated texts.
struct SupParams {
  std::string_view supplierName = blankText;
  std::string_view mainframeId = blankText;
  std::string_view mainframeSerial = blankText;
  std::string_view opticalModuleId = blankText;
  std::string_view opticalModuleSerial = blankText;
  std::string_view softwareRevision = blankText;
  std::string_view other = blankText;
};

template <class Visit>
void forEachField(const SupParams& s, Visit&& visit) {
  visit("SN 2", Text{s.supplierName});
  visit("MFID 2", Text{s.mainframeId});
  visit("OTDR 2", Text{s.mainframeSerial});
  visit("OMID 2", Text{s.opticalModuleId});
  visit("OMSN 2", Text{s.opticalModuleSerial});
  visit("SR 2", Text{s.softwareRevision});
  visit("OT 2", Text{s.other});
}

// The FxdParams values written before the OC3 header fills its part.
[[nodiscard]] formats::FxdParams writtenFxdParams();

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
  std::array<std::int32_t, keyEventMarkerCount> markers{};
  std::string_view comment = blankText;
  std::int32_t endToEndLoss = 0;
  std::array<std::int32_t, 2> endToEndMarkers{};
  std::uint16_t opticalReturnLoss = 0;
  std::array<std::int32_t, 2> returnLossMarkers{};
};

struct DataPts {
  formats::DataPtsHeader header{formats::oc3SampleCount, 1, formats::oc3SampleCount,
                                formats::unitScaleFactor};
  // Always oc3SampleCount points, whatever the counts above say, so that the
  // block keeps the size given in the Map.
  std::vector<std::uint16_t> points = std::vector<std::uint16_t>(formats::oc3SampleCount, 0);
};

struct SorRecord {
  GenParams gen;
  SupParams sup;
  formats::FxdParams fxd = writtenFxdParams();
  KeyEvents keyEvents;
  DataPts dataPts;
};

}  // namespace unpack
