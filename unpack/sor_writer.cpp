/*
 * Encodes the blocks of a SorRecord into bytes and assembles a complete SOR file. It also produces
 * the text progress lines. buildSorFile encodes GenParams, SupParams, FxdParams, KeyEvents and
 * DataPts once each and records their byte counts. It then writes the Map with those sizes, the
 * five blocks, the OCParams id followed by the raw OC3 bytes, and finally the Cksum block.
 * GenParams and SupParams are written through the same forEachField order that the progress lines
 * use, so the printed widths follow the bytes. blockProgressLines and sizeLines take the
 * BlockSizes that buildSorFile produced.
 */
#include "unpack/sor_writer.h"

#include <sstream>
#include <type_traits>

#include "formats/bytes/byte_writer.h"
#include "formats/bytes/crc16.h"
#include "formats/sor/sor_blocks.h"

namespace unpack {

namespace {

using formats::ByteWriter;

// The noise floor level that says none was measured.
constexpr std::int32_t noNoiseFloor = 0xFFFF;
// The GenParams progress lines end with a filler of this width; nothing is
// written for it.
constexpr int genParamsFillerWidth = 6;

// Stored width of a NUL-terminated string field.
std::int32_t stringWidth(std::string_view s) {
  // The +1 counts the NUL terminator, so the blank text " " takes 2 bytes.
  return static_cast<std::int32_t>(s.size()) + 1;
}

std::int32_t sizeOf(const BlockSizes& sizes, SorBlock block) {
  // Indexing relies on the SorBlock enum order matching the order of sizes in the array.
  return sizes[static_cast<std::size_t>(block)];
}

// One GenParams or SupParams field: a text with or without its NUL, or a
// little-endian integer.
template <class Field>
void writeField(ByteWriter& out, const Field& field) {
  // FixedText is written without a NUL and Text with one; integers are written little-endian in
  // their own width. For example, fibreType 652 takes 2 bytes and userOffset takes 4. A negative
  // int32 keeps its two's-complement bits through the uint32 cast.
  if constexpr (std::is_same_v<Field, FixedText>) {
    out.chars(field.text);
  } else if constexpr (std::is_same_v<Field, Text>) {
    out.cstring(field.text);
  } else {
    out.le(static_cast<std::uint32_t>(field), static_cast<int>(sizeof(Field)));
  }
}

// A GenParams or SupParams block: its id, then its fields in file order.
template <class Fields>
std::vector<std::uint8_t> fieldsBlock(std::string_view id, const Fields& fields) {
  ByteWriter out;
  out.cstring(id);
  // The label is ignored here; it only matters for the progress lines.
  forEachField(fields, [&out](std::string_view, const auto& field) { writeField(out, field); });
  return out.take();
}

// The stored width of one field.
template <class Field>
std::int32_t fieldWidth(const Field& field) {
  // This must mirror writeField case for case, or the progress widths stop matching the bytes
  // written.
  if constexpr (std::is_same_v<Field, FixedText>) {
    return static_cast<std::int32_t>(field.text.size());
  } else if constexpr (std::is_same_v<Field, Text>) {
    return stringWidth(field.text);
  } else {
    return static_cast<std::int32_t>(sizeof(Field));
  }
}

// The event group of a key event: number, time, losses, codes.
void keyEventFixedPart(ByteWriter& out, const KeyEvents& k) {
  out.u16le(k.eventNumber);
  out.u32le(k.propagationTime);
  out.i16le(k.attenuation);
  out.i16le(k.eventLoss);
  out.i32le(k.reflectance);
  out.chars(k.eventCode);
  out.chars(k.lossTechnique);
}

// The markers and the comment of a key event.
void keyEventMarkers(ByteWriter& out, const KeyEvents& k) {
  for (const std::int32_t m : k.markers) out.i32le(m);
  out.cstring(k.comment);
}

// The summary after the last key event.
void keyEventsSummary(ByteWriter& out, const KeyEvents& k) {
  out.i32le(k.endToEndLoss);
  for (const std::int32_t m : k.endToEndMarkers) out.i32le(m);
  out.u16le(k.opticalReturnLoss);
  for (const std::int32_t m : k.returnLossMarkers) out.i32le(m);
}

std::vector<std::uint8_t> fxdParamsBlock(const formats::FxdParams& fxd) {
  ByteWriter out;
  formats::appendFxdParams(out, fxd, formats::SorLayout::v200);
  return out.take();
}

std::vector<std::uint8_t> dataPtsBlock(const DataPts& dataPts) {
  ByteWriter out;
  // The reservation is only a capacity hint and does not change the bytes.
  out.reserve(static_cast<std::size_t>(formats::dataPtsBlockSize));
  formats::appendDataPts(out, dataPts.header, dataPts.points, formats::SorLayout::v200);
  return out.take();
}

// The KeyEvents bytes before the first event: its id and the event count.
std::int32_t keyEventsHeadSize() {
  // This is the id with its NUL plus the 2-byte event count.
  return stringWidth(formats::keyEventsBlockId) + static_cast<std::int32_t>(sizeof(std::uint16_t));
}

void appendMap(ByteWriter& out, const BlockSizes& sizes) {
  // After the header, one entry follows for each of the seven blocks that come after the Map, in
  // file order.
  formats::appendMapHeader(out, formats::mapBlockSize, formats::mapBlockCount);
  formats::appendMapEntry(out, formats::genParamsBlockId, sizeOf(sizes, SorBlock::genParams));
  formats::appendMapEntry(out, formats::supParamsBlockId, sizeOf(sizes, SorBlock::supParams));
  formats::appendMapEntry(out, formats::fxdParamsBlockId, sizeOf(sizes, SorBlock::fxdParams));
  formats::appendMapEntry(out, formats::keyEventsBlockId, sizeOf(sizes, SorBlock::keyEvents));
  formats::appendMapEntry(out, formats::dataPtsBlockId, sizeOf(sizes, SorBlock::dataPts));
  formats::appendMapEntry(out, formats::ocParamsBlockId, sizeOf(sizes, SorBlock::ocParams));
  formats::appendMapEntry(out, formats::cksumBlockId, sizeOf(sizes, SorBlock::cksum));
}

}  // namespace

formats::FxdParams writtenFxdParams() {
  formats::FxdParams f;
  f.units = "km";  // replaced by the OC3 unit code
  f.pulseWidthCount = 1;
  f.dataPoints = formats::oc3SampleCount;
  f.noiseFloorLevel = noNoiseFloor;
  f.noiseFloorScale = formats::unitScaleFactor;
  f.traceType = "ST";  // a standard trace
  return f;
}

std::vector<std::uint8_t> genParamsBlock(const GenParams& gen) {
  return fieldsBlock(formats::genParamsBlockId, gen);
}

std::vector<std::uint8_t> supParamsBlock(const SupParams& sup) {
  return fieldsBlock(formats::supParamsBlockId, sup);
}

std::vector<std::uint8_t> keyEventsBlock(const KeyEvents& keyEvents) {
  ByteWriter out;
  out.cstring(formats::keyEventsBlockId);
  out.u16le(keyEvents.eventCount);
  keyEventFixedPart(out, keyEvents);
  keyEventMarkers(out, keyEvents);
  keyEventsSummary(out, keyEvents);
  return out.take();
}

SorFile buildSorFile(const SorRecord& record, std::span<const std::uint8_t> oc3) {
  // This array's order must match SorBlock from genParams onward, because the loop below stores
  // blocks[i]'s size at genParams + i.
  const std::vector<std::uint8_t> blocks[] = {
      genParamsBlock(record.gen), supParamsBlock(record.sup), fxdParamsBlock(record.fxd),
      keyEventsBlock(record.keyEvents), dataPtsBlock(record.dataPts)};
  SorFile file;
  auto& sizes = file.blockSizes;
  sizes[static_cast<std::size_t>(SorBlock::map)] = formats::mapBlockSize;
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    sizes[static_cast<std::size_t>(SorBlock::genParams) + i] =
        static_cast<std::int32_t>(blocks[i].size());
  }
  sizes[static_cast<std::size_t>(SorBlock::ocParams)] =
      stringWidth(formats::ocParamsBlockId) + static_cast<std::int32_t>(oc3.size());
  sizes[static_cast<std::size_t>(SorBlock::cksum)] = formats::cksumBlockSize;

  ByteWriter out;
  // The reservation is a capacity hint only.
  out.reserve(static_cast<std::size_t>(formats::embeddedOc3) + oc3.size() +
              static_cast<std::size_t>(formats::cksumBlockSize));
  appendMap(out, sizes);
  for (const auto& block : blocks) out.raw(block.data(), block.size());
  out.cstring(formats::ocParamsBlockId);
  out.raw(oc3.data(), oc3.size());
  // The CRC covers the Map through the end of the embedded OC3 bytes. It is taken before the Cksum
  // id is appended, so it covers neither that id nor the checksum itself.
  file.checksum = formats::crc16(out.bytes());
  out.cstring(formats::cksumBlockId);
  // The checksum is stored little-endian as the last two bytes of the file.
  out.u16le(file.checksum);
  file.bytes = out.take();
  return file;
}

std::string blockProgressLines(const SorRecord& record, const BlockSizes& sizes) {
  std::ostringstream out;
  const auto fieldLine = [&out](std::string_view label, const auto& field) {
    out << label << "   " << fieldWidth(field) << '\n';
  };
  out << "MBS2 " << 0 << '\n';
  out << "PBID   " << formats::genParamsBlockId << " "
      << "  " << stringWidth(formats::genParamsBlockId) << '\n';
  forEachField(record.gen, fieldLine);
  // The filler line is printed, but no bytes are written for it in genParamsBlock.
  out << "stuff 6   " << genParamsFillerWidth << '\n';
  out << "SPID   " << formats::supParamsBlockId << " "
      << "  " << stringWidth(formats::supParamsBlockId) << '\n';
  forEachField(record.sup, fieldLine);

  // KeyEvents: the size after the id and the count, one line per event, the final size.
  const KeyEvents& k = record.keyEvents;
  out << "MBS5 size " << keyEventsHeadSize() << '\n';
  // Each event prints its number and the count; with the single default event, this is the line "1
  // 1".
  for (unsigned event = 1; event <= k.eventCount; ++event) {
    out << event << " " << k.eventCount << '\n';
  }
  // This size comes from the sizes argument, not from the record, so it is only right when sizes
  // were built from the same record.
  out << "MBS5 size " << sizeOf(sizes, SorBlock::keyEvents) << '\n';
  return out.str();
}

std::string sizeLines(const BlockSizes& sizes, std::int64_t psinLength) {
  std::int64_t beforeCksum = 0;
  // The loop sums every block but the last (Cksum, last in the enum), giving the offset where the
  // Cksum block starts.
  for (std::size_t i = 0; i + 1 < sorBlockCount; ++i) beforeCksum += sizes[i];
  const std::int64_t total = beforeCksum + sizeOf(sizes, SorBlock::cksum);
  std::ostringstream out;
  out << "PSin length = " << psinLength << '\n';
  out << "MBS8 " << sizeOf(sizes, SorBlock::ocParams) << '\n';
  out << "BLOCKSIZE MBS9  " << sizeOf(sizes, SorBlock::cksum) << '\n';
  out << "BLOCKSIZE  " << beforeCksum << '\n';
  out << "BLOCKSIZE TOTAL " << total << '\n';
  return out.str();
}

}  // namespace unpack
