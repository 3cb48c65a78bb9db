// twoway_agreement: how well tracesift's two-way analysis agrees with the
// instruments' own event tables on fibres measured from both ends.
//
// Usage: twoway_agreement [--events] [--detector classic|adaptive] FILE.sor ...
//
// The files are paired as tracesift pairs one folder holding both ends'
// files (by fibre, each file with one measured the other way), so a shell
// wildcard over such a folder gives every fibre once. For each pair (A
// measured from one end, B from the other) both files are
// analysed and their events merged into the link's events. The instruments'
// KeyEvents tables are merged the same way: B's events moved into A's frame
// with the fitted link length and paired with A's, nearest first, within
// the step tolerance (three pulse lengths). For every event both instruments
// found (Start and End left out), the instruments' two-way loss is the mean of
// their one-way losses; it is compared with the two-way loss of our link
// event nearest to it within the same tolerance. --events lists every pair of
// events. The time of each pair's whole analysis (reading, both detectors,
// the two-way analysis) is printed too, with how far the two-way losses move
// when A and B are swapped, the largest difference from the instruments and
// any reflectance outside what an OTDR can see. Each fibre's verdict (the
// splice report's, at its default limits) is set against the verdict the
// instruments' two-way figures give under the same limits: the events both
// instruments found, each with the mean of their one-way losses and both
// reflectances.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sift/classic/phases/analysis_state.h"
#include "sift/pipeline/analysis_result.h"
#include "formats/sor/sor_header.h"
#include "runtime/file_io.h"
#include "sift/twoway/pairing.h"
#include "sift/twoway/splice_report.h"
#include "sift/twoway/twoway.h"

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double stepTolerancePulses = 3.0;
constexpr double minToleranceM = 10.0;
constexpr double withinDb = 0.05;
constexpr double percentScale = 100.0;
constexpr double millisecondsPerSecond = 1000.0;

struct InstrumentPair {
  double distanceM = 0.0;
  double lossADb = 0.0;
  double lossBDb = 0.0;
  bool reflective = false;  // either instrument saw a reflection
  std::optional<double> reflectanceADb;
  std::optional<double> reflectanceBDb;
};

// The instruments' events both found, in A's frame.
std::vector<InstrumentPair> instrumentPairs(const sift::AnalysisResult& a,
                                            const sift::AnalysisResult& b, double lengthM,
                                            double toleranceM) {
  struct Candidate {
    double apart;
    std::size_t i;
    std::size_t j;
  };
  const auto inner = [](const formats::InstrumentEvent& e) {
    return e.type == sift::EventType::reflective || e.type == sift::EventType::nonReflect;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < a.instrumentEvents.size(); ++i) {
    for (std::size_t j = 0; j < b.instrumentEvents.size(); ++j) {
      if (!inner(a.instrumentEvents[i]) || !inner(b.instrumentEvents[j])) continue;
      const double apart = std::abs(a.instrumentEvents[i].distanceM -
                                    (lengthM - b.instrumentEvents[j].distanceM));
      if (apart <= toleranceM) candidates.push_back({apart, i, j});
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& x, const Candidate& y) { return x.apart < y.apart; });
  std::vector<bool> usedA(a.instrumentEvents.size());
  std::vector<bool> usedB(b.instrumentEvents.size());
  std::vector<InstrumentPair> pairs;
  for (const Candidate& c : candidates) {
    if (usedA[c.i] || usedB[c.j]) continue;
    usedA[c.i] = usedB[c.j] = true;
    const auto& ea = a.instrumentEvents[c.i];
    const auto& eb = b.instrumentEvents[c.j];
    pairs.push_back({std::midpoint(ea.distanceM, lengthM - eb.distanceM), ea.lossDb, eb.lossDb,
                     ea.type == sift::EventType::reflective || eb.type == sift::EventType::reflective,
                     ea.reflectanceDb, eb.reflectanceDb});
  }
  std::sort(pairs.begin(), pairs.end(), [](const InstrumentPair& x, const InstrumentPair& y) {
    return x.distanceM < y.distanceM;
  });
  return pairs;
}

const sift::twoway::LinkEvent* nearestEvent(const sift::twoway::LinkResult& link, double atM,
                                            double toleranceM) {
  const sift::twoway::LinkEvent* nearest = nullptr;
  for (const auto& e : link.events) {
    if (e.type == sift::EventType::start || e.type == sift::EventType::end) continue;
    const double apart = std::abs(e.distanceM - atM);
    if (apart <= toleranceM && (!nearest || apart < std::abs(nearest->distanceM - atM)))
      nearest = &e;
  }
  return nearest;
}

struct Tally {
  std::size_t instrument = 0;  // events both instruments found
  std::size_t found = 0;       // ... that the two-way analysis found too
  std::vector<double> diffs;   // |ours - theirs|, two-way
  double swapMoveDb = 0.0;     // the largest change of a two-way loss with A and B swapped
  std::size_t swapUnmatched = 0;  // events whose loss is missing on one side of the swap
  std::size_t outOfRange = 0;  // reflectances outside -90..0 dB
  std::size_t fibres = 0;         // pairs judged
  std::size_t verdictsAgree = 0;  // ... whose fibre verdict is the instruments'
};

// How far the two-way losses move when the ends are swapped: each event of
// one run against the other run's event nearest its place.
void swapCheck(const sift::twoway::LinkResult& forward, const sift::twoway::LinkResult& backward,
               double toleranceM, Tally& t) {
  for (const auto& e : forward.events) {
    if (e.type == sift::EventType::start || e.type == sift::EventType::end) continue;
    const auto* m = nearestEvent(backward, backward.lengthM - e.distanceM, toleranceM);
    if (m == nullptr || e.lossDb.has_value() != m->lossDb.has_value()) {
      ++t.swapUnmatched;
      continue;
    }
    if (e.lossDb) t.swapMoveDb = std::max(t.swapMoveDb, std::abs(*e.lossDb - *m->lossDb));
  }
  for (const auto& e : forward.events) {
    for (const auto* r : {&e.reflectanceA, &e.reflectanceB})
      if (r->db() && (*r->db() < sift::lowestReflectanceDb || *r->db() > sift::highestReflectanceDb))
        ++t.outOfRange;
  }
}

double median(std::vector<double> values) {
  if (values.empty()) return notANumber;
  std::sort(values.begin(), values.end());
  const std::size_t m = values.size() / 2;
  return values.size() % 2 == 1 ? values[m] : std::midpoint(values[m - 1], values[m]);
}

std::string text(const std::optional<double>& v) {
  if (!v) return "   -   ";
  constexpr std::size_t numberText = 32;
  char buffer[numberText];
  std::snprintf(buffer, sizeof buffer, "%7.3f", *v);
  return buffer;
}

void printLink(const sift::twoway::LinkResult& link) {
  std::printf("  length %.1f m, step bias %.1f m, anchors %zu, matched %zu, end-to-end %s dB\n",
              link.lengthM, link.positionBiasM, link.anchors, link.matched,
              text(link.endToEndLossDb).c_str());
  for (const auto& e : link.events)
    std::printf("  ours %10.1f %-11s %c%c A %s B %s two-way %s\n", e.distanceM,
                std::string(sift::eventTypeName(e.type)).c_str(), e.seenA ? 'a' : '.',
                e.seenB ? 'b' : '.', text(e.lossADb).c_str(), text(e.lossBDb).c_str(),
                text(e.lossDb).c_str());
}

// The instruments' link: the events both found with their two-way losses
// (the mean of both one-way losses) and both reflectances.
sift::twoway::LinkResult instrumentLink(const std::vector<InstrumentPair>& pairs, double lengthM) {
  sift::twoway::LinkResult link;
  link.lengthM = lengthM;
  sift::twoway::LinkEvent start;
  start.type = sift::EventType::start;
  link.events.push_back(start);
  for (const InstrumentPair& p : pairs) {
    sift::twoway::LinkEvent e;
    e.distanceM = p.distanceM;
    e.type = p.reflective ? sift::EventType::reflective : sift::EventType::nonReflect;
    e.seenA = e.seenB = true;
    e.lossADb = p.lossADb;
    e.lossBDb = p.lossBDb;
    e.lossDb = std::midpoint(p.lossADb, p.lossBDb);
    e.reflectanceA = sift::MeasuredReflectance::fromStored(p.reflectanceADb);
    e.reflectanceB = sift::MeasuredReflectance::fromStored(p.reflectanceBDb);
    link.events.push_back(e);
  }
  sift::twoway::LinkEvent end;
  end.type = sift::EventType::end;
  end.distanceM = lengthM;
  link.events.push_back(end);
  return link;
}

// A fibre's verdict as the splice report gives it (the default limits).
sift::twoway::Verdict fibreVerdict(const sift::twoway::LinkResult& link, double toleranceM) {
  const sift::twoway::LinkResult* links[] = {&link};
  return sift::twoway::buildSpliceReport(links, toleranceM, sift::twoway::SpliceLimits{})
      .fibres.front()
      .verdict;
}

Tally scorePair(const std::string& pathA, const std::string& pathB, sift::Detector detector,
                bool listEvents) {
  const auto started = std::chrono::steady_clock::now();
  sift::Analysis work;
  sift::AnalyseRequest request;
  request.detector = detector;
  request.keepLevels = true;
  const sift::AnalysisResult a = sift::analyseFile(pathA, request, work);
  const sift::AnalysisResult b = sift::analyseFile(pathB, request, work);
  Tally t;
  if (a.status != 0 || b.status != 0) {
    std::printf("%s / %s: not analysed (%s%s)\n", pathA.c_str(), pathB.c_str(), a.error.c_str(),
                b.error.c_str());
    return t;
  }
  const sift::twoway::DirectionView va = sift::twoway::viewOf(a);
  const sift::twoway::DirectionView vb = sift::twoway::viewOf(b);
  const sift::twoway::LinkResult link = sift::twoway::analyseLink(va, vb);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double tolerance =
      std::max(minToleranceM, stepTolerancePulses * std::max(va.pulseM, vb.pulseM));
  std::printf("%s / %s: %.1f ms\n", pathA.c_str(), pathB.c_str(), seconds * millisecondsPerSecond);
  if (listEvents) printLink(link);
  swapCheck(link, sift::twoway::analyseLink(vb, va), tolerance, t);
  const std::vector<InstrumentPair> instrument = instrumentPairs(a, b, link.lengthM, tolerance);
  const double closureM = sift::twoway::closureToleranceM(std::max(va.spacingM, vb.spacingM),
                                                          std::max(va.pulseM, vb.pulseM));
  const sift::twoway::Verdict ours = fibreVerdict(link, closureM);
  const sift::twoway::Verdict theirs = fibreVerdict(instrumentLink(instrument, link.lengthM), closureM);
  ++t.fibres;
  if (ours == theirs) ++t.verdictsAgree;
  std::printf("  fibre verdict: ours %s, the instruments' two-way figures %s\n",
              std::string(sift::twoway::verdictName(ours)).c_str(),
              std::string(sift::twoway::verdictName(theirs)).c_str());
  for (const InstrumentPair& p : instrument) {
    ++t.instrument;
    const double theirs = std::midpoint(p.lossADb, p.lossBDb);
    const auto* ours = nearestEvent(link, p.distanceM, tolerance);
    if (ours && ours->lossDb) {
      ++t.found;
      t.diffs.push_back(std::abs(*ours->lossDb - theirs));
    }
    if (listEvents) {
      std::printf("  inst %10.1f A %7.3f B %7.3f two-way %7.3f | ours %s\n", p.distanceM,
                  p.lossADb, p.lossBDb, theirs,
                  ours ? text(ours->lossDb).c_str() : "missing");
    }
  }
  return t;
}

// What each file's header says of its fibre, for the pairing.
std::vector<sift::twoway::FibreFile> fibreFiles(const std::vector<std::string>& paths) {
  std::vector<sift::twoway::FibreFile> files;
  for (const std::string& path : paths) {
    const runtime::InputFile read = runtime::readInputFile(path);
    files.push_back(read.failure == runtime::ReadFailure::none
                        ? sift::twoway::fibreFileOf(path, read.bytes)
                        : sift::twoway::FibreFile{path, {}, 0, {}, {}, {}});
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool listEvents = false;
  sift::Detector detector = sift::Detector::adaptive;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--events") {
      listEvents = true;
    } else if (args[i] == "--detector" && i + 1 < args.size()) {
      detector = args[++i] == "classic" ? sift::Detector::classic : sift::Detector::adaptive;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr,
                 "usage: twoway_agreement [--events] [--detector classic|adaptive] FILE.sor ...\n");
    return 2;
  }
  std::sort(files.begin(), files.end());
  const sift::twoway::FilePairs pairs = sift::twoway::pairInOneFolder(fibreFiles(files));
  for (const std::size_t i : pairs.unpairedA) std::printf("%s: unpaired\n", files[i].c_str());
  Tally total;
  for (const auto& [i, j] : pairs.pairs) {
    const Tally t = scorePair(files[i], files[j], detector, listEvents);
    total.instrument += t.instrument;
    total.found += t.found;
    total.diffs.insert(total.diffs.end(), t.diffs.begin(), t.diffs.end());
    total.swapMoveDb = std::max(total.swapMoveDb, t.swapMoveDb);
    total.swapUnmatched += t.swapUnmatched;
    total.outOfRange += t.outOfRange;
    total.fibres += t.fibres;
    total.verdictsAgree += t.verdictsAgree;
  }
  const auto within = static_cast<std::size_t>(std::count_if(
      total.diffs.begin(), total.diffs.end(), [](double d) { return d <= withinDb; }));
  const auto share = [](std::size_t part, std::size_t whole) {
    return whole == 0 ? notANumber : percentScale * static_cast<double>(part) / static_cast<double>(whole);
  };
  const double largest =
      total.diffs.empty() ? notANumber : *std::max_element(total.diffs.begin(), total.diffs.end());
  std::printf(
      "\npairs: %zu; events both instruments found: %zu; found by the two-way analysis: %zu "
      "(%.0f %%); two-way loss within %.2f dB: %zu (%.0f %% of those found, %.0f %% of all);"
      " median difference %.3f dB, largest %.3f dB\n",
      pairs.pairs.size(), total.instrument, total.found, share(total.found, total.instrument),
      withinDb, within, share(within, total.found), share(within, total.instrument),
      median(total.diffs), largest);
  std::printf("A and B swapped: two-way losses move by at most %.6f dB, %zu events measured on "
              "one side only; reflectances outside -90..0 dB: %zu\n",
              total.swapMoveDb, total.swapUnmatched, total.outOfRange);
  std::printf("fibre verdicts that agree with the instruments' two-way figures: %zu of %zu (%.0f %%)\n",
              total.verdictsAgree, total.fibres, share(total.verdictsAgree, total.fibres));
  return 0;
}
