#include "unpack/sor_writer.h"

#include <sstream>

#include "formats/byte_writer.h"
#include "formats/crc16.h"

namespace unpack {

namespace {

using formats::ByteWriter;

// Stored width of a NUL-terminated string field.
std::int32_t stringWidth(std::string_view s) {
  return static_cast<std::int32_t>(s.size()) + 1;
}
// Stored width of a fixed character field.
std::int32_t charsWidth(std::string_view s) {
  return static_cast<std::int32_t>(s.size());
}

std::int32_t sizeOf(const SorRecord& record, SorBlock block) {
  return record.blockSizes[static_cast<std::size_t>(block)];
}

void mapEntry(ByteWriter& out, std::string_view name, std::int32_t size) {
  out.cstring(name);
  out.u16le(formats::sorRevision);
  out.i32le(size);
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

}  // namespace

std::vector<std::uint8_t> mapBlock(const SorRecord& record) {
  ByteWriter out;
  out.cstring(formats::mapBlockId);
  out.u16le(formats::sorRevision);
  out.i32le(formats::mapBlockSize);
  out.i16le(formats::mapBlockCount);
  mapEntry(out, formats::genParamsBlockId, sizeOf(record, SorBlock::genParams));
  mapEntry(out, formats::supParamsBlockId, sizeOf(record, SorBlock::supParams));
  mapEntry(out, formats::fxdParamsBlockId, sizeOf(record, SorBlock::fxdParams));
  mapEntry(out, formats::keyEventsBlockId, sizeOf(record, SorBlock::keyEvents));
  mapEntry(out, formats::dataPtsBlockId, sizeOf(record, SorBlock::dataPts));
  mapEntry(out, formats::ocParamsBlockId, sizeOf(record, SorBlock::ocParams));
  mapEntry(out, formats::cksumBlockId, sizeOf(record, SorBlock::cksum));
  return out.take();
}

std::vector<std::uint8_t> genParamsBlock(const SorRecord& record) {
  const GenParams& g = record.gen;
  ByteWriter out;
  out.cstring(formats::genParamsBlockId);
  out.chars(g.languageCode);
  out.cstring(g.cableId);
  out.cstring(g.fibreId);
  out.u16le(g.fibreType);
  out.u16le(g.nominalWavelength);
  out.cstring(g.originatingLocation);
  out.cstring(g.terminatingLocation);
  out.cstring(g.cableCode);
  out.chars(g.currentDataFlag);
  out.i32le(g.userOffset);
  out.i32le(g.userOffsetDistance);
  out.cstring(g.operatorName);
  out.cstring(g.comment);
  return out.take();
}

std::vector<std::uint8_t> supParamsBlock(const SorRecord& record) {
  const SupParams& s = record.sup;
  ByteWriter out;
  out.cstring(formats::supParamsBlockId);
  for (const std::string_view text :
       {s.supplierName, s.mainframeId, s.mainframeSerial, s.opticalModuleId, s.opticalModuleSerial,
        s.softwareRevision, s.other}) {
    out.cstring(text);
  }
  return out.take();
}

std::vector<std::uint8_t> fxdParamsBlock(const SorRecord& record) {
  const FxdParams& f = record.fxd;
  ByteWriter out;
  out.cstring(formats::fxdParamsBlockId);
  out.u32le(f.dateTime);
  out.chars(f.units);
  out.u16le(f.actualWavelength);
  out.i32le(f.acquisitionOffset);
  out.i32le(f.acquisitionOffsetDistance);
  out.u16le(f.pulseWidthCount);
  out.u16le(f.pulseWidth);
  out.i32le(f.dataSpacing);
  out.u32le(f.dataPoints);
  out.i32le(f.groupIndex);
  out.i16le(f.backscatter);
  out.u32le(f.averages);
  out.u16le(f.averagingTime);
  out.i32le(f.acquisitionRange);
  out.i32le(f.acquisitionRangeDistance);
  out.i32le(f.frontPanelOffset);
  out.u16le(f.noiseFloorLevel);
  out.i16le(f.noiseFloorScale);
  out.u16le(f.powerOffset);
  out.u16le(f.lossThreshold);
  out.u16le(f.reflectanceThreshold);
  out.u16le(f.endThreshold);
  out.chars(f.traceType);
  for (const std::int32_t w : f.window) out.i32le(w);
  return out.take();
}

std::vector<std::uint8_t> keyEventsBlock(const SorRecord& record) {
  const KeyEvents& k = record.keyEvents;
  ByteWriter out;
  out.cstring(formats::keyEventsBlockId);
  out.u16le(k.eventCount);
  keyEventFixedPart(out, k);
  keyEventMarkers(out, k);
  keyEventsSummary(out, k);
  return out.take();
}

std::vector<std::uint8_t> dataPtsBlock(const SorRecord& record) {
  const DataPts& d = record.dataPts;
  ByteWriter out;
  out.reserve(20 + 2 * d.points.size());
  out.cstring(formats::dataPtsBlockId);
  out.u32le(d.totalPoints);
  out.u16le(d.scaleFactorCount);
  out.u32le(d.pointsForScaleFactor);
  out.u16le(d.scaleFactor);
  for (const std::uint16_t p : d.points) out.u16le(p);
  return out.take();
}

void computeBlockSizes(SorRecord& record, std::int64_t psinLength) {
  auto size = [](const std::vector<std::uint8_t>& block) {
    return static_cast<std::int32_t>(block.size());
  };
  auto& sizes = record.blockSizes;
  record.psinLength = psinLength;
  sizes[static_cast<std::size_t>(SorBlock::map)] = formats::mapBlockSize;
  sizes[static_cast<std::size_t>(SorBlock::genParams)] = size(genParamsBlock(record));
  sizes[static_cast<std::size_t>(SorBlock::supParams)] = size(supParamsBlock(record));
  sizes[static_cast<std::size_t>(SorBlock::fxdParams)] = size(fxdParamsBlock(record));
  sizes[static_cast<std::size_t>(SorBlock::keyEvents)] = size(keyEventsBlock(record));
  sizes[static_cast<std::size_t>(SorBlock::dataPts)] = size(dataPtsBlock(record));
  sizes[static_cast<std::size_t>(SorBlock::ocParams)] =
      stringWidth(formats::ocParamsBlockId) + static_cast<std::int32_t>(psinLength);
  sizes[static_cast<std::size_t>(SorBlock::cksum)] = stringWidth(formats::cksumBlockId) + 2;
}

std::string blockProgressLines(const SorRecord& record) {
  const GenParams& g = record.gen;
  const SupParams& s = record.sup;
  std::ostringstream out;
  out << "MBS2 " << 0 << '\n';
  out << "PBID   " << formats::genParamsBlockId << " "
      << "  " << stringWidth(formats::genParamsBlockId) << '\n';
  out << "LC 2   " << charsWidth(g.languageCode) << '\n';
  out << "CID 2   " << stringWidth(g.cableId) << '\n';
  out << "FID 2   " << stringWidth(g.fibreId) << '\n';
  out << "FT 2   " << sizeof g.fibreType << '\n';
  out << "NW 2   " << sizeof g.nominalWavelength << '\n';
  out << "OL 2   " << stringWidth(g.originatingLocation) << '\n';
  out << "TL 2   " << stringWidth(g.terminatingLocation) << '\n';
  out << "CCD 2   " << stringWidth(g.cableCode) << '\n';
  out << "CDF 2   " << charsWidth(g.currentDataFlag) << '\n';
  out << "UO 4   " << sizeof g.userOffset << '\n';
  out << "UOD 4   " << sizeof g.userOffsetDistance << '\n';
  out << "OP 2   " << stringWidth(g.operatorName) << '\n';
  out << "CMP 2   " << stringWidth(g.comment) << '\n';
  out << "stuff 6   " << 6 << '\n';
  out << "SPID   " << formats::supParamsBlockId << " "
      << "  " << stringWidth(formats::supParamsBlockId) << '\n';
  out << "SN 2   " << stringWidth(s.supplierName) << '\n';
  out << "MFID 2   " << stringWidth(s.mainframeId) << '\n';
  out << "OTDR 2   " << stringWidth(s.mainframeSerial) << '\n';
  out << "OMID 2   " << stringWidth(s.opticalModuleId) << '\n';
  out << "OMSN 2   " << stringWidth(s.opticalModuleSerial) << '\n';
  out << "SR 2   " << stringWidth(s.softwareRevision) << '\n';
  out << "OT 2   " << stringWidth(s.other) << '\n';

  // KeyEvents: the size after the id and the count, one line per event, the final size.
  const KeyEvents& k = record.keyEvents;
  ByteWriter head;
  head.cstring(formats::keyEventsBlockId);
  head.u16le(k.eventCount);
  out << "MBS5 size " << head.size() << '\n';
  for (unsigned event = 1; event <= k.eventCount; ++event) {
    out << event << " " << k.eventCount << '\n';
  }
  out << "MBS5 size " << sizeOf(record, SorBlock::keyEvents) << '\n';
  return out.str();
}

std::string sizeLines(const SorRecord& record) {
  std::int64_t beforeCksum = 0;
  for (std::size_t i = 0; i + 1 < sorBlockCount; ++i) beforeCksum += record.blockSizes[i];
  const std::int64_t total = beforeCksum + sizeOf(record, SorBlock::cksum);
  std::ostringstream out;
  out << "PSin length = " << record.psinLength << '\n';
  out << "MBS8 " << sizeOf(record, SorBlock::ocParams) << '\n';
  out << "BLOCKSIZE MBS9  " << sizeOf(record, SorBlock::cksum) << '\n';
  out << "BLOCKSIZE  " << beforeCksum << '\n';
  out << "BLOCKSIZE TOTAL " << total << '\n';
  return out.str();
}

SorFile buildSorFile(const SorRecord& record, std::span<const std::uint8_t> oc3) {
  ByteWriter out;
  out.reserve(static_cast<std::size_t>(formats::embeddedOc3) + oc3.size() +
              static_cast<std::size_t>(formats::cksumBlockSize));
  for (const auto& block : {mapBlock(record), genParamsBlock(record), supParamsBlock(record),
                            fxdParamsBlock(record), keyEventsBlock(record), dataPtsBlock(record)}) {
    out.raw(block.data(), block.size());
  }
  out.cstring(formats::ocParamsBlockId);
  out.raw(oc3.data(), oc3.size());

  SorFile file;
  file.checksum = formats::crc16(out.bytes());
  out.cstring(formats::cksumBlockId);
  out.u16le(file.checksum);
  file.bytes = out.take();
  return file;
}

}  // namespace unpack
