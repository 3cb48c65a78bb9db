/*
 * Turns a Map block walk into the lines tracepack prints: a fixed preamble, the header values,
 * three lines per entry, and what could be read of a failed entry. A header failure ends the
 * report after whichever header lines were read.
 */
#include "pack/map_report.h"

#include "formats/bytes/text.h"

namespace pack {

namespace {

using formats::line;

void pointerLine(std::string& out, std::int32_t mbs) {
  // Both pointers print the map block size, not the running offsets of the entries.
  line(out,
       "fxdparams_pointer " + std::to_string(mbs) + "   datapts_pointer " + std::to_string(mbs));
}

// The header lines. On a header failure only the lines whose values were read.
void reportHeader(const formats::MapWalk& walk, std::string& out) {
  const std::string sizes = std::to_string(walk.mrn) + ' ' + std::to_string(walk.mbs);
  if (walk.version200) line(out, "We are a version 200 SOR file");
  if (walk.failure.kind == formats::SorFailureKind::mapHeader) {
    // The revision and size print only if they were read; the block count never prints on a header
    // failure.
    if (walk.sizeRead) {
      if (!walk.version200) line(out, sizes);
      pointerLine(out, walk.mbs);
    }
    return;
  }
  const std::string values = sizes + ' ' + std::to_string(walk.nb);
  // Version 200 prints the pointers first, then the header text with all three values. Older files
  // print the sizes, the pointers, then the three values.
  if (walk.version200) {
    pointerLine(out, walk.mbs);
    line(out, walk.headerText + ' ' + values);
  } else {
    line(out, sizes);
    pointerLine(out, walk.mbs);
    line(out, values);
  }
}

void reportEntries(const formats::MapWalk& walk, std::string& out) {
  const std::string nb = std::to_string(walk.nb);
  for (const formats::MapEntry& entry : walk.entries) {
    line(out, "tell_start " + std::to_string(entry.start));
    line(out, entry.id + ' ' + std::to_string(entry.id.size()));
    // The last field is followed by a trailing space, which is part of the printed line.
    line(out, entry.id + ' ' + std::to_string(entry.revision) + ' ' + std::to_string(entry.size) +
                  ' ' + nb + ' ' + std::to_string(entry.fxdParamsOffset) + ' ' +
                  std::to_string(entry.dataPtsOffset) + ' ');
  }
  if (!walk.failure) return;
  // The entry that could not be read, as far as it goes.
  line(out, "tell_start " + std::to_string(walk.failedEntryStart));
  if (walk.failure.kind == formats::SorFailureKind::mapEntry) {
    // Only an entry failure has an id to show; a block-id failure shows just where the entry
    // began.
    line(out, walk.failedEntryId + ' ' + std::to_string(walk.failedEntryId.size()));
  }
}

}  // namespace

std::string mapReport(const formats::MapWalk& walk) {
  std::string out;
  line(out, "We are a SOR file");
  line(out, "Here we print out the Map block and all inside it");
  line(out,
       "Map block ID, revision number MRN, Map block size MBS, number of blocks inc. Map block NB");
  line(out, "Map" + walk.headerText);
  reportHeader(walk, out);
  // No entries exist after a header failure, so the entry section is skipped.
  if (walk.failure.kind != formats::SorFailureKind::mapHeader) reportEntries(walk, out);
  return out;
}

}  // namespace pack
