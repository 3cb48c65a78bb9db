// The one-line event report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sift/classic/phases/phases.h"

namespace {

using sift::EventType;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The table and lists of a trace with resolution 0.5 m: Start, a reflection
// at 5000, a non-reflective event at 8000 and the end at 16000.
sift::Analysis exampleAnalysis() {
  sift::Analysis a;
  a.info.resolution = 0.5F;
  a.events = {{0, EventType::start},
              {5000, EventType::reflective},
              {8000, EventType::nonReflect},
              {16000, EventType::end}};
  a.endIndex = 16000;
  sift::EventMeasures& m = a.measures;
  m.startLevelIndex = 64;
  m.levelAfterStart = -3.21F;
  m.levelBeforeEnd = -20.5F;
  m.eventLevels = {-1.0F, -5.1F, -21.0F};
  m.peakPositions = {3.0F, 5005.0F};
  m.zoneEnds = {100.0F, 5020.0F};
  m.reflectances = {-30.0F, -45.2F};
  m.reflectiveLosses = {-0.35F};
  m.transitionEnds = {8020.0F};
  m.levelsBefore = {-6.3F};
  m.nonReflectiveLosses = {-0.2F};
  return a;
}

TEST(PrintEventReport, FullLineOfNineFieldsPerRow) {
  EXPECT_EQ(sift::printEventReport(exampleAnalysis()),
            "1,Start,0,,,,32,-3.21,,"
            "2,Reflective,2500,-0.35,-45.2,2502.5,2510,-5.1,,"
            "3,Non-Reflect,4000,-0.2,,,4010,,-6.3,"
            "4,End,8000,,,,,-20.5,,\n");
}

TEST(PrintEventReport, StartAndEndOnly) {
  sift::Analysis a;
  a.info.resolution = 2.04F;
  a.events = {{0, EventType::start}, {7000, EventType::end}};
  a.endIndex = 7000;
  a.measures.startLevelIndex = 115;
  a.measures.levelAfterStart = -4.123456F;
  a.measures.levelBeforeEnd = -25.5F;
  a.measures.eventLevels = {-1.0F, -30.0F};
  // Distances are products rounded to a float: 115 x 2.04 is 234.6 as a
  // float; 7000 x 2.04 prints with six digits.
  EXPECT_EQ(sift::printEventReport(a), "1,Start,0,,,,234.6,-4.12346,,2,End,14280,,,,,-25.5,,\n");
}

TEST(PrintEventReport, EventWithoutALossIsSkippedButKeepsItsListEntries) {
  auto a = exampleAnalysis();
  // A first reflection at 3000 whose loss could not be measured: no row, and
  // the one at 5000 still reads the second entry of each list.
  a.events[3000] = EventType::reflective;
  sift::EventMeasures& m = a.measures;
  m.eventLevels = {-1.0F, -4.0F, -5.1F, -21.0F};
  m.peakPositions = {3.0F, 3002.0F, 5005.0F};
  m.zoneEnds = {100.0F, 3010.0F, 5020.0F};
  m.reflectances = {-30.0F, -40.0F, -45.2F};
  m.reflectiveLosses = {nan, -0.35F};
  // A second non-reflective event, unmeasurable, after the first.
  a.events[9000] = EventType::nonReflect;
  m.transitionEnds = {8020.0F, 9010.0F};
  m.levelsBefore = {-6.3F, -7.0F};
  m.nonReflectiveLosses = {-0.2F, nan};

  EXPECT_EQ(sift::printEventReport(a),
            "1,Start,0,,,,32,-3.21,,"
            "2,Reflective,2500,-0.35,-45.2,2502.5,2510,-5.1,,"
            "3,Non-Reflect,4000,-0.2,,,4010,,-6.3,"
            "4,End,8000,,,,,-20.5,,\n");
}

TEST(PrintEventReport, OnlyEntriesUpToTheFirstEndArePrinted) {
  auto a = exampleAnalysis();
  a.events[16001] = EventType::nonReflect;
  a.events[17000] = EventType::end;
  a.measures.nonReflectiveLosses = {-0.2F, -0.1F};
  a.measures.transitionEnds = {8020.0F, 16010.0F};
  a.measures.levelsBefore = {-6.3F, -20.0F};
  EXPECT_EQ(sift::printEventReport(a), sift::printEventReport(exampleAnalysis()));
}

TEST(PrintEventReport, TableWithoutAnEndWalksEveryEntry) {
  auto a = exampleAnalysis();
  a.events.erase(16000);
  EXPECT_EQ(sift::printEventReport(a),
            "1,Start,0,,,,32,-3.21,,"
            "2,Reflective,2500,-0.35,-45.2,2502.5,2510,-5.1,,"
            "3,Non-Reflect,4000,-0.2,,,4010,,-6.3,\n");
}

TEST(PrintEventReport, ListsReadPastTheirEnd) {
  // A loss list shorter than the events: that event has no loss and no row.
  auto a = exampleAnalysis();
  a.measures.nonReflectiveLosses.clear();
  EXPECT_EQ(sift::printEventReport(a),
            "1,Start,0,,,,32,-3.21,,"
            "2,Reflective,2500,-0.35,-45.2,2502.5,2510,-5.1,,"
            "3,End,8000,,,,,-20.5,,\n");

  // Other values past their list's end and non-finite values are printed as
  // the stream writes them; only the loss decides about the row.
  a = exampleAnalysis();
  a.measures.reflectances = {-30.0F, -std::numeric_limits<float>::infinity()};
  a.measures.eventLevels = {-1.0F};
  EXPECT_EQ(sift::printEventReport(a),
            "1,Start,0,,,,32,-3.21,,"
            "2,Reflective,2500,-0.35,-inf,2502.5,2510,nan,,"
            "3,Non-Reflect,4000,-0.2,,,4010,,-6.3,"
            "4,End,8000,,,,,-20.5,,\n");
}

TEST(PrintEventReport, LaunchReflectionEnteredAgainAfterItMergedIntoTheEnd) {
  // The tail correction merged a launch reflection at 300 with an end at 305
  // into "End" at 300; collecting the measures enters 300 as "Reflective"
  // again. Its zone end was never measured, so it has no loss and no row, and
  // the table no longer has an "End".
  sift::Analysis a;
  a.samples.assign(2000, -20.0F);
  a.samples[302] = -10.0F;
  a.info.resolution = 1.0F;
  a.info.pulsewidth = 100;
  a.info.backscatter = -80.0F;
  a.launchEnd = 100;
  a.events = {{0, EventType::start}, {300, EventType::end}};
  a.peakIndex = {{0, 0.0F}, {300, 302.0F}};
  a.eventWidth = {{0, 100.0F}};
  a.endIndex = 305;
  a.launchReflection = 300;

  sift::measureReflectiveEvents(a);
  a.steps = sift::findNonReflectiveEvents(a);
  sift::collectEventMeasures(a);
  sift::fitEventLosses(a);

  ASSERT_EQ(a.measures.reflectiveLosses.size(), 1U);
  EXPECT_TRUE(std::isnan(a.measures.reflectiveLosses[0]));
  EXPECT_EQ(sift::printEventReport(a), "1,Start,0,,,,115,-20,,\n");
}

}  // namespace
