// Bounded reads over an in-memory byte buffer.
//
// Every trace file is read into memory once and parsed from there. Each read
// names an absolute offset and is checked against the end of the data: a read
// that would leave the buffer (or starts at a negative offset, which Map sizes
// taken from a damaged file can produce) yields std::nullopt instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "formats/bytes/bytes.h"

namespace formats {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  [[nodiscard]] std::int64_t size() const { return static_cast<std::int64_t>(data_.size()); }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return data_; }

  // True when count bytes starting at offset lie inside the data.
  [[nodiscard]] bool has(std::int64_t offset, std::int64_t count) const {
    return offset >= 0 && count >= 0 && offset <= size() && count <= size() - offset;
  }

  // The count bytes at offset, or nullopt when they are not all present.
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> span(std::int64_t offset,
                                                                  std::int64_t count) const {
    if (!has(offset, count)) return std::nullopt;
    return data_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
  }

  [[nodiscard]] std::optional<std::uint8_t> u8(std::int64_t offset) const {
    return unsignedLe<std::uint8_t>(offset);
  }
  [[nodiscard]] std::optional<std::uint16_t> u16le(std::int64_t offset) const {
    return unsignedLe<std::uint16_t>(offset);
  }
  [[nodiscard]] std::optional<std::int16_t> i16le(std::int64_t offset) const {
    return signedOf<std::int16_t>(u16le(offset));
  }
  [[nodiscard]] std::optional<std::uint32_t> u32le(std::int64_t offset) const {
    return unsignedLe<std::uint32_t>(offset);
  }
  [[nodiscard]] std::optional<std::int32_t> i32le(std::int64_t offset) const {
    return signedOf<std::int32_t>(u32le(offset));
  }

  // The NUL-terminated text starting at offset, looked for within a window of
  // `window` bytes (clipped at the end of the data). nullopt when no NUL lies
  // inside the window. The text excludes the NUL; its stored width is size()+1.
  [[nodiscard]] std::optional<std::string> cstring(std::int64_t offset, std::int64_t window) const {
    if (!has(offset, 0) || window <= 0) return std::nullopt;
    const std::int64_t avail = std::min(window, size() - offset);
    if (avail <= 0) return std::nullopt;  // nothing to search (and no pointer to search)
    const auto* begin = data_.data() + offset;
    const void* nul = std::memchr(begin, 0, static_cast<std::size_t>(avail));
    if (nul == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(begin),
                       static_cast<const std::uint8_t*>(nul) - begin);
  }

  // A fixed character field of count bytes, taken whole (NULs included).
  [[nodiscard]] std::optional<std::string> chars(std::int64_t offset, std::int64_t count) const {
    auto bytes = span(offset, count);
    if (!bytes) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }

 private:
  template <class U>
  [[nodiscard]] std::optional<U> unsignedLe(std::int64_t offset) const {
    if (!has(offset, sizeof(U))) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) {
      v |= static_cast<std::uint32_t>(data_[static_cast<std::size_t>(offset) + i])
           << (bitsPerByte * i);
    }
    return static_cast<U>(v);
  }
  template <class S, class U>
  static std::optional<S> signedOf(std::optional<U> v) {
    if (!v) return std::nullopt;
    return static_cast<S>(*v);
  }

  std::span<const std::uint8_t> data_;
};

}  // namespace formats
