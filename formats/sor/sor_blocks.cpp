/*
 * Reads and writes the FxdParams and DataPts blocks of a SOR file. FxdParams goes through
 * forEachFxdField and the fxdLayout table: readFxdParams reads each field at the place its layout
 * gives, and appendFxdParams writes the same fields in the same order. readDataPts checks the
 * stored point count before it takes a span over the samples, and topSample works on that span.
 */
#include "formats/sor/sor_blocks.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>

namespace formats {

namespace {

// The stored value of an integer field, widened as its kind says.
std::optional<std::int64_t> readInteger(const ByteReader& file, std::int64_t at, FieldKind kind) {
  // u16 is zero-extended and i16 sign-extended to 64 bits. text2 and absent have no integer value.
  switch (kind) {
    case FieldKind::u16:
      return file.u16le(at);
    case FieldKind::i16:
      return file.i16le(at);
    case FieldKind::i32:
      return file.i32le(at);
    case FieldKind::u32:
      return file.u32le(at);
    default:
      return std::nullopt;
  }
}

// A two-character field up to its first NUL.
std::optional<std::string> readText(const ByteReader& file, std::int64_t at) {
  // The span is empty when the two bytes run past the end of the data.
  const auto bytes = file.span(at, fieldWidth(FieldKind::text2));
  if (!bytes) return std::nullopt;
  std::string text;
  for (const auto b : *bytes) {
    // "m" followed by a NUL gives "m", and a field with no NUL keeps both characters.
    if (b == 0) break;
    text += static_cast<char>(b);
  }
  return text;
}

// Reads one field into `member`; false when it lies outside the data.
template <class T>
bool readField(const ByteReader& file, std::int64_t blockStart, const FieldPlace& place,
               T& member) {
  // A field the layout lacks counts as read and keeps its default, so reading goes on past it.
  if (place.kind == FieldKind::absent) return true;
  const std::int64_t at = blockStart + place.offset;
  if constexpr (std::is_same_v<T, std::string>) {
    auto text = readText(file, at);
    if (!text) return false;
    member = std::move(*text);
  } else {
    const auto value = readInteger(file, at, place.kind);
    if (!value) return false;
    // Narrows as the member's type says: a 1995 averages of i16 -1 becomes 4294967295 in the u32
    // member.
    member = static_cast<T>(*value);
  }
  return true;
}

template <class T>
void writeField(ByteWriter& out, FieldKind kind, const T& member) {
  if constexpr (std::is_same_v<T, std::string>) {
    // "km" is kept, "m" becomes "m" and a NUL, and "" becomes two NULs.
    std::string text = member.substr(0, 2);
    text.resize(2, '\0');
    out.chars(text);
  } else {
    // The member goes out as its 32-bit pattern, limited to the field's byte width.
    out.le(static_cast<std::uint32_t>(member), static_cast<int>(fieldWidth(kind)));
  }
}

}  // namespace

FxdRead readFxdParams(const ByteReader& file, std::int64_t blockStart, SorLayout layout) {
  FxdRead read;
  bool reading = true;
  forEachFxdField(read.params, [&](const FxdFieldLayout& field, auto& member) {
    // The date is never read and stays 0. After the first field outside the data, no later field
    // is read, so every field before stoppedAt is filled.
    if (!reading || field.field == FxdField::dateTime) return;
    if (!readField(file, blockStart, field.in(layout), member)) {
      // For a 1995 block of 42 bytes, frontPanelOffset is absent and noiseFloorLevel at 42 is the
      // first to fail, so stoppedAt is 16.
      read.stoppedAt = indexOf(field.field);
      reading = false;
    }
  });
  return read;
}

void appendFxdParams(ByteWriter& out, const FxdParams& params, SorLayout layout) {
  if (layout == SorLayout::v200) out.cstring(fxdParamsBlockId);
  // The table's offsets are not used here: fields are written one after another in table order,
  // and absent fields take no bytes.
  forEachFxdField(params, [&](const FxdFieldLayout& field, const auto& member) {
    const FieldKind kind = field.in(layout).kind;
    if (kind != FieldKind::absent) writeField(out, kind, member);
  });
}

DataPtsRead readDataPts(const ByteReader& file, std::int64_t blockStart, SorLayout layout) {
  DataPtsRead read;
  const std::int64_t countAt = blockStart + dataPtsCountOffset(layout);
  const auto count = file.i32le(countAt);
  // A count past the end of the data leaves count at 0.
  if (!count) {
    read.failure = {SorFailureKind::dataPtsCount};
    return read;
  }
  read.count = *count;
  // The count is checked before it sizes the sample span, and it is kept in the failure.
  if (read.count > maxDataPoints) {
    read.failure = {SorFailureKind::tooManyPoints, read.count};
  } else if (read.count < 0) {
    read.failure = {SorFailureKind::negativePointCount, read.count};
  } else if (read.count > 0) {
    // With no points nothing after the count is read.
    const auto samples = file.span(countAt + dataPtsHeaderSize, 2 * std::int64_t{read.count});
    if (samples) {
      read.samples = *samples;
    } else {
      read.failure = {SorFailureKind::dataPtsPoints, read.count};
    }
  }
  return read;
}

std::uint16_t topSample(std::span<const std::uint8_t> samples) {
  // Starting at 65535 makes an empty span return 65535. The minimum is taken because samples are
  // levels below the top.
  std::uint16_t top = std::numeric_limits<std::uint16_t>::max();
  for (std::size_t i = 0; 2 * i < samples.size(); ++i) top = std::min(top, sampleAt(samples, i));
  return top;
}

void appendDataPts(ByteWriter& out, const DataPtsHeader& header,
                   std::span<const std::uint16_t> points, SorLayout layout) {
  if (layout == SorLayout::v200) out.cstring(dataPtsBlockId);
  // Header fields are written in their stored order, 12 bytes in all, matching dataPtsHeaderSize.
  out.u32le(header.totalPoints);
  out.u16le(header.scaleFactorCount);
  out.u32le(header.pointsForScaleFactor);
  out.u16le(header.scaleFactor);
  for (const std::uint16_t p : points) out.u16le(p);
}

}  // namespace formats
