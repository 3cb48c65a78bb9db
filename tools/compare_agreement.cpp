// compare_agreement: how well tracesift's comparison of a trace with its
// baseline finds known changes on real traces.
//
// Usage: compare_agreement [--list] [--seeds N] [--spread] [--write DIR] FILE.sor|DIR...
//        compare_agreement --cost FILE.sor
//
// Each trace (the baseline) is measured again with the test helper: a new
// 0.3 dB loss in the middle of its longest stretch of visible backscatter,
// its first inner event with backscatter after it grown by 0.5 dB, a break
// two thirds along the backscatter a break could be seen on, each with fresh
// noise of the trace's own size; and the fresh noise alone. A change goes
// only where it could be seen (see visibleAt: on the backscatter, 3 dB above
// the noise floor, one sample's noise below the change); a trace with no
// such place counts it apart, as unseen, never as found. A change counts as
// found when the comparison reports it within max(10 m, 3 spacings, 1.5
// pulse lengths) of its place, the loss change within 0.1 dB (a break: the
// fibre end there), with status 1; noise alone must give no change. Prints
// both shares (targets 95 % and 95 %) and the misses of each file; --list
// names every miss, --write DIR writes each missed later measurement there
// (BASENAME.CASE.SEED.sor, to compare with the baseline by hand). --spread
// prints what fresh noise alone moves: every loss change that passes the
// noise test and every reflectance change of a matched reflection, with the
// limits at 0 (the ground for the default limits). --cost times the
// comparison of FILE with its fresh-noise later measurement against one
// adaptive analysis of each (the target: at most twice their sum).
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/file_io.h"
#include "sift/compare/compare.h"
#include "sift/pipeline/analysis_result.h"
#include "tests/support/later_measurement.h"

namespace {

namespace cmp = sift::compare;

constexpr double newLossDb = 0.3;
constexpr double grownLossDb = 0.5;
constexpr double lossWithinDb = 0.1;
constexpr double breakShare = 2.0 / 3.0;
constexpr double percent = 100.0;
constexpr double half = 0.5;
constexpr std::uint32_t seedStride = 7919;  // a prime: each trial's noise its own

enum class Case { newLoss, grown, breakage, noise };
constexpr const char* caseNames[] = {"new loss", "grown event", "break", "noise alone"};

struct Tally {
  int tried[4] = {};
  int passed[4] = {};
  int unplaced[4] = {};                    // no place on the trace where it could be seen
  std::map<std::string, std::array<int, 4>> missesByFile;
  std::vector<double> noiseLossDb;         // |loss change| under fresh noise alone
  std::vector<double> noiseReflectanceDb;  // |reflectance change| under fresh noise alone
};

// What fresh noise alone moves, with both limits at 0.
void collectSpread(const cmp::Comparison& c, Tally& tally) {
  for (const cmp::Change& ch : c.changes) {
    if (ch.kind == cmp::ChangeKind::reflectanceChange && ch.refReflectanceDb && ch.newReflectanceDb)
      tally.noiseReflectanceDb.push_back(std::abs(*ch.newReflectanceDb - *ch.refReflectanceDb));
    else if (ch.lossChangeDb)
      tally.noiseLossDb.push_back(std::abs(*ch.lossChangeDb));
  }
}

void printSpread(const char* name, std::vector<double> values, double limitDb) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double share) {
    return values.empty() ? 0.0 : values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
  };
  constexpr double p95 = 0.95;
  const auto above = std::count_if(values.begin(), values.end(), [&](double v) { return v >= limitDb; });
  std::printf("noise alone, %s: %zu values, median %.3f, 95 %% %.3f, largest %.3f dB, %td at or above %.1f dB\n",
              name, values.size(), at(half), at(p95), values.empty() ? 0.0 : values.back(), above, limitDb);
}

struct Baseline {
  std::string path;
  std::vector<std::uint8_t> bytes;
  sift::AnalysisResult result;
  std::vector<double> levels;
};

sift::AnalysisResult analyseBytes(const std::string& name, std::span<const std::uint8_t> bytes) {
  sift::AnalyseRequest request{sift::Detector::adaptive, true};
  return sift::analyse(name, bytes, request);
}

// Where a change could be seen at all, from the baseline trace alone: on
// the backscatter (past the launch's zone and a pulse, a pulse before the
// fibre end, a place tolerance away from every inner event's zone), the
// level there (a median over a few samples) at least visibleMarginDb above
// the noise floor (the median level past the fibre end and a pulse; a trace
// cut before its light ends shows none and passes), and the noise of one
// sample there below the change's size, and the file's points able to hold
// the level that much lower (a file whose points lie near their largest
// value cannot show a break deeper than the room left).
constexpr double visibleMarginDb = 3.0;
constexpr int levelReach = 8;       // the level is the median of 2 x 8 + 1 samples
constexpr int leastFloorSamples = 16;

struct Backscatter {
  double originM = 0.0;
  double spacingM = 0.0;
  int pulse = 1;
  int from = 0;  // first sample on the backscatter
  int to = 0;    // one past the last
  std::optional<double> floorDb;
  double lowestDb = 0.0;  // the lowest level the file's points can hold
  std::vector<double> noise;
  std::vector<std::uint8_t> nearEvent;  // 1 within a tolerance of an inner event's zone
};

double medianOf(std::vector<double> values) {
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

int sampleOf(const Backscatter& s, double metres) {
  return static_cast<int>(std::lround((metres - s.originM) / s.spacingM));
}

Backscatter backscatterOf(const Baseline& b) {
  Backscatter s;
  s.spacingM = b.result.trace->resolution;
  const cmp::TraceSide side = cmp::sideOf(b.result, {});
  s.pulse = std::max(1, static_cast<int>(std::lround(side.pulseM / s.spacingM)));
  // Event distances may count from an origin other than sample 0.
  for (const sift::EventRecord& e : b.result.events)
    if (e.sampleIndex > 0) s.originM = e.distanceM - e.sampleIndex * s.spacingM;
  const int count = static_cast<int>(b.levels.size());
  const auto& launch = b.result.events.front();
  s.from = std::max(0, sampleOf(s, launch.zoneEndM.value_or(launch.distanceM)) + s.pulse);
  const int end = sampleOf(s, b.result.events.back().distanceM);
  s.to = std::clamp(end - s.pulse, 0, count);
  if (end + s.pulse + leastFloorSamples <= count)
    s.floorDb = medianOf(std::vector<double>(b.levels.begin() + end + s.pulse, b.levels.end()));
  s.noise = testsupport::localNoiseDb(b.levels);
  s.lowestDb = testsupport::lowestSorLevel(b.bytes).value_or(0.0);
  s.nearEvent.assign(b.levels.size(), 0);
  const int reach = static_cast<int>(std::ceil(cmp::placeToleranceM(s.spacingM, side.pulseM) / s.spacingM));
  for (const sift::EventRecord& e : b.result.events) {
    if (e.type != sift::EventType::nonReflect && e.type != sift::EventType::reflective) continue;
    const int a = std::max(0, sampleOf(s, e.distanceM) - reach);
    const int z = std::min(count, sampleOf(s, std::max(e.distanceM, e.zoneEndM.value_or(e.distanceM))) + reach + 1);
    for (int k = a; k < z; ++k) s.nearEvent[static_cast<std::size_t>(k)] = 1;
  }
  return s;
}

bool visibleAt(const Baseline& b, const Backscatter& s, int at, double sizeDb) {
  if (at < s.from || at >= s.to) return false;
  const auto i = static_cast<std::size_t>(at);
  if (!(s.noise[i] < sizeDb)) return false;
  const std::size_t lo = i > levelReach ? i - levelReach : 0;
  const std::size_t hi = std::min(b.levels.size(), i + levelReach + 1);
  const double level = medianOf(std::vector<double>(b.levels.begin() + static_cast<std::ptrdiff_t>(lo),
                                                    b.levels.begin() + static_cast<std::ptrdiff_t>(hi)));
  if (level - sizeDb < s.lowestDb) return false;
  return !s.floorDb || level >= *s.floorDb + visibleMarginDb;
}

// The samples away from every event where a change of `sizeDb` could be seen.
std::vector<int> visibleSamples(const Baseline& b, const Backscatter& s, double sizeDb) {
  std::vector<int> found;
  for (int k = s.from; k < s.to; ++k)
    if (s.nearEvent[static_cast<std::size_t>(k)] == 0 && visibleAt(b, s, k, sizeDb)) found.push_back(k);
  return found;
}

// The middle of the longest run of visible samples.
std::optional<int> quietPlace(const std::vector<int>& visible) {
  std::size_t best = 0;
  std::size_t bestLength = 0;
  for (std::size_t a = 0; a < visible.size();) {
    std::size_t z = a + 1;
    while (z < visible.size() && visible[z] == visible[z - 1] + 1) ++z;
    if (z - a > bestLength) {
      bestLength = z - a;
      best = a;
    }
    a = z;
  }
  if (bestLength == 0) return std::nullopt;
  return visible[best + bestLength / 2];
}

struct Trial {
  Case kind;
  testsupport::LaterChanges changes;
  double placeM = 0.0;
  double lossDb = 0.0;
  bool placed = true;  // false: nowhere on this trace could the change be seen
};

std::vector<Trial> trialsOf(const Baseline& b, std::uint32_t seed) {
  const Backscatter s = backscatterOf(b);
  std::vector<Trial> trials;
  const auto add = [&](Case kind, std::optional<int> at, double lossDb) {
    Trial t{kind, {}, at ? s.originM + *at * s.spacingM : 0.0, lossDb, at.has_value()};
    t.changes.pulseSamples = s.pulse;
    t.changes.seed = seed * seedStride + static_cast<std::uint32_t>(kind);
    if (at && kind == Case::breakage) t.changes.breakAt = *at;
    if (at && (kind == Case::newLoss || kind == Case::grown)) t.changes.losses.push_back({*at, lossDb});
    trials.push_back(t);
  };
  add(Case::newLoss, quietPlace(visibleSamples(b, s, newLossDb)), newLossDb);
  // The first inner event with backscatter after it to grow.
  std::optional<int> grownAt;
  bool anyEvent = false;
  for (const sift::EventRecord& e : b.result.events) {
    if (e.type != sift::EventType::nonReflect && e.type != sift::EventType::reflective) continue;
    anyEvent = true;
    const int after = sampleOf(s, std::max(e.distanceM, e.zoneEndM.value_or(e.distanceM))) + s.pulse;
    if (!visibleAt(b, s, after, grownLossDb)) continue;
    grownAt = sampleOf(s, e.distanceM);
    break;
  }
  if (anyEvent) add(Case::grown, grownAt, grownLossDb);
  // A break two thirds along the backscatter a break could be seen on.
  const std::vector<int> breakable = visibleSamples(b, s, visibleMarginDb);
  add(Case::breakage,
      breakable.empty() ? std::nullopt
                        : std::optional<int>(breakable[static_cast<std::size_t>(
                              static_cast<double>(breakable.size() - 1) * breakShare)]),
      0.0);
  add(Case::noise, 0, 0.0);
  return trials;
}

bool judged(const Trial& t, const cmp::Comparison& c, double toleranceM) {
  if (t.kind == Case::noise) return c.changes.empty();
  for (const cmp::Change& ch : c.changes) {
    if (std::abs(ch.distanceM - t.placeM) > toleranceM) continue;
    if (t.kind == Case::breakage && ch.kind == cmp::ChangeKind::fibreEndMoved) return true;
    if (t.kind != Case::breakage && ch.lossChangeDb && std::abs(*ch.lossChangeDb - t.lossDb) <= lossWithinDb)
      return true;
  }
  return false;
}

void describe(const Baseline& b, const Trial& t, const cmp::Comparison& c) {
  std::printf("miss %s %s at %.1f m:", b.path.c_str(), caseNames[static_cast<int>(t.kind)], t.placeM);
  for (const cmp::Change& ch : c.changes)
    std::printf(" [%s %.1f m %.3f dB]", std::string(cmp::kindName(ch.kind)).c_str(), ch.distanceM,
                ch.lossChangeDb.value_or(NAN));
  if (!c.refusal.empty()) std::printf(" refused: %s", c.refusal.c_str());
  std::printf("\n");
}

// The later measurement of a missed trial, for a look with tracesift --compare.
void writeMiss(const std::string& folder, const Baseline& b, const Trial& t, std::uint32_t seed,
               std::span<const std::uint8_t> bytes) {
  std::string name = std::filesystem::path(b.path).stem().string() + "." + caseNames[static_cast<int>(t.kind)] +
                     "." + std::to_string(seed) + ".sor";
  std::replace(name.begin(), name.end(), ' ', '_');
  if (!runtime::writeFileAtomically((std::filesystem::path(folder) / name).string(), bytes))
    std::fprintf(stderr, "cannot write %s in %s\n", name.c_str(), folder.c_str());
}

struct Options {
  bool list = false;
  bool spread = false;
  unsigned seeds = 3;
  std::string writeFolder;  // not empty: missed later measurements written there
};

void runTrials(const Baseline& b, std::uint32_t seed, const Options& o, Tally& tally) {
  const cmp::Acquisition acquisition = cmp::acquisitionOf(b.bytes);
  const cmp::TraceSide ref = cmp::sideOf(b.result, acquisition);
  for (const Trial& t : trialsOf(b, seed)) {
    const auto kind = static_cast<int>(t.kind);
    if (!t.placed) {
      ++tally.unplaced[kind];
      if (o.list) std::printf("unseen %s %s: no place on its backscatter\n", b.path.c_str(), caseNames[kind]);
      continue;
    }
    const auto bytes = testsupport::withSorLevels(b.bytes, testsupport::laterLevels(b.levels, t.changes));
    if (!bytes) continue;
    const sift::AnalysisResult later = analyseBytes(b.path, *bytes);
    if (later.status != 0) continue;
    const cmp::Comparison c = cmp::compareTraces(ref, cmp::sideOf(later, cmp::acquisitionOf(*bytes)), {});
    const bool ok = judged(t, c, cmp::placeToleranceM(ref.spacingM, ref.pulseM));
    ++tally.tried[kind];
    tally.passed[kind] += ok ? 1 : 0;
    if (!ok) {
      ++tally.missesByFile[b.path][static_cast<std::size_t>(kind)];
      if (o.list) describe(b, t, c);
      if (!o.writeFolder.empty()) writeMiss(o.writeFolder, b, t, seed, *bytes);
    }
    if (t.kind == Case::noise && o.spread)
      collectSpread(cmp::compareTraces(ref, cmp::sideOf(later, cmp::acquisitionOf(*bytes)), {0.0, 0.0}), tally);
  }
}

void printTally(const Tally& tally) {
  int found = 0;
  int tried = 0;
  for (int k = 0; k < 4; ++k) {
    std::printf("%-12s %4d of %4d (%.1f %%), %d with no place it could be seen\n", caseNames[k], tally.passed[k],
                tally.tried[k], tally.tried[k] ? percent * tally.passed[k] / tally.tried[k] : 0.0,
                tally.unplaced[k]);
    if (k < 3) {
      found += tally.passed[k];
      tried += tally.tried[k];
    }
  }
  std::printf("misses by file (new loss, grown event, break, noise alone):\n");
  for (const auto& [path, misses] : tally.missesByFile)
    std::printf("  %d %d %d %d  %s\n", misses[0], misses[1], misses[2], misses[3], path.c_str());
  std::printf("changes found %.1f %% (target 95), noise alone clean %.1f %% (target 95)",
              tried ? percent * found / tried : 0.0,
              tally.tried[3] ? percent * tally.passed[3] / tally.tried[3] : 0.0);
}

std::vector<std::string> inputsOf(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const std::string& a : args) {
    std::error_code ec;
    if (!std::filesystem::is_directory(a, ec)) {
      files.push_back(a);
      continue;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(a, ec)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
      if (entry.is_regular_file() && ext == ".sor") files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// The cost of comparing FILE with a later measurement of it (fresh noise):
// the median over `repeats` runs of one adaptive analysis of each trace, and
// of the whole comparison (both analyses and compareTraces), in seconds.
constexpr int costRepeats = 9;

double secondsOf(const auto& work) {
  std::vector<double> runs;
  for (int r = 0; r < costRepeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return medianOf(runs);
}

int measureCost(const std::string& path) {
  const std::vector<std::uint8_t> bytes = runtime::readInputFile(path).bytes;
  const auto levels = testsupport::sorLevels(bytes);
  if (!levels) {
    std::fprintf(stderr, "%s: no points to measure again\n", path.c_str());
    return 2;
  }
  const auto later = testsupport::withSorLevels(bytes, testsupport::laterLevels(*levels, {}));
  const double ref = secondsOf([&] { (void)analyseBytes(path, bytes); });
  const double now = secondsOf([&] { (void)analyseBytes(path, *later); });
  std::size_t changes = 0;
  const double both = secondsOf([&] {
    const sift::AnalysisResult a = analyseBytes(path, bytes);
    const sift::AnalysisResult b = analyseBytes(path, *later);
    changes = cmp::compareTraces(cmp::sideOf(a, cmp::acquisitionOf(bytes)),
                                 cmp::sideOf(b, cmp::acquisitionOf(*later)), {}).changes.size();
  });
  std::printf("%s: adaptive analysis %.4f s (REF), %.4f s (NEW); comparison %.4f s, %.2f x the two analyses "
              "(target at most 2 x), compareTraces alone %.4f s; %zu changes\n",
              path.c_str(), ref, now, both, both / (ref + now), both - ref - now, changes);
  return 0;
}

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") o.list = true;
    else if (arg == "--spread") o.spread = true;
    else if (arg == "--seeds" && i + 1 < argc) o.seeds = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (arg == "--write" && i + 1 < argc) o.writeFolder = argv[++i];
    else if (arg == "--cost" && i + 1 < argc) return measureCost(argv[i + 1]);
    else args.push_back(arg);
  }
  Tally tally;
  int skipped = 0;
  for (const std::string& path : inputsOf(args)) {
    Baseline b{path, runtime::readInputFile(path).bytes, {}, {}};
    b.result = analyseBytes(path, b.bytes);
    const auto levels = testsupport::sorLevels(b.bytes);
    if (b.result.status != 0 || !levels || !b.result.trace || b.result.events.size() < 2) {
      ++skipped;
      continue;
    }
    b.levels = *levels;
    for (unsigned s = 1; s <= o.seeds; ++s) runTrials(b, s, o, tally);
  }
  printTally(tally);
  std::printf("; %d files skipped\n", skipped);
  if (o.spread) {
    const cmp::Limits defaults;
    printSpread("loss change past the noise test", tally.noiseLossDb, defaults.minLossChangeDb);
    printSpread("reflectance change", tally.noiseReflectanceDb, defaults.minReflectanceChangeDb);
  }
  return 0;
}
