/*
 * Writes the event records as one report line with a single final newline. Each record gives its
 * number, type name and distance, then fields chosen by its type. An absent optional value leaves
 * its field empty. floatText rounds to float before formatting and is used for distances, Start
 * and End values; the others are formatted as the doubles they hold.
 */
#include "sift/classic/report_text.h"

#include <optional>

#include "formats/bytes/numeric.h"
#include "sift/kernels/float_rounding.h"

namespace sift {

namespace {

std::string doubleText(const std::optional<double>& v) {
  return v ? formats::formatNumber(*v) : std::string();
}

std::string floatText(const std::optional<double>& v) {
  return v ? formats::formatNumber(roundToFloat(*v)) : std::string();
}

}  // namespace

std::string reportText(std::span<const EventRecord> rows) {
  std::string line;
  for (const EventRecord& r : rows) {
    line += std::to_string(r.number) + ',' + std::string(eventTypeName(r.type)) + ',' +
            floatText(r.distanceM) + ',';
    switch (r.type) {
      case EventType::start:
        // Nine fields in all: number, type, distance, three empty, zone end, level, and one
        // trailing empty field.
        line += ",,," + floatText(r.zoneEndM) + ',' + floatText(r.levelDb) + ",,";
        break;
      case EventType::reflective:
        line += doubleText(r.lossDb) + ',' + doubleText(r.reflectanceDb) + ',' +
                doubleText(r.peakM) + ',' + doubleText(r.zoneEndM) + ',' + doubleText(r.levelDb) +
                ",,";
        break;
      case EventType::nonReflect:
        line += doubleText(r.lossDb) + ",,," + doubleText(r.zoneEndM) + ",," +
                doubleText(r.levelBeforeDb) + ',';
        break;
      case EventType::end:
        line += ",,,," + floatText(r.levelDb) + ",,";
        break;
    }
  }
  line += '\n';
  return line;
}

}  // namespace sift
