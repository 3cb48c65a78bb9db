// The event report: one row per event, nine comma-terminated fields each, all
// on one line.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sift/classic/analysis.h"
#include "sift/classic/numerics/bounded.h"
#include "sift/classic/phases/phases.h"
#include "sift/classic/report_text.h"
#include "sift/kernels/float_rounding.h"

namespace sift {

namespace {

struct ReportRow {
  EventType type = EventType::start;
  std::int32_t position = 0;
  // Reflective: loss, reflectance, peak, zone end, level.
  // Non-Reflect: loss, transition end, level before.
  std::vector<double> values;
};

// Adds the row of an event whose loss (the first value) was measured; an
// event without one is left out of the report.
void addMeasuredRow(std::vector<ReportRow>& rows, EventType type, std::int32_t position,
                    std::vector<double> values) {
  if (!std::isnan(values.front())) rows.push_back({type, position, std::move(values)});
}

std::vector<ReportRow> buildRows(const Analysis& a) {
  const EventMeasures& m = a.measures;
  std::vector<ReportRow> rows;
  // Reflective and non-reflective events met so far: each kind reads its
  // lists by this position.
  std::int64_t reflectiveSeen = 0;
  std::int64_t nonReflectiveSeen = 0;
  for (const auto& [index, type] : a.events) {
    switch (type) {
      case EventType::start:
        rows.push_back({EventType::start, 0, {}});
        break;
      // An event left out still moves on in its lists, so that later events
      // read their own entries.
      case EventType::reflective:
        addMeasuredRow(rows, type, index,
                       {listAt(m.reflectiveLosses, reflectiveSeen),
                        listAt(m.reflectances, reflectiveSeen + 1),
                        listAt(m.peakPositions, reflectiveSeen + 1),
                        listAt(m.zoneEnds, reflectiveSeen + 1),
                        listAt(m.eventLevels, reflectiveSeen + 1)});
        ++reflectiveSeen;
        break;
      case EventType::nonReflect:
        addMeasuredRow(rows, type, index,
                       {listAt(m.nonReflectiveLosses, nonReflectiveSeen),
                        listAt(m.transitionEnds, nonReflectiveSeen),
                        listAt(m.levelsBefore, nonReflectiveSeen)});
        ++nonReflectiveSeen;
        break;
      case EventType::end:
        // Entries beyond the first end are not part of the fibre.
        rows.push_back({EventType::end, index, {}});
        return rows;
    }
  }
  return rows;
}

}  // namespace

std::string printEventReport(const Analysis& a) {
  return reportText(eventRecords(a));
}

std::vector<EventRecord> eventRecords(const Analysis& a) {
  // The values exactly as the report line writes them: float fields rounded
  // to float, the others as the doubles it formats.
  const auto asFloat = [](double v) { return roundedToFloat(v); };
  const double resolution = static_cast<double>(a.info.resolution);
  const EventMeasures& m = a.measures;
  std::vector<EventRecord> records;
  std::int32_t rowNumber = 1;
  for (const ReportRow& row : buildRows(a)) {
    EventRecord e;
    e.number = rowNumber++;
    e.type = row.type;
    e.sampleIndex = row.position;
    e.distanceM = asFloat(static_cast<double>(row.position) * resolution);
    const auto& v = row.values;
    switch (row.type) {
      case EventType::start:
        e.zoneEndM = asFloat(static_cast<double>(m.startLevelIndex) * resolution);
        e.levelDb = asFloat(m.levelAfterStart);
        break;
      case EventType::reflective:
        e.lossDb = v[0];
        e.reflectanceDb = v[1];
        e.peakM = resolution * v[2];
        e.zoneEndM = resolution * v[3];
        e.levelDb = v[4];
        break;
      case EventType::nonReflect:
        e.lossDb = v[0];
        e.zoneEndM = resolution * v[1];
        e.levelBeforeDb = v[2];
        break;
      case EventType::end:
        e.levelDb = asFloat(m.levelBeforeEnd);
        break;
    }
    records.push_back(e);
  }
  return records;
}

}  // namespace sift
