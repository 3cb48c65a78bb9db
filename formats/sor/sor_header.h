// The descriptive header of a SOR file: who measured which fibre where and
// when (GenParams, SupParams, the FxdParams date and distance unit), and the
// verdict on its stored checksum. None of it feeds an analysis; it is read
// for the opt-in outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace formats {

struct GeneralParams {
  std::string language;      // two characters
  std::string cableId;
  std::string fibreId;
  std::optional<std::uint16_t> fibreType;  // revision 2.00 only (e.g. 652)
  std::uint16_t nominalWavelengthNm = 0;
  std::string originatingLocation;
  std::string terminatingLocation;
  std::string cableCode;
  std::string buildCondition;  // two characters: BC as built, CC as current, RC as repaired, OT other
  std::int32_t userOffset = 0;  // 100 ps
  std::optional<std::int32_t> userOffsetDistance;  // revision 2.00 only
  std::string operatorName;
  std::string comment;
};

struct SupplierParams {
  std::string supplier;
  std::string mainframe;
  std::string mainframeSerial;
  std::string module;
  std::string moduleSerial;
  std::string software;
  std::string other;
};

// The checksum schemes real files use: CRC-16 with polynomial 0x1021, most
// significant bit first, over the file's bytes from offset 0.
enum class ChecksumScheme {
  ccittBeforeBlock,  // initial 0xFFFF, up to the Cksum block
  ccittBeforeValue,  // initial 0xFFFF, up to the stored value (block id included)
  zeroBeforeValue,   // initial 0, up to the stored value
  invertedBeforeValue,  // initial 0xFFFF, final inversion, up to the stored value
};

[[nodiscard]] std::string_view schemeName(ChecksumScheme scheme);

enum class ChecksumVerdict {
  absent,     // no Cksum block, or its value lies outside the file
  notStored,  // the stored value is 0: the writer left it empty
  match,      // one of the known schemes gives the stored value
  mismatch,   // none does: the bytes changed, or the writer used another scheme
};

[[nodiscard]] std::string_view verdictName(ChecksumVerdict verdict);

struct ChecksumCheck {
  ChecksumVerdict verdict = ChecksumVerdict::absent;
  std::optional<std::uint16_t> stored;
  // The matching scheme's value; on a mismatch the first scheme's.
  std::optional<std::uint16_t> computed;
  std::optional<ChecksumScheme> scheme;  // the matching scheme
};

struct SorHeader {
  std::optional<GeneralParams> general;    // when GenParams is listed and read whole
  std::optional<SupplierParams> supplier;  // when SupParams is listed and read whole
  std::optional<std::uint32_t> acquiredUnixTime;  // FxdParams date; none when 0 or unread
  std::string distanceUnit;                       // FxdParams unit text as stored ("mt", "km", ...)
  ChecksumCheck checksum;
};

struct SorFile;

// Reads what the file holds of the header; a block that is missing or cut
// short leaves its part empty.
[[nodiscard]] SorHeader readSorHeader(const SorFile& file);
[[nodiscard]] SorHeader readSorHeader(std::span<const std::uint8_t> file);

// Seconds since 1970-01-01 UTC as "YYYY-MM-DDTHH:MM:SSZ".
[[nodiscard]] std::string isoUtc(std::uint32_t unixTime);

// A stored distance unit text as a unit symbol: "mt" m, "km" km, "ft" ft,
// "kf" kft, "mi" mi; any other text counts as metres, as the analysis takes it.
[[nodiscard]] std::string_view unitSymbol(std::string_view stored);

// Metres in one unit of the symbol unitSymbol gives.
[[nodiscard]] double metresPerUnit(std::string_view symbol);

}  // namespace formats
