// The SOR trace record: block layout shared by the readers and the writer,
// the supplier tag scan and the Map walk that both readers perform.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/byte_reader.h"
#include "formats/bytes/byte_writer.h"

namespace formats {

// ---- Blocks of the SOR files that traceunpack writes (revision 2.00) ----
inline constexpr std::uint16_t sorRevision = 200;
inline constexpr std::string_view mapBlockId = "Map";
inline constexpr std::string_view genParamsBlockId = "GenParams";
inline constexpr std::string_view supParamsBlockId = "SupParams";
inline constexpr std::string_view fxdParamsBlockId = "FxdParams";
inline constexpr std::string_view keyEventsBlockId = "KeyEvents";
inline constexpr std::string_view dataPtsBlockId = "DataPts";
inline constexpr std::string_view ocParamsBlockId = "OCParams";
inline constexpr std::string_view cksumBlockId = "Cksum";

inline constexpr std::int32_t mapBlockSize = 117;
inline constexpr std::int16_t mapBlockCount = 8;  // the Map block included
inline constexpr std::int32_t genParamsBlockSize = 40;
inline constexpr std::int32_t supParamsBlockSize = 24;
inline constexpr std::int32_t fxdParamsBlockSize = 92;
inline constexpr std::int32_t keyEventsBlockSize = 78;
// Every OC3 trace becomes this many SOR points; DataPts is sized for them.
inline constexpr std::int32_t oc3SampleCount = 15840;
inline constexpr std::int32_t dataPtsBlockSize = 20 + 2 * oc3SampleCount;  // 31700
inline constexpr std::int32_t ocParamsIdSize = 9;                          // "OCParams" + NUL
inline constexpr std::int32_t cksumBlockSize = 8;                          // "Cksum" + NUL + u16
// File offset of the embedded OC3 file (after the OCParams block id).
inline constexpr std::int64_t embeddedOc3 = mapBlockSize + genParamsBlockSize + supParamsBlockSize +
                                            fxdParamsBlockSize + keyEventsBlockSize +
                                            dataPtsBlockSize + ocParamsIdSize;
static_assert(embeddedOc3 ==
              32060);  // NOLINT(readability-magic-numbers): the offset stored files have
// File offset of the OCParams block size in the Map entry.
inline constexpr std::int64_t ocParamsSizeOffset = 101;

// Both readers refuse traces with more points than this.
inline constexpr std::int32_t maxDataPoints = 512000;

// ---- Supplier tag scan ----
// Tags are looked for at start positions 0 .. 996 inclusive.
inline constexpr std::int64_t tagScanPositions = 997;

struct TagMatch {
  std::size_t tagIndex;  // index into the table passed to scanSupplierTag
  std::int64_t position;
};

// The earliest position (0 .. 996, within the data) where one of `tags`
// (3 bytes each, compared case-sensitively in table order) starts.
[[nodiscard]] std::optional<TagMatch> scanSupplierTag(const ByteReader& file,
                                                      std::span<const std::string_view> tags);

// ---- Why a SOR file cannot be read ----
enum class SorFailureKind {
  none,
  mapHeader,           // the file ends inside the Map header
  mapBlockId,          // a Map entry's block id has no NUL within its window
  mapEntry,            // the file ends inside a Map entry's revision or size
  fxdParams,           // the file ends inside the FxdParams fields
  dataPtsCount,        // the file ends before the DataPts point count
  dataPtsPoints,       // the file ends before the last point
  negativePointCount,  // the point count is below 0
  tooManyPoints,       // the point count is above maxDataPoints
};

// One failure of a SOR reader. Both readers word it through describe().
struct SorFailure {
  SorFailureKind kind = SorFailureKind::none;
  // The Map entry (counted from 1) or the point count the failure is about.
  std::int64_t number = 0;

  [[nodiscard]] explicit operator bool() const { return kind != SorFailureKind::none; }
  // The reason, without the file name.
  [[nodiscard]] std::string describe() const;
};

// ---- Map walk ----
// Block ids are looked for within a window of this many bytes.
inline constexpr std::int64_t blockIdWindow = 34;
// The revision 2.00 Map starts with "Map" and a NUL.
inline constexpr std::int64_t mapIdSize = 4;
// The Map header after its id: revision u16, block size i32, block count i16.
inline constexpr std::int64_t mapHeaderValuesSize = 8;
// A Map entry after its block id: revision u16 and block size i32.
inline constexpr std::int64_t mapEntryValuesSize = 6;

struct MapEntry {
  std::int64_t start = 0;  // file offset of the entry
  std::string id;
  std::uint16_t revision = 0;
  std::int32_t size = 0;
  // The block offsets after this entry was added in.
  std::int32_t fxdParamsOffset = 0;
  std::int32_t dataPtsOffset = 0;
};

struct MapWalk {
  bool version200 = false;  // the file starts with "Map" and a NUL
  std::string headerText;   // the 4 bytes at offset 0, up to their first NUL
  std::uint16_t mrn = 0;
  std::int32_t mbs = 0;
  bool sizeRead = false;  // mrn and mbs were read (also when nb was not)
  std::int16_t nb = 0;
  // MBS plus the sizes of the entries listed before the block's own entry
  // (MBS plus all sizes when the block is not listed).
  std::int32_t fxdParamsOffset = 0;
  std::int32_t dataPtsOffset = 0;
  std::vector<MapEntry> entries;  // the entries read, also when the walk failed
  // On an entry failure: where the unread entry starts, and its block id
  // when that was read (a mapEntry failure).
  std::int64_t failedEntryStart = 0;
  std::string failedEntryId;
  SorFailure failure;  // none, mapHeader, mapBlockId or mapEntry
};

// Reads the Map header (revision 2.00 when the file starts with "Map" and a
// NUL, else the 1995 header without id) and its NB - 1 entries.
[[nodiscard]] MapWalk walkMap(const ByteReader& file);

// Appends a revision 2.00 Map header (id included) and one Map entry.
void appendMapHeader(ByteWriter& out, std::int32_t blockSize, std::int16_t blockCount);
void appendMapEntry(ByteWriter& out, std::string_view id, std::int32_t blockSize);

}  // namespace formats
