// The link's section figures: fitted on the trace, or taken from a detector
// that measured them itself, including the sections it could not measure.
#include "sift/pipeline/link_figures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using sift::EventRecord;
using sift::EventType;

// A straight fibre falling 0.0004 dB a metre (1 m samples) with a Start,
// one step and an End, then a floor.
struct StraightLink {
  std::vector<float> levels;
  std::vector<EventRecord> events;
  sift::TraceScale scale{1.0, 1.468, 10.0, -80.0};
  StraightLink() {
    for (int i = 0; i < 3000; ++i)
      levels.push_back(i < 2000 ? -0.0004F * static_cast<float>(i) : -30.0F);
    const auto event = [](EventType type, std::int32_t at) {
      EventRecord e;
      e.type = type;
      e.sampleIndex = at;
      e.distanceM = at;
      return e;
    };
    events = {event(EventType::start, 0), event(EventType::nonReflect, 1000),
              event(EventType::end, 2000)};
  }
};

TEST(LinkSections, FittedOnTheTraceOrTakenFromTheDetector) {
  const StraightLink link;
  const sift::LinkFigures fitted = sift::measureLink(link.levels, link.scale, link.events);
  ASSERT_EQ(fitted.sections.size(), 2U);
  for (const sift::SectionFigures& s : fitted.sections) {
    ASSERT_TRUE(s.attenuationDbPerKm);
    EXPECT_NEAR(*s.attenuationDbPerKm, 0.4, 1e-3);
  }
  // A detector's own figure takes the fit's place; where it has none, the
  // fit stands unless the detector says it measured every section itself
  // (then the section has no attenuation: too short or too disturbed).
  sift::DetectorFigures own;
  own.sectionDbPerKm = {0.35, std::nullopt};
  const sift::LinkFigures mixed = sift::measureLink(link.levels, link.scale, link.events, own);
  EXPECT_EQ(mixed.sections[0].attenuationDbPerKm, 0.35);
  ASSERT_TRUE(mixed.sections[1].attenuationDbPerKm);
  EXPECT_NEAR(*mixed.sections[1].attenuationDbPerKm, 0.4, 1e-3);
  own.sectionsMeasured = true;
  const sift::LinkFigures measured = sift::measureLink(link.levels, link.scale, link.events, own);
  EXPECT_EQ(measured.sections[0].attenuationDbPerKm, 0.35);
  EXPECT_FALSE(measured.sections[1].attenuationDbPerKm);
  EXPECT_FALSE(measured.sections[1].lossDb);
}

}  // namespace
