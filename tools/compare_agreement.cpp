// compare_agreement: how well tracesift's comparison of a trace with its
// baseline finds known changes on real traces.
//
// Usage: compare_agreement [--list] [--seeds N] [--spread] FILE.sor|DIR...
//
// Each trace (the baseline) is measured again with the test helper: a new
// 0.3 dB loss in the middle of its longest section, its first inner event
// grown by 0.5 dB, a break two thirds along the fibre, each with fresh noise
// of the trace's own size; and the fresh noise alone. A change counts as
// found when the comparison reports it within max(10 m, 3 spacings, 1.5
// pulse lengths) of its place, the loss change within 0.1 dB (a break: the
// fibre end there), with status 1; noise alone must give no change. Prints
// both shares (targets 95 % and 95 %); --list names every miss. --spread
// prints what fresh noise alone moves: every loss change that passes the
// noise test and every reflectance change of a matched reflection, with the
// limits at 0 (the ground for the default limits).
#include <algorithm>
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

// The middle of the longest stretch between two events, as a sample.
std::optional<int> quietPlace(const sift::AnalysisResult& r, double spacingM) {
  double best = 0.0;
  double at = 0.0;
  for (std::size_t k = 0; k + 1 < r.events.size(); ++k) {
    const double from = r.events[k].zoneEndM.value_or(r.events[k].distanceM);
    const double length = r.events[k + 1].distanceM - std::max(from, r.events[k].distanceM);
    if (length > best) {
      best = length;
      at = std::max(from, r.events[k].distanceM) + length * half;
    }
  }
  if (best <= 0.0) return std::nullopt;
  return static_cast<int>(at / spacingM);
}

struct Trial {
  Case kind;
  testsupport::LaterChanges changes;
  double placeM = 0.0;
  double lossDb = 0.0;
};

std::vector<Trial> trialsOf(const Baseline& b, std::uint32_t seed) {
  const double spacingM = b.result.trace->resolution;
  const cmp::TraceSide side = cmp::sideOf(b.result, {});
  const int pulse = std::max(1, static_cast<int>(std::lround(side.pulseM / spacingM)));
  // Event distances may count from an origin other than sample 0.
  double originM = 0.0;
  for (const sift::EventRecord& e : b.result.events)
    if (e.sampleIndex > 0) originM = e.distanceM - e.sampleIndex * spacingM;
  std::vector<Trial> trials;
  const auto add = [&](Case kind, double placeM, double lossDb) {
    Trial t{kind, {}, placeM, lossDb};
    t.changes.pulseSamples = pulse;
    t.changes.seed = seed * seedStride + static_cast<std::uint32_t>(kind);
    const int at = static_cast<int>(std::lround((placeM - originM) / spacingM));
    if (kind == Case::breakage) t.changes.breakAt = at;
    if (kind == Case::newLoss || kind == Case::grown) t.changes.losses.push_back({at, lossDb});
    trials.push_back(t);
  };
  if (const auto q = quietPlace(b.result, spacingM)) add(Case::newLoss, *q * spacingM, newLossDb);
  for (const sift::EventRecord& e : b.result.events) {
    if (e.type != sift::EventType::nonReflect && e.type != sift::EventType::reflective) continue;
    add(Case::grown, e.distanceM, grownLossDb);
    break;
  }
  const double startM = b.result.events.front().zoneEndM.value_or(0.0);
  const double endM = b.result.events.back().distanceM;
  add(Case::breakage, startM + (endM - startM) * breakShare, 0.0);
  add(Case::noise, 0.0, 0.0);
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

void runTrials(const Baseline& b, std::uint32_t seed, bool list, bool spread, Tally& tally) {
  const cmp::Acquisition acquisition = cmp::acquisitionOf(b.bytes);
  const cmp::TraceSide ref = cmp::sideOf(b.result, acquisition);
  for (const Trial& t : trialsOf(b, seed)) {
    const auto bytes = testsupport::withSorLevels(b.bytes, testsupport::laterLevels(b.levels, t.changes));
    if (!bytes) continue;
    const sift::AnalysisResult later = analyseBytes(b.path, *bytes);
    if (later.status != 0) continue;
    const cmp::Comparison c = cmp::compareTraces(ref, cmp::sideOf(later, cmp::acquisitionOf(*bytes)), {});
    const bool ok = judged(t, c, cmp::placeToleranceM(ref.spacingM, ref.pulseM));
    ++tally.tried[static_cast<int>(t.kind)];
    tally.passed[static_cast<int>(t.kind)] += ok ? 1 : 0;
    if (!ok && list) describe(b, t, c);
    if (t.kind == Case::noise && spread)
      collectSpread(cmp::compareTraces(ref, cmp::sideOf(later, cmp::acquisitionOf(*bytes)), {0.0, 0.0}), tally);
  }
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

int main(int argc, char** argv) {
  bool list = false;
  bool spread = false;
  unsigned seeds = 3;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") list = true;
    else if (arg == "--spread") spread = true;
    else if (arg == "--seeds" && i + 1 < argc) seeds = static_cast<unsigned>(std::stoul(argv[++i]));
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
    for (unsigned s = 1; s <= seeds; ++s) runTrials(b, s, list, spread, tally);
  }
  int found = 0;
  int tried = 0;
  for (int k = 0; k < 4; ++k) {
    std::printf("%-12s %4d of %4d (%.1f %%)\n", caseNames[k], tally.passed[k], tally.tried[k],
                tally.tried[k] ? percent * tally.passed[k] / tally.tried[k] : 0.0);
    if (k < 3) {
      found += tally.passed[k];
      tried += tally.tried[k];
    }
  }
  std::printf("changes found %.1f %% (target 95), noise alone clean %.1f %% (target 95); %d files skipped\n",
              tried ? percent * found / tried : 0.0,
              tally.tried[3] ? percent * tally.passed[3] / tally.tried[3] : 0.0, skipped);
  if (spread) {
    const cmp::Limits defaults;
    printSpread("loss change past the noise test", tally.noiseLossDb, defaults.minLossChangeDb);
    printSpread("reflectance change", tally.noiseReflectanceDb, defaults.minReflectanceChangeDb);
  }
  return 0;
}
