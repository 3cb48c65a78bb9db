// sift_agreement: how well tracesift's detectors agree with the event tables
// the instruments stored in their own SOR files.
//
// Usage: sift_agreement [--events] [--categories] [--set NAME=VALUE]...
//                       [--sweep NAME=V1,V2,...] FOLDER
//
// --events      also lists, per file, the instrument's and both detectors' events.
// --categories  sorts every adaptive miss and false event into a category
//               (fibre end early or late, close pair, small step, position
//               off, not visible in the trace, ...), counts them and names the
//               worst files; with --events, each one is listed under its file.
// --set         overrides one value of the adaptive detector's tuning record.
// --sweep       runs the adaptive detector once per listed value of one tuning
//               field over the whole set and scores the choice of value by
//               leave-one-file-out: each file is scored with the value that
//               does best on all the other files.
//
// Every *.sor file under FOLDER (any letter case, subfolders included) with a
// KeyEvents table is analysed by the classic and the adaptive detector. Each
// detector's events are matched one to one with the instrument's, nearest pair
// first, when they lie within max(10 m, 3 sample spacings, 1 % of the
// instrument event's distance). Two sets of counting rules are scored and
// printed alike:
//  neutral  Start rows are left out on both sides; so are the instrument's
//           rows at its origin (its user and front-panel offsets) and past its
//           first End row, and a detected event within tolerance of the origin
//           that matches nothing (the instrument analyses nothing before it).
//           The fibre end is scored only on files whose table has an End row.
//  old      as neutral, except that every detected event up to the origin's
//           tolerance is left out, matched or not, and a table without an End
//           row has its last row taken as the fibre end.
// The per-file lines, the categories and the sweep use the neutral rules.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "formats/sor/key_events.h"
#include "formats/sor/sor_file.h"
#include "runtime/file_io.h"
#include "sift/adaptive/adaptive.h"
#include "sift/pipeline/analysis_result.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double minToleranceM = 10.0;
constexpr double toleranceSpacings = 3.0;
constexpr double toleranceFraction = 0.01;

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
  double theirEndM = nan;
  double ourEndM = nan;
  std::vector<Event> misses;   // instrument events nothing matched
  std::vector<Event> falses;   // detected events nothing matched
  std::vector<Event> matched;  // detected events that matched
};

double toleranceAt(double distanceM, double spacingM) {
  return std::max({minToleranceM, toleranceSpacings * spacingM, toleranceFraction * distanceM});
}

// The classic detector's events from its report rows, losses positive.
std::vector<Event> classicEvents(const sift::AnalysisResult& result) {
  std::vector<Event> events;
  for (const sift::EventRecord& r : result.events) {
    Event e;
    e.type = r.type;
    e.distanceM = r.distanceM;
    // The report writes a loss as a negative number.
    if (e.type == sift::EventType::reflective || e.type == sift::EventType::nonReflect)
      e.lossDb = -r.lossDb.value_or(nan);
    if (e.type == sift::EventType::reflective) e.reflectanceDb = r.reflectanceDb.value_or(nan);
    events.push_back(e);
  }
  return events;
}

std::vector<Event> adaptiveEvents(const sift::AdaptiveResult& result) {
  std::vector<Event> events;
  for (const sift::AdaptiveEvent& a : result.events)
    events.push_back({a.type, a.distanceM, a.lossDb, a.reflectance.db().value_or(nan)});  // loss positive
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

enum class Rules { neutral, old };

// A row this close to the instrument's origin sits at it.
constexpr double atOriginSpacings = 0.5;

// The events of both sides that the rules let take part in the matching.
struct Sides {
  std::vector<const Event*> ours;
  std::vector<const Event*> theirs;
  std::optional<double> theirEndM;  // the fibre end the rules score against
  double originLimitM = 0.0;        // detected events up to here count only when matched
};

Sides selectSides(const std::vector<Event>& detected, const std::vector<Event>& instrument,
                  const formats::KeyEventsTable& table, double spacingM, Rules rules) {
  Sides sides;
  sides.originLimitM = table.originM + toleranceAt(table.originM, spacingM);
  if (rules == Rules::old) {
    sides.theirEndM = formats::instrumentFibreEnd(table);
  } else {
    for (const Event& e : instrument)
      if (e.type == sift::EventType::end) {
        sides.theirEndM = e.distanceM;
        break;
      }
  }
  for (const Event& e : detected) {
    if (e.type == sift::EventType::start) continue;
    if (rules == Rules::old && e.distanceM <= sides.originLimitM) continue;
    sides.ours.push_back(&e);
  }
  // Events the instrument lists past its own fibre end lie in the noise.
  const double theirLast = sides.theirEndM.value_or(std::numeric_limits<double>::infinity());
  const double atOrigin = table.originM + atOriginSpacings * spacingM;
  for (const Event& e : instrument) {
    if (e.type == sift::EventType::start || e.distanceM > theirLast) continue;
    if (rules == Rules::neutral && e.distanceM <= atOrigin) continue;
    sides.theirs.push_back(&e);
  }
  return sides;
}

struct Pair {
  double gap;
  std::size_t a;
  std::size_t b;
};

// Every pair of events within tolerance, nearest first.
std::vector<Pair> candidatePairs(const Sides& sides, double spacingM) {
  std::vector<Pair> pairs;
  for (std::size_t a = 0; a < sides.ours.size(); ++a)
    for (std::size_t b = 0; b < sides.theirs.size(); ++b) {
      const double gap = std::abs(sides.ours[a]->distanceM - sides.theirs[b]->distanceM);
      if (gap <= toleranceAt(sides.theirs[b]->distanceM, spacingM)) pairs.push_back({gap, a, b});
    }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.gap < y.gap; });
  return pairs;
}

void tallyPair(Tally& t, const Event& o, const Event& i) {
  ++t.matched;
  if (o.type == i.type) ++t.sameType;
  if (i.type != sift::EventType::end && !std::isnan(o.lossDb) && !std::isnan(i.lossDb))
    t.lossDiffs.push_back(std::abs(o.lossDb - i.lossDb));
  if (!std::isnan(o.reflectanceDb) && !std::isnan(i.reflectanceDb))
    t.reflectanceDiffs.push_back(std::abs(o.reflectanceDb - i.reflectanceDb));
}

void scoreEnd(FileScore& s, const std::vector<Event>& detected, std::optional<double> theirEnd) {
  const auto ourEnd = detectedEnd(detected);
  s.theirEndM = theirEnd.value_or(nan);
  s.ourEndM = ourEnd.value_or(nan);
  if (!theirEnd || *theirEnd <= 0.0) return;
  s.tally.files = 1;
  if (!ourEnd) return;
  s.endDiffPercent = 100.0 * std::abs(*ourEnd - *theirEnd) / *theirEnd;
  if (s.endDiffPercent <= 1.0) s.tally.endWithin = 1;
}

FileScore score(const std::vector<Event>& detected, const std::vector<Event>& instrument,
                const formats::KeyEventsTable& table, double spacingM,
                Rules rules = Rules::neutral) {
  FileScore s;
  const Sides sides = selectSides(detected, instrument, table, spacingM, rules);
  std::vector<bool> usedA(sides.ours.size());
  std::vector<bool> usedB(sides.theirs.size());
  Tally& t = s.tally;
  for (const Pair& p : candidatePairs(sides, spacingM)) {
    if (usedA[p.a] || usedB[p.b]) continue;
    usedA[p.a] = usedB[p.b] = true;
    tallyPair(t, *sides.ours[p.a], *sides.theirs[p.b]);
  }
  for (std::size_t b = 0; b < sides.theirs.size(); ++b)
    if (!usedB[b]) s.misses.push_back(*sides.theirs[b]);
  t.detected = 0;
  for (std::size_t a = 0; a < sides.ours.size(); ++a) {
    // Near the origin an event counts only when it matches: the instrument
    // reports nothing there for it to be compared with.
    if (!usedA[a] && sides.ours[a]->distanceM <= sides.originLimitM) continue;
    ++t.detected;
    (usedA[a] ? s.matched : s.falses).push_back(*sides.ours[a]);
  }
  t.instrument = sides.theirs.size();
  scoreEnd(s, detected, sides.theirEndM);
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

}  // namespace

namespace {

// ---- Categories of disagreement ---------------------------------------------

// Losses below this (dB) are small steps: near the noise of most traces.
constexpr double smallStepDb = 0.2;
// An unmatched event this many tolerances from an unmatched event of the
// other side is the same event placed too far off.
constexpr double positionOffTolerances = 4.0;
// Two instrument events closer than this many fit windows are a close pair.
constexpr double closePairWindows = 1.0;
// The trace shows an event when its step or its peak stands this many times
// above the noise of the line fits on either side.
constexpr double visibleSigmas = 3.0;
constexpr std::size_t worstFileCount = 8;

// What a detector run needs besides its events to sort disagreements.
struct TraceView {
  const sift::AdaptiveLevels* levels = nullptr;
  double spacingM = 1.0;
  std::int32_t pulse = 1;
  std::int32_t window = 1;
};

struct LineStats {
  double at = 0.0;
  double sigma = 0.0;  // spread of the fitted level at the evaluation point
  bool ok = false;
};

// A least-squares line through levels[a..b] evaluated at x.
LineStats lineAt(const sift::AdaptiveLevels& levels, std::int64_t a, std::int64_t b, double x) {
  LineStats s;
  a = std::max<std::int64_t>(a, 0);
  b = std::min<std::int64_t>(b, static_cast<std::int64_t>(levels.size()) - 1);
  const double m = static_cast<double>(b - a + 1);
  if (m < 3) return s;
  double sx = 0.0;
  double sy = 0.0;
  for (std::int64_t i = a; i <= b; ++i) {
    sx += static_cast<double>(i);
    sy += levels[static_cast<std::size_t>(i)];
  }
  const double mx = sx / m;
  const double my = sy / m;
  double sxx = 0.0;
  double sxy = 0.0;
  for (std::int64_t i = a; i <= b; ++i) {
    const double dx = static_cast<double>(i) - mx;
    sxx += dx * dx;
    sxy += dx * (levels[static_cast<std::size_t>(i)] - my);
  }
  const double slope = sxy / sxx;
  double ss = 0.0;
  for (std::int64_t i = a; i <= b; ++i) {
    const double r = levels[static_cast<std::size_t>(i)] - my - slope * (static_cast<double>(i) - mx);
    ss += r * r;
  }
  s.at = my + slope * (x - mx);
  s.sigma = std::sqrt(ss / m) * std::sqrt(1.0 / m + (x - mx) * (x - mx) / sxx);
  s.ok = true;
  return s;
}

// Whether the stored trace shows an event at distanceM: a step between the
// lines a pulse before and after it, or a peak above the line before it,
// clear of their noise.
bool visibleInTrace(const TraceView& v, double distanceM) {
  const auto i = static_cast<std::int64_t>(std::llround(distanceM / v.spacingM));
  const auto n = static_cast<std::int64_t>(v.levels->size());
  if (i < 0 || i >= n) return false;
  const double x = static_cast<double>(i);
  const LineStats before = lineAt(*v.levels, i - v.pulse - v.window, i - v.pulse - 1, x);
  const LineStats after = lineAt(*v.levels, i + v.pulse + 1, i + v.pulse + v.window, x);
  if (!before.ok || !after.ok) return false;
  const double stepNoise = std::hypot(before.sigma, after.sigma);
  if (std::abs(before.at - after.at) > visibleSigmas * stepNoise) return true;
  double top = -std::numeric_limits<double>::infinity();
  for (std::int64_t k = std::max<std::int64_t>(0, i - v.pulse); k <= std::min(n - 1, i + v.pulse); ++k)
    top = std::max(top, (*v.levels)[static_cast<std::size_t>(k)]);
  const double sampleNoise = before.sigma * std::sqrt(static_cast<double>(v.window));
  return top - before.at > visibleSigmas * sampleNoise;
}

bool nearAny(const Event& e, const std::vector<Event>& others, double reach) {
  return std::any_of(others.begin(), others.end(), [&](const Event& o) {
    return &o != &e && std::abs(o.distanceM - e.distanceM) <= reach;
  });
}

std::string missCategory(const Event& e, const FileScore& s, const std::vector<Event>& theirs,
                         const TraceView& v) {
  const double tolerance = toleranceAt(e.distanceM, v.spacingM);
  if (e.type == sift::EventType::end) {
    if (std::isnan(s.ourEndM)) return "end: none found";
    return s.ourEndM < e.distanceM ? "end: placed early" : "end: placed late";
  }
  if (!std::isnan(s.ourEndM) && e.distanceM > s.ourEndM + tolerance) return "past our early end";
  if (nearAny(e, s.falses, positionOffTolerances * tolerance)) return "position off";
  if (!visibleInTrace(v, e.distanceM)) return "not visible in the trace";
  if (e.type == sift::EventType::nonReflect && std::abs(e.lossDb) < smallStepDb)
    return "small non-reflective (< 0.2 dB)";
  if (nearAny(e, theirs, closePairWindows * v.window * v.spacingM)) return "close pair";
  if (e.type == sift::EventType::reflective) return "reflection missed";
  return "non-reflective missed";
}

std::string falseCategory(const Event& e, const FileScore& s, const TraceView& v) {
  const double tolerance = toleranceAt(e.distanceM, v.spacingM);
  if (e.type == sift::EventType::end) {
    return e.distanceM < s.theirEndM ? "end: placed early" : "end: placed late";
  }
  if (e.distanceM > s.theirEndM + tolerance) return "past their end";
  if (nearAny(e, s.misses, positionOffTolerances * tolerance)) return "position off";
  if (nearAny(e, s.matched, closePairWindows * v.window * v.spacingM))
    return "beside a matched event";
  if (!std::isnan(e.lossDb) && std::abs(e.lossDb) < smallStepDb)
    return "small step (< 0.2 dB): noise or ripple";
  return "other";
}

struct CategoryCounts {
  std::map<std::string, std::size_t> misses;
  std::map<std::string, std::size_t> falses;
  std::vector<std::pair<std::size_t, std::string>> files;  // disagreements, name
};

void addCategories(CategoryCounts& counts, const std::string& name, const FileScore& s,
                   const std::vector<Event>& theirs, const TraceView& v) {
  for (const Event& e : s.misses) ++counts.misses[missCategory(e, s, theirs, v)];
  for (const Event& e : s.falses) ++counts.falses[falseCategory(e, s, v)];
  counts.files.emplace_back(s.misses.size() + s.falses.size(), name);
}

// Each miss and false event of one file with its category, one a line.
void printCategorised(const FileScore& s, const std::vector<Event>& theirs, const TraceView& v) {
  for (const Event& e : s.misses)
    std::printf("  miss  %c%.1f(%.2f): %s\n", sift::eventTypeName(e.type)[0], e.distanceM, e.lossDb,
                missCategory(e, s, theirs, v).c_str());
  for (const Event& e : s.falses)
    std::printf("  false %c%.1f(%.2f): %s\n", sift::eventTypeName(e.type)[0], e.distanceM, e.lossDb,
                falseCategory(e, s, v).c_str());
}

void printCategoryTable(const char* title, const std::map<std::string, std::size_t>& counts) {
  std::vector<std::pair<std::size_t, std::string>> rows;
  rows.reserve(counts.size());
  for (const auto& [name, count] : counts) rows.emplace_back(count, name);
  std::sort(rows.rbegin(), rows.rend());
  std::printf("\n| %s | count |\n|---|---|\n", title);
  for (const auto& [count, name] : rows) std::printf("| %s | %zu |\n", name.c_str(), count);
}

void printCategories(CategoryCounts& counts) {
  printCategoryTable("adaptive misses by category", counts.misses);
  printCategoryTable("adaptive false events by category", counts.falses);
  std::sort(counts.files.rbegin(), counts.files.rend());
  std::printf("\n| worst files (misses + false events) | count |\n|---|---|\n");
  for (std::size_t k = 0; k < std::min(worstFileCount, counts.files.size()); ++k)
    std::printf("| %s | %zu |\n", counts.files[k].second.c_str(), counts.files[k].first);
}

// ---- Options ----------------------------------------------------------------

struct Sweep {
  std::string field;
  std::vector<double> values;
};

struct Options {
  bool listEvents = false;
  bool categories = false;
  sift::AdaptiveTuning tuning;
  std::optional<Sweep> sweep;
  std::string folder;
};

std::optional<double> parseNumber(const std::string& text) {
  try {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used == text.size() && std::isfinite(value)) return value;
  } catch (...) {
  }
  return std::nullopt;
}

bool knownField(const std::string& name) {
  sift::AdaptiveTuning probe;
  return sift::setAdaptiveTuning(probe, name, 0.0);
}

// NAME=VALUE for --set, NAME=V1,V2,... for --sweep.
bool parseAssignment(const std::string& text, std::string& name, std::vector<double>& values) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) return false;
  name = text.substr(0, eq);
  if (!knownField(name)) return false;
  std::size_t from = eq + 1;
  while (from <= text.size()) {
    const auto comma = std::min(text.find(',', from), text.size());
    const auto value = parseNumber(text.substr(from, comma - from));
    if (!value) return false;
    values.push_back(*value);
    from = comma + 1;
  }
  return !values.empty();
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    std::string name;
    std::vector<double> values;
    if (arg == "--events") {
      o.listEvents = true;
    } else if (arg == "--categories") {
      o.categories = true;
    } else if ((arg == "--set" || arg == "--sweep") && k + 1 < argc) {
      if (!parseAssignment(argv[++k], name, values)) return std::nullopt;
      if (arg == "--sweep") {
        o.sweep = Sweep{name, values};
      } else if (values.size() != 1 || !sift::setAdaptiveTuning(o.tuning, name, values[0])) {
        return std::nullopt;
      }
    } else if (o.folder.empty() && arg.rfind("--", 0) != 0) {
      o.folder = arg;
    } else {
      return std::nullopt;
    }
  }
  if (o.folder.empty()) return std::nullopt;
  return o;
}

void printUsage() {
  std::fprintf(stderr,
               "usage: sift_agreement [--events] [--categories] [--set NAME=VALUE]... "
               "[--sweep NAME=V1,V2,...] <folder>\ntuning fields:");
  for (const sift::AdaptiveTuningField& f : sift::adaptiveTuningFields())
    std::fprintf(stderr, " %.*s=%g", static_cast<int>(f.name.size()), f.name.data(),
                 sift::AdaptiveTuning{}.*f.value);
  std::fprintf(stderr, "\n");
}

// ---- Files ------------------------------------------------------------------

bool isSor(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return ext == ".sor";
}

// One file with an instrument table that the adaptive loader reads.
struct Sample {
  std::string path;
  std::string name;
  std::vector<std::uint8_t> bytes;
  formats::KeyEventsTable table;
  sift::AdaptiveTrace trace;
  std::vector<Event> classic;  // the classic detector's events
};

std::optional<std::vector<Sample>> loadSamples(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && isSor(it->path())) files.push_back(it->path());
  if (ec) return std::nullopt;
  std::sort(files.begin(), files.end());
  std::vector<Sample> samples;
  sift::Analysis work;
  for (const auto& path : files) {
    Sample s;
    s.path = path.string();
    s.name = path.filename().string();
    auto bytes = runtime::readWholeFile(s.path);
    if (!bytes) continue;
    s.bytes = std::move(*bytes);
    const formats::SorFile sor = formats::parseSor(s.bytes);
    s.table = formats::readKeyEvents(sor);
    if (s.table.events.empty()) continue;
    sift::AdaptiveLoadResult loaded = sift::loadAdaptiveTrace(s.path, sor);
    if (loaded.status != sift::AdaptiveLoad::ok) continue;
    s.trace = std::move(loaded.trace);
    s.classic = classicEvents(sift::analyse(s.path, sor, sift::AnalyseRequest{}, work));
    samples.push_back(std::move(s));
  }
  return samples;
}

// ---- Sweep with leave-one-file-out ------------------------------------------

// One figure to choose a value by: recall, precision and the share of files
// whose fibre end lies within 1 %, weighted alike.
double objective(const Tally& t) {
  const auto share = [](std::size_t part, std::size_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
  };
  return share(t.matched, t.instrument) + share(t.matched, t.detected) +
         share(t.endWithin, t.files);
}

void runSweep(const std::vector<Sample>& samples, const Options& o) {
  const Sweep& sweep = *o.sweep;
  // perValue[v][f]: file f's tally with value v.
  std::vector<std::vector<Tally>> perValue;
  std::vector<Tally> totals(sweep.values.size());
  for (std::size_t v = 0; v < sweep.values.size(); ++v) {
    sift::AdaptiveTuning tuning = o.tuning;
    (void)sift::setAdaptiveTuning(tuning, sweep.field, sweep.values[v]);
    std::vector<Tally>& row = perValue.emplace_back();
    for (const Sample& s : samples) {
      const auto ours = adaptiveEvents(sift::detectAdaptive(s.trace, tuning));
      row.push_back(score(ours, instrumentEvents(s.table), s.table, s.trace.resolutionM).tally);
      add(totals[v], row.back());
    }
  }
  std::printf("| %s | recall | precision | fibre end within 1 %% | objective |\n|---|---|---|---|---|\n",
              sweep.field.c_str());
  for (std::size_t v = 0; v < sweep.values.size(); ++v) {
    const Tally& t = totals[v];
    std::printf("| %g | %.1f %% | %.1f %% | %zu/%zu | %.3f |\n", sweep.values[v],
                percent(t.matched, t.instrument), percent(t.matched, t.detected), t.endWithin,
                t.files, objective(t));
  }
  Tally held;
  std::vector<std::size_t> chosen(sweep.values.size());
  for (std::size_t f = 0; f < samples.size(); ++f) {
    std::size_t best = 0;
    double bestScore = -1.0;
    for (std::size_t v = 0; v < sweep.values.size(); ++v) {
      Tally rest = totals[v];
      const Tally& mine = perValue[v][f];
      rest.instrument -= mine.instrument;
      rest.detected -= mine.detected;
      rest.matched -= mine.matched;
      rest.endWithin -= mine.endWithin;
      rest.files -= mine.files;
      if (objective(rest) > bestScore) {
        bestScore = objective(rest);
        best = v;
      }
    }
    ++chosen[best];
    add(held, perValue[best][f]);
  }
  std::printf("\nleave-one-file-out: recall %.1f %%, precision %.1f %%, fibre end %zu/%zu; chosen:",
              percent(held.matched, held.instrument), percent(held.matched, held.detected),
              held.endWithin, held.files);
  for (std::size_t v = 0; v < sweep.values.size(); ++v)
    if (chosen[v] > 0) std::printf(" %g (%zu files)", sweep.values[v], chosen[v]);
  std::printf("\n");
}

// ---- The whole comparison ---------------------------------------------------

void compareAll(const std::vector<Sample>& samples, const Options& o) {
  Tally classicTotal;
  Tally adaptiveTotal;
  Tally classicOld;
  Tally adaptiveOld;
  CategoryCounts counts;
  for (const Sample& s : samples) {
    const double spacing = s.trace.resolutionM;
    const std::vector<Event> instrument = instrumentEvents(s.table);
    const sift::AdaptiveResult result = sift::detectAdaptive(s.trace, o.tuning);
    const std::vector<Event> ours = adaptiveEvents(result);
    const FileScore classic = score(s.classic, instrument, s.table, spacing);
    const FileScore adaptive = score(ours, instrument, s.table, spacing);
    std::printf("%s\n", s.name.c_str());
    if (o.listEvents) {
      printEvents("instrument", instrument);
      printEvents("classic", s.classic);
      printEvents("adaptive", ours);
    }
    printScore("classic", classic);
    printScore("adaptive", adaptive);
    add(classicTotal, classic.tally);
    add(adaptiveTotal, adaptive.tally);
    add(classicOld, score(s.classic, instrument, s.table, spacing, Rules::old).tally);
    add(adaptiveOld, score(ours, instrument, s.table, spacing, Rules::old).tally);
    const TraceView view{&s.trace.levels, spacing, std::max(1, result.pulseSamples),
                         std::max(1, result.fitWindow)};
    if (o.categories) addCategories(counts, s.name, adaptive, instrument, view);
    if (o.categories && o.listEvents) printCategorised(adaptive, instrument, view);
  }
  std::printf(
      "\n| detector | instrument events | recall | precision | type agreement |"
      " fibre end within 1 %% | median loss difference | median reflectance difference |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  printTotal("classic, neutral rules", classicTotal);
  printTotal("adaptive, neutral rules", adaptiveTotal);
  printTotal("classic, old rules", classicOld);
  printTotal("adaptive, old rules", adaptiveOld);
  if (o.categories) printCategories(counts);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    printUsage();
    return 2;
  }
  const auto samples = loadSamples(options->folder);
  if (!samples) {
    std::fprintf(stderr, "%s : cannot read folder\n", options->folder.c_str());
    return 2;
  }
  if (options->sweep) {
    runSweep(*samples, *options);
  } else {
    compareAll(*samples, *options);
  }
  return 0;
}
