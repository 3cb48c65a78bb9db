/*
 * Builds the splice report for several fibres of one link: one row per fibre and one column per
 * closure. All fibres' joints (every event but Start and End) are sorted along the link and
 * chained into closures by a distance tolerance. Each fibre's cell in a closure comes from its
 * highest-loss event there and is judged against the limits. Where the fibre has no event, the
 * optional measureAt callback can supply the loss at the closure's mean place. Link loss and
 * attenuation are then judged, rows get verdicts, and closures are summarised last, because
 * summaries read the cell verdicts.
 */
#include "sift/twoway/splice_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sift::twoway {

namespace {

// Events of one closure lie within this many metres whatever the sampling,
// within this many sample spacings and this many pulse lengths (a step's
// place is known to about a pulse).
constexpr double minToleranceM = 10.0;
// closureToleranceM takes the largest of the three: a 2 m spacing and a 5 m pulse give max(10, 6,
// 15) = 15 m.
constexpr double toleranceSpacings = 3.0;
constexpr double tolerancePulses = 3.0;
// Values are judged as the report writes them: to the thousandth of a dB,
// attenuations to the ten-thousandth of a dB/km.
constexpr double writtenSteps = 1000.0;
constexpr double writtenAttenuationSteps = 10000.0;
constexpr double metresPerKm = 1000.0;
// The size of the snprintf buffers; snprintf cuts any longer text to fit.
constexpr std::size_t reasonCapacity = 128;

struct Point {
  double distanceM = 0.0;
  std::size_t fibre = 0;
  // Points into a LinkResult's events, so it is only valid while the links passed in are alive.
  const LinkEvent* event = nullptr;
};

bool isJoint(const LinkEvent& e) {
  return e.type != EventType::start && e.type != EventType::end;
}

std::optional<double> written(const std::optional<double>& v, double steps = writtenSteps) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // For example, 0.12345 dB becomes 0.123. Adding 0.0 turns a rounded -0.0 into +0.0. Missing or
  // non-finite values give none.
  return std::round(*v * steps) / steps + 0.0;  // no "-0.000"
}

std::optional<double> higherOf(const std::optional<double>& x, const std::optional<double>& y) {
  if (x && y) return std::max(*x, *y);
  // When only one value is present it is returned; when neither is, the result is none.
  return x ? x : y;
}

// Every joint of every fibre, in order along the link.
std::vector<Point> pointsOf(std::span<const LinkResult* const> links) {
  std::vector<Point> points;
  for (std::size_t f = 0; f < links.size(); ++f) {
    // A null entry is a fibre that was not analysed; it adds no points.
    if (links[f] == nullptr) continue;
    for (const LinkEvent& e : links[f]->events)
      if (isJoint(e)) points.push_back({e.distanceM, f, &e});
  }
  // The sort is stable, so points at equal distances keep their fibre order.
  std::stable_sort(points.begin(), points.end(),
                   [](const Point& x, const Point& y) { return x.distanceM < y.distanceM; });
  return points;
}

// Runs of points each within the tolerance of the one before.
std::vector<std::vector<Point>> groupsOf(const std::vector<Point>& points, double toleranceM) {
  std::vector<std::vector<Point>> groups;
  for (const Point& p : points) {
    // Each point is compared with the group's last point, not its first, so a group can span more
    // than the tolerance: with 10 m, points at 100, 108 and 116 form one group 16 m wide.
    if (groups.empty() || p.distanceM - groups.back().back().distanceM > toleranceM)
      groups.emplace_back();
    groups.back().push_back(p);
  }
  return groups;
}

bool lossAbove(const LinkEvent& x, const LinkEvent& y) {
  // A missing loss ranks below any measured one.
  return x.lossDb.value_or(-INFINITY) > y.lossDb.value_or(-INFINITY);
}

void judge(ClosureCell& cell, const SpliceLimits& limits) {
  // With no loss the verdict is unmeasured, even when a reflectance is over its limit.
  if (!cell.lossDb) {
    cell.verdict = Verdict::unmeasured;
    return;
  }
  const double maxLoss = cell.connector ? limits.maxConnectorLossDb : limits.maxSpliceLossDb;
  const bool reflects = cell.reflectanceDb && *cell.reflectanceDb > limits.maxReflectanceDb;
  cell.verdict = *cell.lossDb > maxLoss || reflects ? Verdict::fail : Verdict::pass;
}

ClosureCell cellOf(const LinkEvent& e, const SpliceLimits& limits) {
  ClosureCell cell;
  cell.distanceM = e.distanceM;
  // Only reflective events count as connectors and keep a reflectance, taken as the higher (worse)
  // of the two directions.
  cell.connector = e.type == EventType::reflective;
  cell.lossDb = written(e.lossDb);
  cell.lossADb = written(e.lossADb);
  cell.lossBDb = written(e.lossBDb);
  if (cell.connector) cell.reflectanceDb = written(higherOf(e.reflectanceA.db(), e.reflectanceB.db()));
  judge(cell, limits);
  return cell;
}

double meanDistance(const std::vector<Point>& group) {
  double sum = 0.0;
  for (const Point& p : group) sum += p.distanceM;
  // Every group from groupsOf holds at least one point, so this never divides by zero.
  return sum / static_cast<double>(group.size());
}

// The fibre's cells where it has no event: the loss measured at the closure.
// A closure past the fibre's end (a longer fibre's) stays absent: the fibre
// does not reach it.
void measureAbsent(FibreRow& row, std::size_t fibre, const LinkResult& link,
                   const std::vector<double>& placesM, const MeasureAt& measureAt,
                   const SpliceLimits& limits) {
  std::vector<std::size_t> columns;
  std::vector<double> atM;
  for (std::size_t g = 0; g < row.cells.size(); ++g) {
    if (row.cells[g].verdict != Verdict::absent) continue;
    // Only absent cells at places strictly inside (0, length) are measured.
    if (placesM[g] <= 0.0 || placesM[g] >= link.lengthM) continue;
    columns.push_back(g);
    atM.push_back(placesM[g]);
  }
  if (columns.empty()) return;
  // One call per fibre covers all its places. If fewer results come back than were asked for, the
  // remaining cells stay absent.
  const std::vector<std::optional<double>> losses = measureAt(fibre, atM);
  for (std::size_t k = 0; k < columns.size() && k < losses.size(); ++k) {
    ClosureCell& cell = row.cells[columns[k]];
    // found = false marks the loss as measured rather than detected; summaryOf leaves such cells
    // out of the event count and the mean place.
    cell.found = false;
    cell.distanceM = atM[k];
    cell.lossDb = written(losses[k]);
    judge(cell, limits);
  }
}

// The closure's figures from its fibres' cells.
Closure summaryOf(const std::vector<FibreRow>& rows, std::size_t column) {
  Closure c;
  double distanceSum = 0.0;
  double lossSum = 0.0;
  std::size_t losses = 0;
  double reflectanceSum = 0.0;
  std::size_t reflectances = 0;
  std::size_t connectors = 0;
  for (std::size_t f = 0; f < rows.size(); ++f) {
    const ClosureCell& cell = rows[f].cells[column];
    // Absent cells are skipped. Measured cells add to the loss figures and to failed, but only
    // found cells add to events and the mean distance.
    if (cell.verdict == Verdict::absent) continue;
    if (cell.found) {
      ++c.events;
      distanceSum += cell.distanceM;
      if (cell.connector) ++connectors;
    }
    if (cell.verdict == Verdict::fail) ++c.failed;
    if (cell.lossDb) {
      lossSum += *cell.lossDb;
      ++losses;
      // The strict > keeps the earliest fibre on a tie for worst loss.
      if (!c.worstLossDb || *cell.lossDb > *c.worstLossDb) {
        c.worstLossDb = cell.lossDb;
        c.worstFibre = f;
      }
    }
    if (cell.reflectanceDb) {
      reflectanceSum += *cell.reflectanceDb;
      ++reflectances;
      c.worstReflectanceDb = higherOf(c.worstReflectanceDb, cell.reflectanceDb);
    }
  }
  if (c.events > 0) c.distanceM = distanceSum / static_cast<double>(c.events);
  // A connector closure needs more than half of its found events to be connectors; with no found
  // events it is false, and distanceM keeps its default.
  c.connector = 2 * connectors > c.events;
  if (losses > 0) c.meanLossDb = lossSum / static_cast<double>(losses);
  if (reflectances > 0) c.meanReflectanceDb = reflectanceSum / static_cast<double>(reflectances);
  return c;
}

// The link's end-to-end loss and attenuation against their limits, where given.
void judgeLink(FibreRow& row, const LinkResult& link, const SpliceLimits& limits) {
  // The attenuation is always filled in, while a link verdict is set only when at least one link
  // limit is given.
  row.attenuationDbPerKm = written(linkAttenuationDbPerKm(link), writtenAttenuationSteps);
  if (!limits.maxLinkLossDb && !limits.maxAttenuationDbPerKm) return;
  row.linkVerdict = Verdict::pass;
  const std::optional<double> loss = written(link.endToEndLossDb);
  const auto over = [&](const std::optional<double>& value, const std::optional<double>& limit,
                        std::optional<double>& by) {
    if (!limit) return;
    // A missing value under a given limit makes the verdict unmeasured unless it has already
    // failed. A later fail overrides unmeasured, but unmeasured never undoes a fail.
    if (!value) {
      if (row.linkVerdict == Verdict::pass) row.linkVerdict = Verdict::unmeasured;
      return;
    }
    if (*value <= *limit) return;
    by = *value - *limit;
    row.linkVerdict = Verdict::fail;
  };
  over(loss, limits.maxLinkLossDb, row.lossOverDb);
  over(row.attenuationDbPerKm, limits.maxAttenuationDbPerKm, row.attenuationOverDbPerKm);
}

Verdict rowVerdict(const FibreRow& row) {
  // Any fail, on the link or in a cell, wins. Otherwise an unmeasured link or cell gives
  // unmeasured, and absent cells count for nothing.
  if (row.linkVerdict == Verdict::fail) return Verdict::fail;
  Verdict verdict = row.linkVerdict == Verdict::unmeasured ? Verdict::unmeasured : Verdict::pass;
  for (const ClosureCell& cell : row.cells) {
    if (cell.verdict == Verdict::fail) return Verdict::fail;
    if (cell.verdict == Verdict::unmeasured) verdict = Verdict::unmeasured;
  }
  return verdict;
}

}  // namespace

Verdict judgeEvent(const LinkEvent& e, const SpliceLimits& limits) {
  // The same judgement the report cells use; Start and End give absent.
  return isJoint(e) ? cellOf(e, limits).verdict : Verdict::absent;
}

double closureToleranceM(double spacingM, double pulseM) {
  return std::max({minToleranceM, toleranceSpacings * spacingM, tolerancePulses * pulseM});
}

SpliceReport buildSpliceReport(std::span<const LinkResult* const> links, double toleranceM,
                               const SpliceLimits& limits, const MeasureAt& measureAt) {
  const std::vector<std::vector<Point>> groups = groupsOf(pointsOf(links), toleranceM);
  SpliceReport report;
  report.toleranceM = toleranceM;
  report.limits = limits;
  report.fibres.resize(links.size());
  for (std::size_t f = 0; f < links.size(); ++f) {
    report.fibres[f].analysed = links[f] != nullptr;
    // Every row, analysed or not, gets one cell per closure; cells left untouched keep their
    // default verdict.
    report.fibres[f].cells.resize(groups.size());
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<const LinkEvent*> chosen(links.size(), nullptr);
    for (const Point& p : groups[g]) {
      const LinkEvent*& slot = chosen[p.fibre];
      // When a fibre has several events in one closure, the one with the highest loss stands for
      // it, and a tie keeps the earlier one.
      if (slot == nullptr || lossAbove(*p.event, *slot)) slot = p.event;
    }
    for (std::size_t f = 0; f < links.size(); ++f)
      if (chosen[f] != nullptr) report.fibres[f].cells[g] = cellOf(*chosen[f], limits);
  }
  if (measureAt) {
    std::vector<double> placesM;
    placesM.reserve(groups.size());
    // A closure's place is the mean of all fibres' points in it, not only those of the fibre being
    // measured.
    for (const std::vector<Point>& group : groups) placesM.push_back(meanDistance(group));
    for (std::size_t f = 0; f < links.size(); ++f)
      if (links[f] != nullptr)
        measureAbsent(report.fibres[f], f, *links[f], placesM, measureAt, limits);
  }
  for (std::size_t f = 0; f < links.size(); ++f) {
    // judgeLink runs before rowVerdict because rowVerdict reads linkVerdict; unanalysed rows get
    // their verdict from their cells alone.
    if (links[f] != nullptr) judgeLink(report.fibres[f], *links[f], limits);
    report.fibres[f].verdict = rowVerdict(report.fibres[f]);
  }
  for (std::size_t g = 0; g < groups.size(); ++g)
    report.closures.push_back(summaryOf(report.fibres, g));
  return report;
}

std::optional<double> linkAttenuationDbPerKm(const LinkResult& link) {
  double lossDb = 0.0;
  double lengthM = 0.0;
  for (const LinkSection& s : link.sections) {
    // Sections with no attenuation, a non-finite one, or zero or negative length are left out.
    if (!s.attenuationDbPerKm || !std::isfinite(*s.attenuationDbPerKm) || s.toM <= s.fromM) continue;
    lossDb += *s.attenuationDbPerKm * (s.toM - s.fromM) / metresPerKm;
    lengthM += s.toM - s.fromM;
  }
  if (lengthM <= 0.0) return std::nullopt;
  // A length-weighted mean: 2 km at 0.2 and 1 km at 0.35 give (0.4 + 0.35) / 3 = 0.25 dB/km. With
  // no usable section the result is none.
  return lossDb / (lengthM / metresPerKm);
}

std::string failReason(const ClosureCell& cell, const SpliceLimits& limits) {
  if (cell.verdict != Verdict::fail) return {};
  char text[reasonCapacity];
  const double maxLoss = cell.connector ? limits.maxConnectorLossDb : limits.maxSpliceLossDb;
  // The loss is reported in preference to the reflectance; the reflectance is named only when the
  // loss is within its limit or missing.
  if (cell.lossDb && *cell.lossDb > maxLoss) {
    std::snprintf(text, sizeof text, "loss %.3f dB over the %.3f dB limit by %.3f dB",
                  *cell.lossDb, maxLoss, *cell.lossDb - maxLoss);
  } else if (cell.reflectanceDb) {
    std::snprintf(text, sizeof text, "reflectance %.3f dB over the %.3f dB limit by %.3f dB",
                  *cell.reflectanceDb, limits.maxReflectanceDb,
                  *cell.reflectanceDb - limits.maxReflectanceDb);
  } else {
    return {};
  }
  return text;
}

std::string linkFailReason(const FibreRow& row, const LinkResult& link,
                           const SpliceLimits& limits) {
  std::string reason;
  char text[reasonCapacity];
  // Each part appears only when the value was over its limit and all the figures it prints are
  // present; the parts are joined by "; ".
  if (row.lossOverDb && limits.maxLinkLossDb && link.endToEndLossDb) {
    std::snprintf(text, sizeof text, "end-to-end loss %.3f dB over the %.3f dB limit by %.3f dB",
                  *written(link.endToEndLossDb), *limits.maxLinkLossDb, *row.lossOverDb);
    reason = text;
  }
  if (row.attenuationOverDbPerKm && limits.maxAttenuationDbPerKm && row.attenuationDbPerKm) {
    std::snprintf(text, sizeof text,
                  "attenuation %.4f dB/km over the %.4f dB/km limit by %.4f dB/km",
                  *row.attenuationDbPerKm, *limits.maxAttenuationDbPerKm,
                  *row.attenuationOverDbPerKm);
    reason += (reason.empty() ? "" : "; ") + std::string(text);
  }
  const auto unmeasured = [&](const char* what) {
    reason += (reason.empty() ? "" : "; ") + std::string(what) +
              " could not be measured, so its limit is not judged";
  };
  // The check goes through written, so a non-finite end-to-end loss also counts as not measured.
  if (limits.maxLinkLossDb && !written(link.endToEndLossDb)) unmeasured("the end-to-end loss");
  if (limits.maxAttenuationDbPerKm && !row.attenuationDbPerKm) unmeasured("the attenuation");
  return reason;
}

void markBends(const FibreRow& shorter, std::uint16_t shorterNm, FibreRow& longer,
               double toleranceM) {
  for (ClosureCell& cell : longer.cells) {
    // Each measured cell of the longer-wavelength row is compared with the nearest measured cell
    // of the shorter row within the tolerance; a tie keeps the first cell found.
    if (cell.verdict == Verdict::absent || !cell.lossDb) continue;
    const ClosureCell* match = nullptr;
    for (const ClosureCell& other : shorter.cells) {
      if (other.verdict == Verdict::absent || !other.lossDb) continue;
      if (std::abs(other.distanceM - cell.distanceM) > toleranceM) continue;
      if (match == nullptr ||
          std::abs(other.distanceM - cell.distanceM) < std::abs(match->distanceM - cell.distanceM))
        match = &other;
    }
    // With no match, shorterLossDb, shorterNm and bend are left as they were.
    if (match == nullptr) continue;
    cell.shorterLossDb = match->lossDb;
    cell.shorterNm = shorterNm;
    // Compared as written, so the figures a reader sees give the same answer.
    cell.bend = *written(*cell.lossDb - *match->lossDb) >= bendExcessDb;
  }
}

std::string_view verdictName(Verdict v) {
  switch (v) {
    case Verdict::pass:
      return "pass";
    case Verdict::fail:
      return "fail";
    case Verdict::unmeasured:
      return "unmeasured";
    case Verdict::absent:
      // Absent has no name and gives an empty view.
      break;
  }
  return {};
}

}  // namespace sift::twoway
