/*
 * Converts an OC3 header between its struct and its 111 bytes by walking forEachOc3Field, so the
 * encoder and the decoder share one list of offsets, widths and byte orders. Each field passes
 * through a 32-bit word: floats as their bit pattern, integers by conversion. The word is then
 * split into, or built from, width bytes in the field's order.
 */
#include "formats/oc3/oc3_format.h"

#include <bit>
#include <type_traits>

namespace formats {

namespace {

// A 1-byte field at or above this value is negative: the byte less 256.
constexpr std::int32_t byteSignBit = 0x80;
// A 1-byte field value at or above byteSignBit has this subtracted to sign-extend it.
constexpr auto byteRange = static_cast<std::int32_t>(byteValues);

}  // namespace

std::array<std::uint8_t, oc3HeaderSize> encodeOc3Header(const Oc3Header& h) {
  std::array<std::uint8_t, oc3HeaderSize> out{};
  forEachOc3Field(
      h, [&out](std::string_view, int offset, int width, Oc3ByteOrder order, const auto& value) {
        std::uint32_t bits = 0;
        // A float keeps its exact bit pattern rather than being converted to an integer value.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, float>) {
          bits = std::bit_cast<std::uint32_t>(value);
        } else {
          // The conversion keeps the low bits, so a 1-byte field holding -1 gives 0xFFFFFFFF and
          // only its low byte 0xFF is stored.
          bits = static_cast<std::uint32_t>(value);
        }
        for (int i = 0; i < width; ++i) {
          // Big-endian puts the most significant byte first: pulsewidth 0x1234 at offset 30 writes
          // 0x12, then 0x34.
          const int shift = order == Oc3ByteOrder::big ? 8 * (width - 1 - i) : 8 * i;
          out[static_cast<std::size_t>(offset) + static_cast<std::size_t>(i)] =
              static_cast<std::uint8_t>(bits >> shift);
        }
      });
  return out;
}

Oc3Header decodeOc3Header(std::span<const std::uint8_t, oc3HeaderSize> bytes) {
  Oc3Header h;
  forEachOc3Field(
      h, [&bytes](std::string_view, int offset, int width, Oc3ByteOrder order, auto& value) {
        std::uint32_t bits = 0;
        for (int i = 0; i < width; ++i) {
          const int shift = order == Oc3ByteOrder::big ? 8 * (width - 1 - i) : 8 * i;
          // For a little-endian pgp_ field, the bytes 01 02 03 04 give 0x04030201.
          bits |= static_cast<std::uint32_t>(
                      bytes[static_cast<std::size_t>(offset) + static_cast<std::size_t>(i)])
                  << shift;
        }
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, float>) {
          value = std::bit_cast<float>(bits);
        } else if (width == 1) {
          // Sign extension of the byte: 0x80 .. 0xFF read as -128 .. -1.
          const auto byte = static_cast<std::int32_t>(bits);
          // The byte 0xFE reads as 254 - 256 = -2.
          value = static_cast<T>(byte >= byteSignBit ? byte - byteRange : byte);
        } else {
          // Wider integer fields take the bits unchanged, so 0xFFFFFFFF in a signed field such as
          // range reads as -1.
          value = static_cast<T>(bits);
        }
      });
  return h;
}

}  // namespace formats
