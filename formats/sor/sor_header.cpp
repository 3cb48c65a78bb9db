/*
 * Reads the descriptive parts of a parsed SorFile: GenParams, SupParams, the FxdParams date and
 * unit, and the Cksum verdict. Each block is found by its first Map entry and read through its
 * clipped view, so field reads end at the block or file end. A block that opens with its own id is
 * read with the revision 2.00 layout and extra fields; otherwise the older layout is used. The
 * checksum is tested against four CRC-16 schemes in a fixed order. Helpers turn Unix seconds into
 * ISO text and stored unit texts into symbols and metre factors.
 */
#include "formats/sor/sor_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "formats/bytes/byte_cursor.h"
#include "formats/bytes/byte_reader.h"
#include "formats/bytes/crc16.h"
#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_file.h"
#include "formats/sor/sor_format.h"

namespace formats {

namespace {

// Two-character fields of GenParams: language code and build condition.
constexpr std::int64_t twoCharacters = 2;
constexpr std::uint16_t invertAll = 0xFFFF;

// A cursor past the block id when the block opens with it (revision 2.00).
bool skipBlockId(ByteCursor& c, const ByteReader& block, std::string_view id) {
  // The id and its NUL must both match; otherwise the cursor stays at 0 and the block is read in
  // the older layout.
  const auto text = block.cstring(0, static_cast<std::int64_t>(id.size()) + 1);
  if (!text || *text != id) return false;
  c.skip(static_cast<std::int64_t>(id.size()) + 1);
  return true;
}

// Each text ends at a NUL, which may lie anywhere up to the block end, so the window is the rest
// of the block.
std::string text(ByteCursor& c, const ByteReader& block) { return c.cstring(block.size() - c.tell()); }

std::string chars(ByteCursor& c) {
  const auto bytes = c.bytes(twoCharacters);
  std::string s(bytes.begin(), bytes.end());
  // Two-character fields are cut at their first NUL, so "m\0" becomes "m".
  s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
  return s;
}

std::optional<GeneralParams> readGeneral(const ByteReader& block) {
  ByteCursor c(block, 0);
  const bool v200 = skipBlockId(c, block, genParamsBlockId);
  GeneralParams g;
  g.language = chars(c);
  g.cableId = text(c, block);
  g.fibreId = text(c, block);
  // Revision 2.00 adds this field; reading it only then keeps the later fields aligned for older
  // blocks.
  if (v200) g.fibreType = c.u16le();
  g.nominalWavelengthNm = c.u16le();
  g.originatingLocation = text(c, block);
  g.terminatingLocation = text(c, block);
  g.cableCode = text(c, block);
  g.buildCondition = chars(c);
  g.userOffset = c.i32le();
  if (v200) g.userOffsetDistance = c.i32le();
  g.operatorName = text(c, block);
  g.comment = text(c, block);
  // A failed read anywhere drops the whole record, so a cut block gives nullopt rather than
  // partial fields.
  if (!c.ok()) return std::nullopt;
  return g;
}

std::optional<SupplierParams> readSupplier(const ByteReader& block) {
  ByteCursor c(block, 0);
  (void)skipBlockId(c, block, supParamsBlockId);
  SupplierParams s;
  for (std::string* field : {&s.supplier, &s.mainframe, &s.mainframeSerial, &s.module,
                             &s.moduleSerial, &s.software, &s.other}) {
    *field = text(c, block);
  }
  if (!c.ok()) return std::nullopt;
  return s;
}

void readFixed(const ByteReader& block, SorHeader& header) {
  ByteCursor c(block, 0);
  (void)skipBlockId(c, block, fxdParamsBlockId);
  // A date of 0 leaves acquiredUnixTime unset. The skip moves the cursor past the date, so a block
  // too short for it also leaves distanceUnit empty.
  const auto date = block.u32le(c.tell());
  if (date && *date != 0) header.acquiredUnixTime = *date;
  c.skip(sizeof(std::uint32_t));
  if (c.ok()) header.distanceUnit = chars(c);
}

std::uint16_t schemeValue(ChecksumScheme scheme, std::span<const std::uint8_t> file,
                          std::int64_t blockStart, std::int64_t valueAt) {
  // Both offsets lie inside the file here, because checkChecksum calls this only after the u16 at
  // valueAt was read, and blockStart is not beyond valueAt.
  const auto upTo = [&](std::int64_t end) { return file.first(static_cast<std::size_t>(end)); };
  switch (scheme) {
    case ChecksumScheme::ccittBeforeBlock:
      return crc16(upTo(blockStart));
    case ChecksumScheme::ccittBeforeValue:
      return crc16(upTo(valueAt));
    case ChecksumScheme::zeroBeforeValue:
      return crc16(upTo(valueAt), 0);
    case ChecksumScheme::invertedBeforeValue:
      // The final inversion flips all 16 bits, e.g. 0x1234 becomes 0xEDCB.
      return static_cast<std::uint16_t>(crc16(upTo(valueAt)) ^ invertAll);
  }
  return 0;
}

ChecksumCheck checkChecksum(const SorFile& sor, const SorBlock& block) {
  ChecksumCheck check;
  const ByteReader file = sor.reader();
  const ByteReader bytes = sor.blockBytes(block);
  ByteCursor at(bytes, 0);
  (void)skipBlockId(at, bytes, cksumBlockId);
  // The stored value follows "Cksum" and its NUL (6 bytes) in revision 2.00, or sits at the block
  // start otherwise.
  const std::int64_t valueAt = block.start + at.tell();
  const auto stored = file.u16le(valueAt);
  // When the value cannot be read, the verdict stays absent.
  if (!at.ok() || !stored) return check;
  check.stored = *stored;
  // A stored 0 means the writer left it empty, so no scheme is tried.
  if (*stored == 0) {
    check.verdict = ChecksumVerdict::notStored;
    return check;
  }
  constexpr std::array schemes = {ChecksumScheme::ccittBeforeBlock, ChecksumScheme::ccittBeforeValue,
                                  ChecksumScheme::zeroBeforeValue,
                                  ChecksumScheme::invertedBeforeValue};
  check.verdict = ChecksumVerdict::mismatch;
  for (const ChecksumScheme scheme : schemes) {
    const std::uint16_t value = schemeValue(scheme, file.bytes(), block.start, valueAt);
    // The first scheme's value is kept so that a mismatch reports it; a match overwrites it.
    if (!check.computed) check.computed = value;
    if (value == *stored) {
      check.verdict = ChecksumVerdict::match;
      check.computed = value;
      check.scheme = scheme;
      break;
    }
  }
  return check;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Shifting the epoch to 0000-03-01 puts the leap day at the end of each year. Day 0 gives era 4,
// doe 135080, yoe 369, doy 306 and mp 10, which yield day 1, month 1 and year 369 + 1600 + 1 =
// 1970.
CivilDate civilFromDays(std::int64_t days) {
  constexpr std::int64_t epochShift = 719468;  // days from 0000-03-01 to 1970-01-01
  constexpr std::int64_t daysPerEra = 146097;  // 400 years
  constexpr std::int64_t yearsPerEra = 400;
  constexpr std::int64_t fourYears = 1460;
  constexpr std::int64_t century = 36524;
  constexpr std::int64_t daysPerYear = 365;
  constexpr std::int64_t monthDays = 153;  // March to July: a five-month cycle
  constexpr std::int64_t fiveMonths = 5;
  constexpr std::int64_t marchBased = 2;
  constexpr std::int64_t januaryShift = 10;
  days += epochShift;
  const std::int64_t era = days / daysPerEra;
  const std::int64_t doe = days - era * daysPerEra;
  const std::int64_t yoe = (doe - doe / fourYears + doe / century - doe / (daysPerEra - 1)) / daysPerYear;
  const std::int64_t doy = doe - (daysPerYear * yoe + yoe / 4 - yoe / (yearsPerEra / 4));
  const std::int64_t mp = (fiveMonths * doy + marchBased) / monthDays;
  const auto day = static_cast<unsigned>(doy - (monthDays * mp + marchBased) / fiveMonths + 1);
  const auto month = static_cast<unsigned>(mp < januaryShift ? mp + 3 : mp - januaryShift + 1);
  const std::int64_t year = yoe + era * yearsPerEra + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string_view schemeName(ChecksumScheme scheme) {
  switch (scheme) {
    case ChecksumScheme::ccittBeforeBlock:
      return "crc16-ffff-before-block";
    case ChecksumScheme::ccittBeforeValue:
      return "crc16-ffff-before-value";
    case ChecksumScheme::zeroBeforeValue:
      return "crc16-0000-before-value";
    case ChecksumScheme::invertedBeforeValue:
      return "crc16-ffff-inverted-before-value";
  }
  return "";
}

std::string_view verdictName(ChecksumVerdict verdict) {
  switch (verdict) {
    case ChecksumVerdict::absent:
      return "absent";
    case ChecksumVerdict::notStored:
      return "not_stored";
    case ChecksumVerdict::match:
      return "match";
    case ChecksumVerdict::mismatch:
      return "mismatch";
  }
  return "";
}

SorHeader readSorHeader(const SorFile& file) {
  SorHeader header;
  // Blocks missing from the Map leave their parts at their defaults.
  if (const SorBlock* gen = file.block(genParamsBlockId))
    header.general = readGeneral(file.blockBytes(*gen));
  if (const SorBlock* sup = file.block(supParamsBlockId))
    header.supplier = readSupplier(file.blockBytes(*sup));
  if (const SorBlock* fxd = file.block(fxdParamsBlockId)) readFixed(file.blockBytes(*fxd), header);
  if (const SorBlock* ck = file.block(cksumBlockId)) header.checksum = checkChecksum(file, *ck);
  return header;
}

// The SorFile exists only for this call; SorHeader keeps only its own strings and numbers, not
// views into it.
SorHeader readSorHeader(std::span<const std::uint8_t> bytes) { return readSorHeader(parseSor(bytes)); }

std::string isoUtc(std::uint32_t unixTime) {
  constexpr std::uint32_t secondsPerDay = 86400;
  constexpr std::uint32_t secondsPerHour = 3600;
  constexpr std::uint32_t secondsPerMinute = 60;
  // The day count is not negative, so the divisions in civilFromDays round down; the largest
  // input, 2^32 - 1, falls in 2106.
  const CivilDate date = civilFromDays(unixTime / secondsPerDay);
  const std::uint32_t inDay = unixTime % secondsPerDay;
  constexpr std::size_t textCapacity = 32;  // "YYYY-MM-DDTHH:MM:SSZ" and NUL, any year
  std::array<char, textCapacity> text{};
  std::snprintf(text.data(), text.size(), "%04lld-%02u-%02uT%02u:%02u:%02uZ",
                static_cast<long long>(date.year), date.month, date.day, inDay / secondsPerHour,
                inDay % secondsPerHour / secondsPerMinute, inDay % secondsPerMinute);
  return text.data();
}

std::string_view unitSymbol(std::string_view stored) {
  if (stored == "km") return "km";
  if (stored == "ft") return "ft";
  // The stored "kf" becomes "kft", the symbol that metresPerUnit expects.
  if (stored == "kf") return "kft";
  if (stored == "mi") return "mi";
  // "mt" and any unknown text fall through to metres.
  return "m";
}

double metresPerUnit(std::string_view symbol) {
  constexpr double metresPerKm = 1000.0;
  constexpr double metresPerFoot = 0.3048;
  constexpr double metresPerKft = 304.8;
  constexpr double metresPerMile = 1609.344;
  if (symbol == "km") return metresPerKm;
  if (symbol == "ft") return metresPerFoot;
  if (symbol == "kft") return metresPerKft;
  if (symbol == "mi") return metresPerMile;
  // "m" and any other symbol give 1, matching the metres fallback of unitSymbol.
  return 1.0;
}

}  // namespace formats
