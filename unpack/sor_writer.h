// Writing a SOR file (revision 2.00) from a SorRecord: the blocks, their
// sizes, the progress lines and the checksum.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "unpack/sor_record.h"

namespace unpack {

// The bytes of one block as the writer puts it out. The Map block takes its
// entry sizes from record.blockSizes.
[[nodiscard]] std::vector<std::uint8_t> mapBlock(const SorRecord& record);
[[nodiscard]] std::vector<std::uint8_t> genParamsBlock(const SorRecord& record);
[[nodiscard]] std::vector<std::uint8_t> supParamsBlock(const SorRecord& record);
[[nodiscard]] std::vector<std::uint8_t> fxdParamsBlock(const SorRecord& record);
[[nodiscard]] std::vector<std::uint8_t> keyEventsBlock(const SorRecord& record);
[[nodiscard]] std::vector<std::uint8_t> dataPtsBlock(const SorRecord& record);

// Sets record.psinLength and the eight block sizes: the Map its fixed size,
// every other block the number of bytes its writer puts out, OCParams its id
// plus the embedded file.
void computeBlockSizes(SorRecord& record, std::int64_t psinLength);

// The progress lines of the constant blocks: field widths of GenParams and
// SupParams and the KeyEvents sizes.
[[nodiscard]] std::string blockProgressLines(const SorRecord& record);

// "PSin length = " and the OCParams, Cksum, Cksum offset and file size lines.
[[nodiscard]] std::string sizeLines(const SorRecord& record);

struct SorFile {
  std::vector<std::uint8_t> bytes;  // the complete file, Cksum block included
  std::uint16_t checksum = 0;
};

// The complete file: every block in order, `oc3` embedded whole in OCParams,
// then the Cksum block with the CRC of everything before it.
[[nodiscard]] SorFile buildSorFile(const SorRecord& record, std::span<const std::uint8_t> oc3);

}  // namespace unpack
