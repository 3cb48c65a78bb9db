#include "pack/map_report.h"

#include <string_view>

namespace pack {

namespace {

using formats::MapFailure;

void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

void pointerLine(std::string& out, std::int32_t mbs) {
  out += "fxdparams_pointer " + std::to_string(mbs) + "   datapts_pointer " + std::to_string(mbs) +
         '\n';
}

// The header lines. On a header failure only the lines whose values could be
// read are appended.
void reportHeader(const formats::ByteReader& file, const formats::MapWalk& walk, std::string& out) {
  if (walk.failure == MapFailure::header) {
    if (walk.version200) line(out, "We are a version 200 SOR file");
    const std::int64_t base = walk.version200 ? 4 : 0;
    const auto mrn = file.u16le(base);
    const auto mbs = file.i32le(base + 2);
    if (mrn && mbs) {
      if (!walk.version200) line(out, std::to_string(*mrn) + ' ' + std::to_string(*mbs));
      pointerLine(out, *mbs);
    }
    return;
  }
  const std::string values =
      std::to_string(walk.mrn) + ' ' + std::to_string(walk.mbs) + ' ' + std::to_string(walk.nb);
  if (walk.version200) {
    line(out, "We are a version 200 SOR file");
    pointerLine(out, walk.mbs);
    line(out, walk.headerText + ' ' + values);
  } else {
    line(out, std::to_string(walk.mrn) + ' ' + std::to_string(walk.mbs));
    pointerLine(out, walk.mbs);
    line(out, values);
  }
}

// The file offset of the entry that follows the last one read.
std::int64_t nextEntryStart(const formats::MapWalk& walk) {
  if (walk.entries.empty()) return walk.version200 ? 12 : 8;
  const formats::MapEntry& last = walk.entries.back();
  return last.start + static_cast<std::int64_t>(last.id.size()) + 1 + 6;
}

}  // namespace

MapReport reportMap(const formats::ByteReader& file, std::string& out) {
  line(out, "We are a SOR file");
  line(out, "Here we print out the Map block and all inside it");
  line(out,
       "Map block ID, revision number MRN, Map block size MBS, number of blocks inc. Map block NB");

  const formats::MapWalk walk = formats::walkMap(file);
  line(out, "Map" + walk.headerText);
  reportHeader(file, walk, out);

  MapReport report;
  report.failure = walk.failure;
  report.fxdparams_pointer = walk.fxdParamsOffset;
  report.datapts_pointer = walk.dataPtsOffset;
  if (walk.failure == MapFailure::header) return report;

  const std::string nb = std::to_string(walk.nb);
  for (const formats::MapEntry& entry : walk.entries) {
    line(out, "tell_start " + std::to_string(entry.start));
    line(out, entry.id + ' ' + std::to_string(entry.id.size()));
    line(out, entry.id + ' ' + std::to_string(entry.revision) + ' ' + std::to_string(entry.size) +
                  ' ' + nb + ' ' + std::to_string(entry.fxdParamsOffset) + ' ' +
                  std::to_string(entry.dataPtsOffset) + ' ');
  }
  if (walk.failure != MapFailure::none) {
    // The entry that could not be read is reported as far as it goes.
    const std::int64_t start = nextEntryStart(walk);
    line(out, "tell_start " + std::to_string(start));
    if (walk.failure == MapFailure::entry) {
      if (const auto id = file.cstring(start, formats::blockIdWindow)) {
        line(out, *id + ' ' + std::to_string(id->size()));
      }
    }
  }
  return report;
}

}  // namespace pack
