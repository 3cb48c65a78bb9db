// Sequential reading with one check at the end.
//
// A cursor walks a ByteReader from an offset. Each read advances it; the
// first read that would leave the data fails the cursor, and from then on
// every read yields a zero value and leaves the offset where the failure
// happened. A reader therefore reads a group of fields and looks at ok()
// once, instead of checking every field.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/bytes/byte_reader.h"

namespace formats {

class ByteCursor {
 public:
  ByteCursor(const ByteReader& data, std::int64_t offset) : data_(data), offset_(offset) {}

  // The offset of the next read (of the failed read once the cursor failed).
  [[nodiscard]] std::int64_t tell() const { return offset_; }
  [[nodiscard]] bool ok() const { return ok_; }

  [[nodiscard]] std::uint16_t u16le() { return take(data_.u16le(offset_), 2); }
  [[nodiscard]] std::int16_t i16le() { return take(data_.i16le(offset_), 2); }
  [[nodiscard]] std::int32_t i32le() { return take(data_.i32le(offset_), 4); }

  // Passes over count bytes, which must lie inside the data.
  void skip(std::int64_t count) {
    if (ok_ && data_.has(offset_, count)) {
      offset_ += count;
    } else {
      ok_ = false;
    }
  }

  // The count bytes at the cursor (empty once failed).
  [[nodiscard]] std::span<const std::uint8_t> bytes(std::int64_t count) {
    const auto found = ok_ ? data_.span(offset_, count) : std::nullopt;
    return take(found, count);
  }

  // A NUL-terminated text whose NUL lies within `window` bytes; the cursor
  // moves past the NUL.
  [[nodiscard]] std::string cstring(std::int64_t window) {
    auto text = ok_ ? data_.cstring(offset_, window) : std::nullopt;
    const std::int64_t width = text ? static_cast<std::int64_t>(text->size()) + 1 : 0;
    return take(std::move(text), width);
  }

 private:
  template <class T>
  T take(std::optional<T> value, std::int64_t width) {
    if (!ok_ || !value) {
      ok_ = false;
      return T{};
    }
    offset_ += width;
    return std::move(*value);
  }

  const ByteReader& data_;
  std::int64_t offset_;
  bool ok_ = true;
};

}  // namespace formats
