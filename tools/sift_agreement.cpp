// sift_agreement: how well tracesift's detectors agree with the event tables
// the instruments stored in their own SOR files.
//
// Usage: sift_agreement [--events] FOLDER
//
// --events also lists, per file, the instrument's and both detectors' events.
//
// Every *.sor file under FOLDER (any letter case, subfolders included) with a
// KeyEvents table is analysed by the classic and the adaptive detector. Each
// detector's events are matched one to one with the instrument's, nearest pair
// first, when they lie within max(10 m, 3 sample spacings, 1 % of the
// instrument event's distance). Start rows are left out on both sides, and so
// are detected events up to the instrument's origin (its user and front-panel
// offsets): the instrument analyses nothing before it. Events the instrument
// lists past its first End event are left out too.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "runtime/file_io.h"
#include "sift/adaptive/adaptive.h"
#include "sift/classic/analysis.h"
#include "formats/key_events.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double minToleranceM = 10.0;
constexpr double toleranceSpacings = 3.0;
constexpr double toleranceFraction = 0.01;
constexpr std::size_t rowFields = 9;

struct Event {
  sift::EventType type = sift::EventType::nonReflect;
  double distanceM = 0.0;
  double lossDb = nan;
  double reflectanceDb = nan;
};

struct Tally {
  std::size_t instrument = 0;
  std::size_t detected = 0;
  std::size_t matched = 0;
  std::size_t sameType = 0;
  std::size_t files = 0;
  std::size_t endWithin = 0;
  std::vector<double> lossDiffs;
  std::vector<double> reflectanceDiffs;
};

struct FileScore {
  Tally tally;
  double endDiffPercent = nan;
};

double toleranceAt(double distanceM, double spacingM) {
  return std::max({minToleranceM, toleranceSpacings * spacingM, toleranceFraction * distanceM});
}

double parseOr(const std::string& text, double fallback) {
  if (text.empty()) return fallback;
  try {
    return std::stod(text);
  } catch (...) {
    return fallback;
  }
}

sift::EventType typeNamed(const std::string& name) {
  for (const auto type : {sift::EventType::start, sift::EventType::reflective,
                          sift::EventType::nonReflect, sift::EventType::end})
    if (sift::eventTypeName(type) == name) return type;
  return sift::EventType::nonReflect;
}

// Events of a report line: rows of nine comma-terminated fields.
std::vector<Event> parseReport(const std::string& output) {
  std::string line = output;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  if (const auto nl = line.rfind('\n'); nl != std::string::npos) line = line.substr(nl + 1);
  std::vector<std::string> fields;
  std::string field;
  for (const char ch : line) {
    if (ch == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += ch;
    }
  }
  std::vector<Event> events;
  for (std::size_t r = 0; r + rowFields <= fields.size(); r += rowFields) {
    Event e;
    e.type = typeNamed(fields[r + 1]);
    e.distanceM = parseOr(fields[r + 2], nan);
    // The report writes a loss as a negative number.
    if (e.type == sift::EventType::reflective || e.type == sift::EventType::nonReflect)
      e.lossDb = -parseOr(fields[r + 3], nan);
    if (e.type == sift::EventType::reflective) e.reflectanceDb = parseOr(fields[r + 4], nan);
    events.push_back(e);
  }
  return events;
}

std::vector<Event> adaptiveEvents(const sift::AdaptiveResult& result) {
  std::vector<Event> events;
  for (const sift::AdaptiveEvent& a : result.events)
    events.push_back({a.type, a.distanceM, a.lossDb, a.reflectanceDb});  // loss positive
  return events;
}

std::vector<Event> instrumentEvents(const formats::KeyEventsTable& table) {
  std::vector<Event> events;
  for (const formats::InstrumentEvent& k : table.events)
    events.push_back({k.type, k.distanceM, k.lossDb, k.reflectanceDb.value_or(nan)});
  return events;
}

double median(std::vector<double> values) {
  if (values.empty()) return nan;
  std::sort(values.begin(), values.end());
  const std::size_t m = values.size() / 2;
  return values.size() % 2 == 1 ? values[m] : std::midpoint(values[m - 1], values[m]);
}

std::optional<double> detectedEnd(const std::vector<Event>& events) {
  for (const Event& e : events)
    if (e.type == sift::EventType::end) return e.distanceM;
  return std::nullopt;
}

FileScore score(const std::vector<Event>& detected, const std::vector<Event>& instrument,
                const formats::KeyEventsTable& table, double spacingM) {
  FileScore s;
  std::vector<const Event*> ours;
  std::vector<const Event*> theirs;
  const double originLimit = table.originM + toleranceAt(table.originM, spacingM);
  for (const Event& e : detected)
    if (e.type != sift::EventType::start && e.distanceM > originLimit) ours.push_back(&e);
  // Events the instrument lists past its own fibre end lie in the noise.
  const double theirEnd = formats::instrumentFibreEnd(table).value_or(0.0);  // table not empty
  for (const Event& e : instrument)
    if (e.type != sift::EventType::start && e.distanceM <= theirEnd) theirs.push_back(&e);

  struct Pair {
    double gap;
    std::size_t a;
    std::size_t b;
  };
  std::vector<Pair> pairs;
  for (std::size_t a = 0; a < ours.size(); ++a)
    for (std::size_t b = 0; b < theirs.size(); ++b) {
      const double gap = std::abs(ours[a]->distanceM - theirs[b]->distanceM);
      if (gap <= toleranceAt(theirs[b]->distanceM, spacingM)) pairs.push_back({gap, a, b});
    }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.gap < y.gap; });
  std::vector<bool> usedA(ours.size());
  std::vector<bool> usedB(theirs.size());
  Tally& t = s.tally;
  for (const Pair& p : pairs) {
    if (usedA[p.a] || usedB[p.b]) continue;
    usedA[p.a] = usedB[p.b] = true;
    const Event& o = *ours[p.a];
    const Event& i = *theirs[p.b];
    ++t.matched;
    if (o.type == i.type) ++t.sameType;
    if (i.type != sift::EventType::end && !std::isnan(o.lossDb) && !std::isnan(i.lossDb))
      t.lossDiffs.push_back(std::abs(o.lossDb - i.lossDb));
    if (!std::isnan(o.reflectanceDb) && !std::isnan(i.reflectanceDb))
      t.reflectanceDiffs.push_back(std::abs(o.reflectanceDb - i.reflectanceDb));
  }
  t.instrument = theirs.size();
  t.detected = ours.size();
  t.files = 1;
  const auto ourEnd = detectedEnd(detected);
  if (ourEnd && theirEnd > 0.0) {
    s.endDiffPercent = 100.0 * std::abs(*ourEnd - theirEnd) / theirEnd;
    if (s.endDiffPercent <= 1.0) t.endWithin = 1;
  }
  return s;
}

void printEvents(const char* label, const std::vector<Event>& events) {
  std::printf("  %-10s", label);
  for (const Event& e : events)
    std::printf(" %c%.1f(%.2f)", sift::eventTypeName(e.type)[0], e.distanceM, e.lossDb);
  std::printf("\n");
}

void add(Tally& total, const Tally& t) {
  total.instrument += t.instrument;
  total.detected += t.detected;
  total.matched += t.matched;
  total.sameType += t.sameType;
  total.files += t.files;
  total.endWithin += t.endWithin;
  total.lossDiffs.insert(total.lossDiffs.end(), t.lossDiffs.begin(), t.lossDiffs.end());
  total.reflectanceDiffs.insert(total.reflectanceDiffs.end(), t.reflectanceDiffs.begin(),
                                t.reflectanceDiffs.end());
}

double percent(std::size_t part, std::size_t whole) {
  return whole == 0 ? nan : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

void printScore(const char* label, const FileScore& s) {
  const Tally& t = s.tally;
  std::printf(
      "  %-8s recall %3zu/%-3zu precision %3zu/%-3zu type %3zu/%-3zu end %7.2f %%"
      "  loss %6.3f dB  refl %6.2f dB\n",
      label, t.matched, t.instrument, t.matched, t.detected, t.sameType, t.matched,
      s.endDiffPercent, median(t.lossDiffs), median(t.reflectanceDiffs));
}

void printTotal(const char* label, const Tally& t) {
  std::printf(
      "| %s | %zu | %.1f %% | %.1f %% | %.1f %% | %zu/%zu (%.0f %%) | %.3f dB | %.2f dB |\n", label,
      t.instrument, percent(t.matched, t.instrument), percent(t.matched, t.detected),
      percent(t.sameType, t.matched), t.endWithin, t.files, percent(t.endWithin, t.files),
      median(t.lossDiffs), median(t.reflectanceDiffs));
}

bool isSor(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return ext == ".sor";
}

}  // namespace

int main(int argc, char** argv) {
  const bool listEvents = argc == 3 && std::string(argv[1]) == "--events";
  if (argc != 2 && !listEvents) {
    std::fprintf(stderr, "usage: sift_agreement [--events] <folder>\n");
    return 2;
  }
  const char* folder = argv[argc - 1];
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && isSor(it->path())) files.push_back(it->path());
  if (ec) {
    std::fprintf(stderr, "%s : cannot read folder\n", folder);
    return 2;
  }
  std::sort(files.begin(), files.end());

  Tally classicTotal;
  Tally adaptiveTotal;
  for (const auto& path : files) {
    const std::string name = path.string();
    const auto bytes = runtime::readWholeFile(name);
    if (!bytes) continue;
    const formats::KeyEventsTable table = formats::readKeyEvents(*bytes);
    if (table.events.empty()) continue;
    const sift::AdaptiveLoadResult loaded = sift::loadAdaptiveTrace(name, *bytes);
    if (loaded.status != sift::AdaptiveLoad::ok) continue;
    const double spacing = loaded.trace.resolutionM;
    const std::vector<Event> instrument = instrumentEvents(table);
    const std::vector<Event> classicEvents = parseReport(sift::runOnBytes(name, *bytes).output);
    const std::vector<Event> ours = adaptiveEvents(sift::detectAdaptive(loaded.trace));
    const FileScore classic = score(classicEvents, instrument, table, spacing);
    const FileScore adaptive = score(ours, instrument, table, spacing);
    std::printf("%s\n", path.filename().string().c_str());
    if (listEvents) {
      printEvents("instrument", instrument);
      printEvents("classic", classicEvents);
      printEvents("adaptive", ours);
    }
    printScore("classic", classic);
    printScore("adaptive", adaptive);
    add(classicTotal, classic.tally);
    add(adaptiveTotal, adaptive.tally);
  }
  std::printf(
      "\n| detector | instrument events | recall | precision | type agreement |"
      " fibre end within 1 %% | median loss difference | median reflectance difference |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  printTotal("classic", classicTotal);
  printTotal("adaptive", adaptiveTotal);
  return 0;
}
