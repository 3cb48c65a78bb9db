// The adaptive detector on synthetic traces with known events, and its
// report line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sift/adaptive/adaptive.h"
#include "sift/classic/report_text.h"
#include "sift/pipeline/analysis_result.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

using sift::EventType;

struct Expected {
  EventType type;
  int at;       // sample index
  double loss;  // dB; NaN when not checked
};

struct Case {
  const char* name;
  testsupport::TraceShape shape;
  std::uint16_t pulseNs;
  std::int32_t dataSpacing;
  std::vector<Expected> events;  // after the Start row, End last
  std::uint16_t lossThreshold = 200;  // 0.001 dB
};

testsupport::TraceShape baseShape() {
  testsupport::TraceShape shape;
  shape.splices = {{3000, 0.3}, {7000, 0.25}};
  shape.reflections = {{5000, 3.0, 0.5}};
  return shape;
}

// The events of baseShape(), its fibre ending at the builder's default end.
std::vector<Expected> baseEvents() {
  return {{EventType::nonReflect, 3000, 0.3},
          {EventType::reflective, 5000, 0.5},
          {EventType::nonReflect, 7000, 0.25},
          {EventType::end, 12000, std::nan("")}};
}

// Clean, noisy, finely sampled, dark-ended and gaining links.
std::vector<Case> baseCases() {
  const double none = std::nan("");
  std::vector<Case> all;
  all.push_back({"clean", baseShape(), 100, 489738, baseEvents()});
  {
    Case c{"noisy", baseShape(), 100, 489738, baseEvents()};
    c.shape.noiseDb = 0.05;
    all.push_back(c);
  }
  {
    // Half the sample spacing and a short pulse: every scale shrinks.
    Case c{"fine spacing", baseShape(), 10, 244869, baseEvents()};
    c.shape.lossPerSample = 0.0001;
    all.push_back(c);
  }
  {
    // A non-reflective end: the trace falls straight into the noise.
    Case c{"dark end", baseShape(), 100, 489738, {}};
    c.shape.endReflectionDb = 0.0;
    c.shape.fibreEnd = 10000;
    c.shape.splices = {{4000, 0.5}};
    c.shape.reflections = {};
    // The builder's dark end starts falling 30 samples after fibreEnd.
    c.events = {{EventType::nonReflect, 4000, 0.5}, {EventType::end, 10030, none}};
    all.push_back(c);
  }
  {
    // A gainer (negative loss) between two connectors.
    Case c{"gainer", baseShape(), 100, 489738, {}};
    c.shape.splices = {{6000, -0.3}};
    c.shape.reflections = {{3000, 4.0, 0.4}, {8000, 2.0, 0.3}};
    c.events = {{EventType::reflective, 3000, 0.4},
                {EventType::nonReflect, 6000, -0.3},
                {EventType::reflective, 8000, 0.3},
                {EventType::end, 12000, none}};
    all.push_back(c);
  }
  return all;
}

// Links whose launch or fibre end the detector must find apart from the
// usual shape: no launch peak, a connector by the launch, a fibre running on
// past the last sample.
std::vector<Case> launchAndEndCases() {
  const double none = std::nan("");
  std::vector<Case> all;
  {
    // No launch peak: the trace starts on the fibre's backscatter, and the
    // first connector reflects more than anything before it.
    Case c{"no launch peak", baseShape(), 100, 489738, {}};
    c.shape.launchPeak = 0;
    c.shape.launchDecay = 1;
    c.shape.reflections = {{200, 8.0, 0.5}};
    c.shape.splices = {{7000, 0.25}};
    c.events = {{EventType::reflective, 200, 0.5},
                {EventType::nonReflect, 7000, 0.25},
                {EventType::end, 12000, none}};
    all.push_back(c);
  }
  {
    // A connector less than a fit window after the launch zone.
    Case c{"connector by the launch", baseShape(), 100, 489738, {}};
    c.shape.launchDecay = 20;
    c.shape.reflections = {{80, 4.0, 0.5}};
    c.shape.splices = {{7000, 0.25}};
    c.events = {{EventType::reflective, 80, 0.5},
                {EventType::nonReflect, 7000, 0.25},
                {EventType::end, 12000, none}};
    all.push_back(c);
  }
  {
    // The fibre runs on past the last sample: the trace never reaches the
    // noise floor, and its tail is fibre, not a floor to end at.
    Case c{"fibre past the trace", baseShape(), 100, 489738, {}};
    c.shape.noiseDb = 0.05;
    c.shape.fibreEnd = c.shape.samples + 100;
    c.shape.reflections = {};
    c.shape.splices = {{5000, 0.3}};
    c.events = {{EventType::nonReflect, 5000, 0.3}, {EventType::end, c.shape.samples - 1, none}};
    all.push_back(c);
  }
  return all;
}

// Links with a receive cable or steps closer than the fit windows.
std::vector<Case> closeEventCases() {
  const double none = std::nan("");
  std::vector<Case> all;
  {
    // A connector a little way before the end (a receive cable): fibre
    // backscatter resumes after it, so the fibre ends at the far end, not at
    // the connector, though the tail windows of the end test reach the noise.
    Case c{"receive cable", baseShape(), 100, 489738, {}};
    c.shape.noiseDb = 0.05;
    c.shape.splices = {};
    c.shape.reflections = {{11850, 3.0, 0.5}};
    c.events = {{EventType::reflective, 11850, 0.5}, {EventType::end, 12000, none}};
    all.push_back(c);
  }
  {
    // Small steps closer together than two fit windows on a quiet trace:
    // the window-long lines beside each step reach across its neighbours,
    // so they are found between lines of a couple of pulse lengths.
    Case c{"close small steps", baseShape(), 100, 489738, {}};
    c.shape.noiseDb = 0.003;
    c.shape.reflections = {};
    c.shape.splices = {{3000, 0.1}, {3090, 0.12}, {3180, 0.1}, {3270, 0.15}};
    c.lossThreshold = 50;
    for (const auto& splice : c.shape.splices)
      c.events.push_back({EventType::nonReflect, splice.at, splice.lossDb});
    c.events.push_back({EventType::end, 12000, none});
    all.push_back(c);
  }
  return all;
}

std::vector<Case> cases() {
  std::vector<Case> all = baseCases();
  for (Case& c : launchAndEndCases()) all.push_back(std::move(c));
  for (Case& c : closeEventCases()) all.push_back(std::move(c));
  return all;
}

sift::AdaptiveTrace load(const Case& c) {
  testsupport::SyntheticSor synthetic;
  synthetic.pulsewidth = c.pulseNs;
  synthetic.dataSpacing = c.dataSpacing;
  synthetic.lossThreshold = c.lossThreshold;
  const auto bytes = testsupport::buildSyntheticSor(c.shape, synthetic);
  auto loaded = sift::loadAdaptiveTrace(c.name, bytes);
  EXPECT_EQ(loaded.status, sift::AdaptiveLoad::ok) << loaded.message;
  return loaded.trace;
}

TEST(AdaptiveDetect, FindsKnownEventsAtTheirPlaceWithTheirLoss) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const sift::AdaptiveTrace trace = load(c);
    const sift::AdaptiveResult r = sift::detectAdaptive(trace);
    SCOPED_TRACE(sift::reportText(sift::adaptiveEventRecords(r)));
    ASSERT_EQ(r.events.size(), c.events.size() + 1);
    EXPECT_EQ(r.events.front().type, EventType::start);
    const int positionTolerance = std::max(3, r.pulseSamples / 2);
    for (std::size_t k = 0; k < c.events.size(); ++k) {
      const Expected& want = c.events[k];
      const sift::AdaptiveEvent& got = r.events[k + 1];
      SCOPED_TRACE("event " + std::to_string(k + 1));
      EXPECT_EQ(got.type, want.type);
      EXPECT_NEAR(got.index, want.at, positionTolerance);
      EXPECT_NEAR(got.distanceM, got.index * trace.resolutionM, 1e-9);
      if (!std::isnan(want.loss)) {
        EXPECT_NEAR(got.lossDb, want.loss, 0.05);
      }
    }
    // Each long section between two events after the launch has the fibre's
    // attenuation, fitted over the whole section.
    const double fibreDbPerKm = c.shape.lossPerSample / trace.resolutionM * 1000.0;
    constexpr int longSection = 1000;
    for (std::size_t k = 2; k < r.events.size(); ++k) {
      if (r.events[k].index - r.events[k - 1].index < longSection) continue;
      SCOPED_TRACE("section before event " + std::to_string(k));
      EXPECT_NEAR(r.events[k].sectionDbPerKm, fibreDbPerKm, 0.05 * fibreDbPerKm);
    }
  }
}

// A fibre cut part way: its backscatter falls straight into the noise floor
// (over 20 dB from one sample to the next) with no end reflection. Its end
// is the fall, within a pulse length, on long pulses as on short ones, also
// with a small splice less than a fit window before the fall (the tail
// windows of the end test reach the noise from there: it ended at the splice,
// 110 samples early, at 500 ns and 2.5 m a sample).
TEST(AdaptiveDetect, AFibreBrokenIntoItsNoiseFloorEndsAtTheFall) {
  struct Break {
    std::uint16_t pulseNs;
    std::int32_t dataSpacing;  // 1248400: about 2.5 m a sample; 489738: about 1 m
    int fall;                  // the first sample in the noise floor
    double floorNoiseDb;       // spread of the floor
  };
  for (const Break b : {Break{500, 1248400, 8503, 0.6}, Break{500, 1248400, 8503, 3.0},
                        Break{500, 489738, 8503, 3.0}, Break{1000, 1248400, 6200, 1.0},
                        Break{100, 489738, 9000, 0.6}}) {
    SCOPED_TRACE(std::to_string(b.pulseNs) + " ns");
    testsupport::TraceShape shape;
    shape.splices = {{3000, 0.3}, {b.fall - 110, 0.15}};
    shape.reflections = {};
    shape.noiseDb = 0.02;
    shape.fibreEnd = shape.samples + 100;  // the builder's own end lies past the trace
    std::vector<double> levels = testsupport::traceLevels(shape);
    std::uint32_t seed = 7;
    for (std::size_t i = static_cast<std::size_t>(b.fall); i < levels.size(); ++i) {
      seed = seed * 1664525U + 1013904223U;
      const double uniform = static_cast<double>(seed >> 8) / static_cast<double>(1U << 24);
      levels[i] = shape.noiseFloorDb + b.floorNoiseDb * (2.0 * uniform - 1.0);
    }
    testsupport::SyntheticSor synthetic;
    synthetic.pulsewidth = b.pulseNs;
    synthetic.dataSpacing = b.dataSpacing;
    synthetic.points = testsupport::levelsToPoints(levels);
    const auto loaded = sift::loadAdaptiveTrace("cut.sor", testsupport::buildSor(synthetic));
    ASSERT_EQ(loaded.status, sift::AdaptiveLoad::ok);
    const sift::AdaptiveResult r = sift::detectAdaptive(loaded.trace);
    SCOPED_TRACE(sift::reportText(sift::adaptiveEventRecords(r)));
    ASSERT_GE(r.events.size(), 2U);
    EXPECT_EQ(r.events.back().type, EventType::end);
    EXPECT_NEAR(r.events.back().index, b.fall, r.pulseSamples);
  }
}

// The header's end-of-fibre threshold: an instrument that states one ends
// the fibre at the first loss reaching it, though backscatter resumes after
// it. The loss comes just after a stretch falling far faster than fibre (the
// launch's tail), so the line before it is tilted: extrapolated along the
// fibre after the loss, it lies below that fibre and hid the drop. Below the
// threshold, or with no threshold stated, the fibre runs on to its far end.
TEST(AdaptiveDetect, ALossReachingTheStatedEndThresholdEndsTheFibre) {
  struct Row {
    const char* name;
    std::uint16_t endThreshold;  // 0.001 dB; 0: none stated
    double lossDb;
    bool endsThere;
  };
  constexpr int tailFrom = 70;
  constexpr int lossAt = 300;
  constexpr double tailDb = 2.0;  // the tail's fall above the fibre's own
  for (const Row row : {Row{"loss over the threshold", 1500, 2.0, true},
                        Row{"loss under the threshold", 3000, 2.0, false},
                        Row{"no threshold stated", 0, 2.0, false}}) {
    SCOPED_TRACE(row.name);
    testsupport::TraceShape shape;
    shape.reflections = {};
    shape.splices = {{lossAt, row.lossDb}};
    shape.noiseDb = 0.02;
    shape.noiseFloorDb = -40.0;
    std::vector<double> levels = testsupport::traceLevels(shape);
    for (int i = tailFrom; i < lossAt; ++i)
      levels[static_cast<std::size_t>(i)] += tailDb * (lossAt - i) / (lossAt - tailFrom);
    testsupport::SyntheticSor synthetic;
    synthetic.endThreshold = row.endThreshold;
    synthetic.points = testsupport::levelsToPoints(levels);
    const auto loaded = sift::loadAdaptiveTrace(row.name, testsupport::buildSor(synthetic));
    ASSERT_EQ(loaded.status, sift::AdaptiveLoad::ok);
    const sift::AdaptiveResult r = sift::detectAdaptive(loaded.trace);
    SCOPED_TRACE(sift::reportText(sift::adaptiveEventRecords(r)));
    ASSERT_GE(r.events.size(), 2U);
    EXPECT_EQ(r.events.back().type, EventType::end);
    EXPECT_NEAR(r.events.back().index, row.endsThere ? lossAt : shape.fibreEnd,
                2 * r.pulseSamples);
  }
}

// A declared launch offset: the span under test starts after the launch
// cable and ends before a receive cable of about the same length, at the
// connector that many metres before the far end; the cable past it is not
// reported. Without an offset, or with no connector near that place, the
// fibre ends at its far end.
TEST(AdaptiveDetect, TheSpanEndsBeforeAReceiveCableMirroringTheLaunchOffset) {
  struct Row {
    const char* name;
    std::int32_t userOffset;  // 100 ps
    int spanEnd;              // the connector ending the span
    int wantEnd;              // where the fibre should end
  };
  // 1000 samples of launch cable, about 1 m a sample: 48974 x 100 ps.
  constexpr int launchCable = 1000;
  constexpr std::int32_t launchOffset = 48974;
  constexpr int farEnd = 12000;
  for (const Row row : {Row{"receive cable as long as the launch", launchOffset, 11010, 11010},
                        Row{"no offset declared", 0, 11010, farEnd},
                        Row{"connector far from the mirror", launchOffset, 9000, farEnd}}) {
    SCOPED_TRACE(row.name);
    testsupport::TraceShape shape;
    shape.splices = {{6000, 0.5}};
    shape.reflections = {{launchCable, 3.0, 0.4}, {row.spanEnd, 3.0, 0.4}};
    shape.noiseDb = 0.02;
    testsupport::SyntheticSor synthetic;
    synthetic.userOffset = row.userOffset;
    const auto loaded =
        sift::loadAdaptiveTrace(row.name, testsupport::buildSyntheticSor(shape, synthetic));
    ASSERT_EQ(loaded.status, sift::AdaptiveLoad::ok);
    const sift::AdaptiveResult r = sift::detectAdaptive(loaded.trace);
    SCOPED_TRACE(sift::reportText(sift::adaptiveEventRecords(r)));
    ASSERT_GE(r.events.size(), 4U);
    EXPECT_EQ(r.events.back().type, EventType::end);
    EXPECT_NEAR(r.events.back().index, row.wantEnd, r.pulseSamples);
    // The launch connector and the splice stay events of the span.
    EXPECT_NEAR(r.events[1].index, launchCable, r.pulseSamples);
    EXPECT_NEAR(r.events[2].index, 6000, r.pulseSamples);
  }
}

// A fall spread linearly over a ramp, from `at` on.
struct Ramp {
  int at;
  int length;  // samples
  double lossDb;
};

// A trace of bare fibre (no splice or reflection, the given noise) with the
// ramps cut into it, each after `shape(levels)` has shaped the fibre, run
// through the detector; every ramp must come out as one step at its start
// (within `tolerance` samples) with its whole loss (within `lossTolerance`).
template <class Shape>
void expectRampsFound(const char* name, double noiseDb, const std::vector<Ramp>& ramps,
                      Shape shapeFibre, double tolerance, double lossTolerance) {
  testsupport::TraceShape shape;
  shape.splices = {};
  shape.reflections = {};
  shape.noiseDb = noiseDb;
  std::vector<double> levels = testsupport::traceLevels(shape);
  shapeFibre(levels, shape);
  for (const Ramp& ramp : ramps)
    for (int i = ramp.at; i < shape.fibreEnd + 40; ++i)
      levels[static_cast<std::size_t>(i)] -=
          ramp.lossDb * std::min(1.0, static_cast<double>(i - ramp.at) / ramp.length);
  testsupport::SyntheticSor synthetic;
  synthetic.points = testsupport::levelsToPoints(levels);
  synthetic.lossThreshold = 50;
  const auto loaded = sift::loadAdaptiveTrace(name, testsupport::buildSor(synthetic));
  ASSERT_EQ(loaded.status, sift::AdaptiveLoad::ok);
  const sift::AdaptiveResult r = sift::detectAdaptive(loaded.trace);
  SCOPED_TRACE(sift::reportText(sift::adaptiveEventRecords(r)));
  ASSERT_EQ(r.events.size(), ramps.size() + 2);
  for (std::size_t k = 0; k < ramps.size(); ++k) {
    const sift::AdaptiveEvent& got = r.events[k + 1];
    EXPECT_EQ(got.type, EventType::nonReflect);
    EXPECT_NEAR(got.index, ramps[k].at, tolerance);
    EXPECT_NEAR(got.lossDb, ramps[k].lossDb, lossTolerance);
  }
}

// A step whose fall is spread over a ramp of two pulse lengths: the window
// lines beside a point a little before the ramp reach into it and tilt, so
// a step of the other sign shows there; the link still has one event per
// ramp, each with the ramp's whole loss. (The pulse is 10 samples.)
TEST(AdaptiveDetect, ASpreadStepIsOneEvent) {
  expectRampsFound(
      "ramps", 0.002, {{3000, 10, 0.2}, {5000, 20, 0.15}, {7000, 20, 0.3}},
      [](std::vector<double>&, const testsupport::TraceShape&) {}, 5, 0.02);
}

// A gainer six pulse lengths after a reflection: the short means beside a
// pulse on the reflection's tail tilt with it and show a loss there, which
// must not take the gainer's place.
TEST(AdaptiveDetect, AGainerAfterAReflectionStaysAGain) {
  testsupport::TraceShape shape;
  shape.splices = {};
  shape.reflections = {{3000, 3.0, 0.2}};
  shape.noiseDb = 0.002;
  std::vector<double> levels = testsupport::traceLevels(shape);
  constexpr int gainAt = 3060;
  constexpr int rampLength = 10;  // one pulse
  constexpr double gainDb = 0.3;
  for (int i = gainAt; i < shape.fibreEnd + 40; ++i)
    levels[static_cast<std::size_t>(i)] +=
        gainDb * std::min(1.0, static_cast<double>(i - gainAt) / rampLength);
  testsupport::SyntheticSor synthetic;
  synthetic.points = testsupport::levelsToPoints(levels);
  synthetic.lossThreshold = 50;
  const auto loaded = sift::loadAdaptiveTrace("gainer", testsupport::buildSor(synthetic));
  ASSERT_EQ(loaded.status, sift::AdaptiveLoad::ok);
  const sift::AdaptiveResult r = sift::detectAdaptive(loaded.trace);
  SCOPED_TRACE(sift::reportText(sift::adaptiveEventRecords(r)));
  ASSERT_EQ(r.events.size(), 4U);
  EXPECT_EQ(r.events[1].type, EventType::reflective);
  EXPECT_EQ(r.events[2].type, EventType::nonReflect);
  EXPECT_NEAR(r.events[2].index, gainAt, 0.5 * r.pulseSamples);
  EXPECT_NEAR(r.events[2].lossDb, -gainDb, 0.03);
}

// A quiet trace whose residual from a straight line is a slow ripple of
// +-0.02 dB (twelve pulse lengths a period) with 0.1 dB steps, each spread
// over one and a half pulse lengths: the ripple moves the section lines
// nearly as much as such a step does (pruned on them alone, none is kept),
// but only the steps steepen the trace over a pulse or two, so each is kept
// and placed where its transition starts.
TEST(AdaptiveDetect, SmallSpreadStepsOnARipplingQuietTrace) {
  const auto ripple = [](std::vector<double>& levels, const testsupport::TraceShape& shape) {
    constexpr double pi = 3.141592653589793;
    constexpr double rippleDb = 0.02;
    constexpr double ripplePeriod = 120.0;  // samples; the pulse is 10
    for (int i = 100; i < shape.fibreEnd + 40; ++i)
      levels[static_cast<std::size_t>(i)] += rippleDb * std::sin(2.0 * pi * i / ripplePeriod);
  };
  const std::vector<Ramp> steps = {{3040, 15, 0.1}, {5440, 15, 0.1}, {8080, 15, 0.1}};
  expectRampsFound("ripple", 0.001, steps, ripple, 10, 0.03);
}

TEST(AdaptiveDetect, ScalesFollowPulseWidthAndSpacing) {
  const auto all = cases();
  const sift::AdaptiveResult wide = sift::detectAdaptive(load(all[0]));    // 100 ns, ~1 m
  const sift::AdaptiveResult narrow = sift::detectAdaptive(load(all[2]));  // 10 ns, ~0.5 m
  EXPECT_EQ(wide.pulseSamples, 10);
  EXPECT_EQ(narrow.pulseSamples, 2);
  EXPECT_GT(wide.fitWindow, narrow.fitWindow);
}

TEST(AdaptiveDetect, ReflectanceFollowsPeakHeight) {
  Case low = cases()[4];
  Case high = low;
  high.shape.reflections[1].heightDb = 4.0;
  const auto a = sift::detectAdaptive(load(low));
  const auto b = sift::detectAdaptive(load(high));
  SCOPED_TRACE(sift::reportText(sift::adaptiveEventRecords(a)) + sift::reportText(sift::adaptiveEventRecords(b)));
  ASSERT_EQ(a.events.size(), 5U);
  ASSERT_EQ(b.events.size(), 5U);
  ASSERT_EQ(a.events[3].type, EventType::reflective);
  ASSERT_EQ(b.events[3].type, EventType::reflective);
  // 2 dB -> 4 dB above the backscatter: 10 log10((10^0.8 - 1) / (10^0.4 - 1)) = 5.45 dB
  ASSERT_TRUE(a.events[3].reflectance.measured() && b.events[3].reflectance.measured());
  EXPECT_NEAR(*b.events[3].reflectance.db() - *a.events[3].reflectance.db(), 5.45, 0.1);
}

TEST(AdaptiveDetect, OddTracesStillGiveOrderedEventsFromStartToEnd) {
  struct Odd {
    const char* name;
    std::vector<std::uint16_t> points;
    std::uint16_t pulseNs;
    std::int32_t dataSpacing;
  };
  std::vector<std::uint16_t> noise(5000);
  std::uint32_t state = 7;
  for (auto& p : noise) {
    state = state * 1664525U + 1013904223U;
    p = static_cast<std::uint16_t>(20000 + (state >> 20));
  }
  const std::vector<Odd> odd = {
      {"flat", std::vector<std::uint16_t>(64, 1000), 100, 489738},
      {"pulse longer than the trace", std::vector<std::uint16_t>(3000, 1000), 65535, 1},
      {"noise only", noise, 10, 489738},
      {"noise, no pulse width", noise, 0, 489738},
  };
  for (const Odd& o : odd) {
    SCOPED_TRACE(o.name);
    testsupport::SyntheticSor synthetic;
    synthetic.points = o.points;
    synthetic.pulsewidth = o.pulseNs;
    synthetic.dataSpacing = o.dataSpacing;
    const auto loaded = sift::loadAdaptiveTrace(o.name, testsupport::buildSor(synthetic));
    ASSERT_EQ(loaded.status, sift::AdaptiveLoad::ok);
    const sift::AdaptiveResult r = sift::detectAdaptive(loaded.trace);
    ASSERT_GE(r.events.size(), 2U);
    EXPECT_EQ(r.events.front().type, EventType::start);
    EXPECT_EQ(r.events.back().type, EventType::end);
    for (std::size_t k = 0; k < r.events.size(); ++k) {
      EXPECT_GE(r.events[k].index, 0);
      EXPECT_LT(r.events[k].index, static_cast<std::int32_t>(o.points.size()));
      if (k > 0) {
        EXPECT_GE(r.events[k].index, r.events[k - 1].index);
      }
    }
  }
}

TEST(AdaptiveTuning, OverridesByNameChangeTheDetection) {
  const sift::AdaptiveTrace trace = load(cases()[0]);
  sift::AdaptiveTuning tuning;
  EXPECT_FALSE(sift::setAdaptiveTuning(tuning, "noSuchField", 1.0));
  // A reflection must now stand 5 dB high: the 3 dB connector is no longer one.
  ASSERT_TRUE(sift::setAdaptiveTuning(tuning, "minPeakDb", 5.0));
  const auto isReflection = [](const sift::AdaptiveEvent& e) {
    return e.type == EventType::reflective;
  };
  const auto plain = sift::detectAdaptive(trace);
  const auto tuned = sift::detectAdaptive(trace, tuning);
  EXPECT_EQ(std::count_if(plain.events.begin(), plain.events.end(), isReflection), 1);
  EXPECT_EQ(std::count_if(tuned.events.begin(), tuned.events.end(), isReflection), 0);
  // Every field is reachable by its name.
  for (const sift::AdaptiveTuningField& field : sift::adaptiveTuningFields()) {
    sift::AdaptiveTuning probe;
    EXPECT_TRUE(sift::setAdaptiveTuning(probe, field.name, 2.5)) << field.name;
    EXPECT_EQ(probe.*field.value, 2.5) << field.name;
  }
}

TEST(AdaptiveReport, RowsInTheClassicFormat) {
  const sift::AdaptiveResult r = sift::detectAdaptive(load(cases()[0]));
  const std::string line = sift::reportText(sift::adaptiveEventRecords(r));
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  const auto commas = static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
  EXPECT_EQ(commas, 9 * r.events.size());
  EXPECT_EQ(line.rfind("1,Start,", 0), 0U);
  EXPECT_NE(line.find(",Non-Reflect,"), std::string::npos);
  EXPECT_NE(line.find(",Reflective,"), std::string::npos);
  EXPECT_NE(line.find(std::to_string(r.events.size()) + ",End,"), std::string::npos);
  // Losses are written negative, as the classic report writes them.
  const std::string nonReflect = ",Non-Reflect,";
  const auto row = line.find(nonReflect);
  ASSERT_NE(row, std::string::npos);
  const auto loss = line.find(',', row + nonReflect.size()) + 1;
  EXPECT_EQ(line.compare(loss, 4, "-0.3"), 0) << line;
}

TEST(AdaptiveRun, DetectorOptionPrintsTheChosenReportLine) {
  const std::string example = std::string(TRACE_EXAMPLES_DIR) + "/demo.sor";
  const auto adaptive = testsupport::runProgram(TRACESIFT_EXE, {"--detector", "adaptive", example});
  const auto expected =
      sift::runOnBytes(example, testsupport::readBytes(example), sift::Detector::adaptive);
  EXPECT_EQ(adaptive.status, 0);
  EXPECT_EQ(adaptive.output, expected.output);
  EXPECT_EQ(adaptive.errors, "");
  const auto classic = testsupport::runProgram(TRACESIFT_EXE, {"--detector", "classic", example});
  const auto plain = testsupport::runProgram(TRACESIFT_EXE, {example});
  EXPECT_EQ(classic.status, plain.status);
  EXPECT_EQ(classic.output, plain.output);
  EXPECT_EQ(classic.errors, "");
  EXPECT_EQ(plain.errors, "");
  const auto missing = testsupport::runProgram(TRACESIFT_EXE, {"--detector", "adaptive", "no.sor"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output.rfind("no.sor : ", 0), 0U);
}

TEST(AdaptiveRun, ReadsThroughTheMapWhenTheSupplierTagNamesTheOtherLayout) {
  testsupport::SyntheticSor plain;
  testsupport::SyntheticSor mislabelled;
  // The tag of a maker whose files the shared reader reads in the 1995
  // layout, on a file whose Map and blocks are revision 2.00.
  mislabelled.supplier = "Noyes";
  const testsupport::TraceShape shape = baseShape();
  const auto good = testsupport::buildSyntheticSor(shape, plain);
  const auto odd = testsupport::buildSyntheticSor(shape, mislabelled);
  EXPECT_NE(sift::runOnBytes("odd.sor", odd).status, 0);
  const auto expected = sift::runOnBytes("good.sor", good, sift::Detector::adaptive);
  const auto got = sift::runOnBytes("odd.sor", odd, sift::Detector::adaptive);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.output, expected.output);
}

TEST(AdaptiveRun, RefusesWhatTheClassicRunRefuses) {
  const std::vector<std::uint8_t> junk(40, 0x41);
  const auto outcome = sift::runOnBytes("junk.sor", junk, sift::Detector::adaptive);
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.output.rfind("junk.sor : ", 0), 0U);

  testsupport::SyntheticSor synthetic;
  synthetic.points.assign(20, 1000);
  const auto shortTrace =
      sift::runOnBytes("short.sor", testsupport::buildSor(synthetic), sift::Detector::adaptive);
  EXPECT_EQ(shortTrace.status, 1);
  EXPECT_NE(shortTrace.output.find("too short"), std::string::npos);
}

}  // namespace
