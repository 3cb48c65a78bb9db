// Building binary files in memory, field by field.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/bytes/bytes.h"

namespace formats {

class ByteWriter {
 public:
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  [[nodiscard]] std::vector<std::uint8_t> take() { return std::move(bytes_); }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  void reserve(std::size_t n) { bytes_.reserve(n); }

  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16le(std::uint16_t v) { le(v, 2); }
  void u32le(std::uint32_t v) { le(v, 4); }
  void i16le(std::int16_t v) { le(static_cast<std::uint16_t>(v), 2); }
  void i32le(std::int32_t v) { le(static_cast<std::uint32_t>(v), 4); }

  // Unsigned little-endian integer of `width` bytes (1 to 4).
  void le(std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) {
      bytes_.push_back(static_cast<std::uint8_t>(v >> (bitsPerByte * i)));
    }
  }

  // A text with its terminating NUL (a SOR "string" field).
  void cstring(std::string_view s) {
    chars(s);
    bytes_.push_back(0);
  }
  // A fixed character field, written without terminator.
  void chars(std::string_view s) { raw(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
  void raw(const std::uint8_t* data, std::size_t n) {
    if (n != 0) bytes_.insert(bytes_.end(), data, data + n);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace formats
