// Writing a SOR file (revision 2.00) from a SorRecord: the blocks, their
// sizes, the progress lines and the checksum.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "unpack/sor_record.h"

namespace unpack {

// The bytes of one block as the writer puts it out.
[[nodiscard]] std::vector<std::uint8_t> genParamsBlock(const GenParams& gen);
[[nodiscard]] std::vector<std::uint8_t> supParamsBlock(const SupParams& sup);
[[nodiscard]] std::vector<std::uint8_t> keyEventsBlock(const KeyEvents& keyEvents);

using BlockSizes = std::array<std::int32_t, sorBlockCount>;

struct SorFile {
  std::vector<std::uint8_t> bytes;  // the complete file, Cksum block included
  std::uint16_t checksum = 0;
  // The eight block sizes the Map lists: the Map its fixed size, every other
  // block the bytes written for it, OCParams its id plus the embedded file.
  BlockSizes blockSizes{};
};

// The complete file: every block in order, each encoded once, `oc3` embedded
// whole in OCParams, then the Cksum block with the CRC of everything before it.
[[nodiscard]] SorFile buildSorFile(const SorRecord& record, std::span<const std::uint8_t> oc3);

// The progress lines of the constant blocks: field widths of GenParams and
// SupParams and the KeyEvents sizes.
[[nodiscard]] std::string blockProgressLines(const SorRecord& record, const BlockSizes& sizes);

// "PSin length = " and the OCParams, Cksum, Cksum offset and file size lines.
[[nodiscard]] std::string sizeLines(const BlockSizes& sizes, std::int64_t psinLength);

}  // namespace unpack
