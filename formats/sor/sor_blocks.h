// The fields of the SOR blocks the programs read and write, each at its one
// place: FxdParams in both layouts, and the DataPts header.
//
// A SOR file is either revision 2.00 (every block starts with its id, a
// NUL-terminated name) or the 1995 layout, which has no block ids and
// narrower or missing FxdParams fields. The table below is the only
// statement of the FxdParams offsets: reading, writing and the tests walk it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/bytes/byte_reader.h"
#include "formats/bytes/byte_writer.h"
#include "formats/sor/sor_format.h"

namespace formats {

enum class SorLayout { v200, v1995 };

// How a field is stored: a two-character text, or a little-endian integer.
enum class FieldKind : std::uint8_t { absent, text2, u16, i16, i32, u32 };

[[nodiscard]] constexpr std::int64_t fieldWidth(FieldKind kind) {
  switch (kind) {
    case FieldKind::text2:
    case FieldKind::u16:
    case FieldKind::i16:
      return 2;
    case FieldKind::i32:
    case FieldKind::u32:
      return 4;
    case FieldKind::absent:
      break;
  }
  return 0;
}

// Where a field lies: its offset from the start of the block and its kind.
struct FieldPlace {
  std::int64_t offset = -1;
  FieldKind kind = FieldKind::absent;
};

// ---- FxdParams ----
enum class FxdField : std::uint8_t {
  dateTime,
  units,
  actualWavelength,
  acquisitionOffset,
  acquisitionOffsetDistance,
  pulseWidthCount,
  pulseWidth,
  dataSpacing,
  dataPoints,
  groupIndex,
  backscatter,
  averages,
  averagingTime,
  acquisitionRange,
  acquisitionRangeDistance,
  frontPanelOffset,
  noiseFloorLevel,
  noiseFloorScale,
  powerOffset,
  lossThreshold,
  reflectanceThreshold,
  endThreshold,
  traceType,
  window1,
  window2,
  window3,
  window4,
};
inline constexpr std::size_t fxdFieldCount = 27;

struct FxdFieldLayout {
  FxdField field;
  FieldPlace v200;
  FieldPlace v1995;

  [[nodiscard]] constexpr const FieldPlace& in(SorLayout layout) const {
    return layout == SorLayout::v200 ? v200 : v1995;
  }
};

// Every FxdParams field in file order. Offsets count from the start of the
// block: in revision 2.00 its id "FxdParams" and NUL take the first 10 bytes.
inline constexpr std::array<FxdFieldLayout, fxdFieldCount> fxdLayout = {{
    {FxdField::dateTime, {10, FieldKind::u32}, {0, FieldKind::u32}},
    {FxdField::units, {14, FieldKind::text2}, {4, FieldKind::text2}},
    {FxdField::actualWavelength, {16, FieldKind::u16}, {6, FieldKind::u16}},
    {FxdField::acquisitionOffset, {18, FieldKind::i32}, {8, FieldKind::i16}},
    {FxdField::acquisitionOffsetDistance, {22, FieldKind::i32}, {10, FieldKind::i16}},
    {FxdField::pulseWidthCount, {26, FieldKind::u16}, {12, FieldKind::u16}},
    {FxdField::pulseWidth, {28, FieldKind::u16}, {14, FieldKind::u16}},
    {FxdField::dataSpacing, {30, FieldKind::i32}, {16, FieldKind::i32}},
    {FxdField::dataPoints, {34, FieldKind::u32}, {20, FieldKind::u32}},
    {FxdField::groupIndex, {38, FieldKind::i32}, {24, FieldKind::i32}},
    {FxdField::backscatter, {42, FieldKind::i16}, {28, FieldKind::i16}},
    {FxdField::averages, {44, FieldKind::u32}, {30, FieldKind::i16}},
    {FxdField::averagingTime, {48, FieldKind::u16}, {32, FieldKind::u16}},
    {FxdField::acquisitionRange, {50, FieldKind::i32}, {34, FieldKind::i32}},
    {FxdField::acquisitionRangeDistance, {54, FieldKind::i32}, {38, FieldKind::i32}},
    {FxdField::frontPanelOffset, {58, FieldKind::i32}, {}},
    // Revision 2.00 stores the noise floor as a 16-bit code; the 1995 layout
    // in thousandths of a dB, 32 bits wide.
    {FxdField::noiseFloorLevel, {62, FieldKind::u16}, {42, FieldKind::i32}},
    {FxdField::noiseFloorScale, {64, FieldKind::i16}, {}},
    {FxdField::powerOffset, {66, FieldKind::u16}, {46, FieldKind::u16}},
    {FxdField::lossThreshold, {68, FieldKind::u16}, {48, FieldKind::u16}},
    {FxdField::reflectanceThreshold, {70, FieldKind::u16}, {50, FieldKind::u16}},
    {FxdField::endThreshold, {72, FieldKind::u16}, {52, FieldKind::u16}},
    {FxdField::traceType, {74, FieldKind::text2}, {}},
    {FxdField::window1, {76, FieldKind::i32}, {}},
    {FxdField::window2, {80, FieldKind::i32}, {}},
    {FxdField::window3, {84, FieldKind::i32}, {}},
    {FxdField::window4, {88, FieldKind::i32}, {}},
}};

[[nodiscard]] constexpr std::size_t indexOf(FxdField field) {
  return static_cast<std::size_t>(field);
}

// One FxdParams block in memory. A member whose field is narrower in the 1995
// layout holds the stored value sign- or zero-extended as its kind says.
struct FxdParams {
  std::uint32_t dateTime = 0;
  std::string units;                   // distance unit text, up to its first NUL
  std::uint16_t actualWavelength = 0;  // 0.1 nm (some suppliers: other scales)
  std::int32_t acquisitionOffset = 0;
  std::int32_t acquisitionOffsetDistance = 0;
  std::uint16_t pulseWidthCount = 0;
  std::uint16_t pulseWidth = 0;  // ns
  std::int32_t dataSpacing = 0;  // 10^-5 ns between points
  std::uint32_t dataPoints = 0;
  std::int32_t groupIndex = 0;   // index of refraction x 100000
  std::int16_t backscatter = 0;  // -0.1 dB
  std::uint32_t averages = 0;
  std::uint16_t averagingTime = 0;
  std::int32_t acquisitionRange = 0;  // 100 ps
  std::int32_t acquisitionRangeDistance = 0;
  std::int32_t frontPanelOffset = 0;
  std::int32_t noiseFloorLevel = 0;
  std::int16_t noiseFloorScale = 0;
  std::uint16_t powerOffset = 0;
  std::uint16_t lossThreshold = 0;         // 0.001 dB
  std::uint16_t reflectanceThreshold = 0;  // -0.001 dB
  std::uint16_t endThreshold = 0;          // 0.001 dB
  std::string traceType;
  std::array<std::int32_t, 4> window{};
};

// Calls visit(layout, member) for every field in file order. Works on const
// and non-const records.
template <class Fxd, class Visit>
void forEachFxdField(Fxd& f, Visit&& visit) {
  const auto at = [](FxdField field) -> const FxdFieldLayout& { return fxdLayout[indexOf(field)]; };
  visit(at(FxdField::dateTime), f.dateTime);
  visit(at(FxdField::units), f.units);
  visit(at(FxdField::actualWavelength), f.actualWavelength);
  visit(at(FxdField::acquisitionOffset), f.acquisitionOffset);
  visit(at(FxdField::acquisitionOffsetDistance), f.acquisitionOffsetDistance);
  visit(at(FxdField::pulseWidthCount), f.pulseWidthCount);
  visit(at(FxdField::pulseWidth), f.pulseWidth);
  visit(at(FxdField::dataSpacing), f.dataSpacing);
  visit(at(FxdField::dataPoints), f.dataPoints);
  visit(at(FxdField::groupIndex), f.groupIndex);
  visit(at(FxdField::backscatter), f.backscatter);
  visit(at(FxdField::averages), f.averages);
  visit(at(FxdField::averagingTime), f.averagingTime);
  visit(at(FxdField::acquisitionRange), f.acquisitionRange);
  visit(at(FxdField::acquisitionRangeDistance), f.acquisitionRangeDistance);
  visit(at(FxdField::frontPanelOffset), f.frontPanelOffset);
  visit(at(FxdField::noiseFloorLevel), f.noiseFloorLevel);
  visit(at(FxdField::noiseFloorScale), f.noiseFloorScale);
  visit(at(FxdField::powerOffset), f.powerOffset);
  visit(at(FxdField::lossThreshold), f.lossThreshold);
  visit(at(FxdField::reflectanceThreshold), f.reflectanceThreshold);
  visit(at(FxdField::endThreshold), f.endThreshold);
  visit(at(FxdField::traceType), f.traceType);
  visit(at(FxdField::window1), f.window[0]);
  visit(at(FxdField::window2), f.window[1]);
  visit(at(FxdField::window3), f.window[2]);
  visit(at(FxdField::window4), f.window[3]);
}

// The fields read from a file, and how far reading got.
struct FxdRead {
  FxdParams params;
  // The first field, in file order from units on, that lies outside the
  // data; fxdFieldCount when every field was read. The date is not read.
  std::size_t stoppedAt = fxdFieldCount;

  // True when `field` and every field before it were read (or are absent).
  [[nodiscard]] bool reached(FxdField field) const { return indexOf(field) < stoppedAt; }
  [[nodiscard]] bool complete() const { return stoppedAt == fxdFieldCount; }
};

// Reads the fields from units on of the FxdParams block starting at
// blockStart, in file order, up to the first one outside the data.
[[nodiscard]] FxdRead readFxdParams(const ByteReader& file, std::int64_t blockStart,
                                    SorLayout layout);

// Appends the block: its id (revision 2.00 only), then every field the layout
// stores. Texts are cut or padded with NULs to their two bytes.
void appendFxdParams(ByteWriter& out, const FxdParams& params, SorLayout layout);

// ---- DataPts ----
// The point count, then the scale factor count, the points of the first scale
// factor and the factor itself, then the points (u16 each).
// The scale factor every writer stores: the points are levels of 1/1000 dB.
inline constexpr std::uint16_t unitScaleFactor = 1000;
struct DataPtsHeader {
  std::uint32_t totalPoints = 0;
  std::uint16_t scaleFactorCount = 1;
  std::uint32_t pointsForScaleFactor = 0;
  std::uint16_t scaleFactor = unitScaleFactor;
};
// Bytes from the point count to the first point.
inline constexpr std::int64_t dataPtsHeaderSize = 12;

// The offset of the point count from the start of the block.
[[nodiscard]] constexpr std::int64_t dataPtsCountOffset(SorLayout layout) {
  constexpr auto blockIdWidth = static_cast<std::int64_t>(sizeof("DataPts"));
  return layout == SorLayout::v200 ? blockIdWidth : 0;  // after "DataPts" and its NUL
}

// The point count and the points of a DataPts block, as stored.
struct DataPtsRead {
  // dataPtsCount, tooManyPoints, negativePointCount or dataPtsPoints; the
  // count is kept whenever it was read.
  SorFailure failure;
  std::int32_t count = 0;
  std::span<const std::uint8_t> samples;  // count little-endian u16 values
};

// Reads the count and, when it is above 0, the points of the block at blockStart.
[[nodiscard]] DataPtsRead readDataPts(const ByteReader& file, std::int64_t blockStart,
                                      SorLayout layout);

// Sample i of the points read.
[[nodiscard]] inline std::uint16_t sampleAt(std::span<const std::uint8_t> samples, std::size_t i) {
  return static_cast<std::uint16_t>(samples[2 * i] | (samples[2 * i + 1] << bitsPerByte));
}

// The smallest sample: the top of the trace (samples are levels below it).
[[nodiscard]] std::uint16_t topSample(std::span<const std::uint8_t> samples);

// Appends the block: its id (revision 2.00 only), the header and the points.
void appendDataPts(ByteWriter& out, const DataPtsHeader& header,
                   std::span<const std::uint16_t> points, SorLayout layout);

}  // namespace formats
