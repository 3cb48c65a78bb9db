// Numbers as the outputs print them: a float keeps its shortest text, a value
// computed in double precision reads at its resolution.
#include "sift/output/readable_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "sift/output/json_output.h"

namespace sift {
namespace {

// The text a shortest-text writer gives for the value.
std::string printed(double v) { return nlohmann::json(v).dump(); }

TEST(ReadableNumber, FloatsKeepTheirTextDoublesReadAtTheirResolution) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {-45.43640000000001, dbDecimals, "-45.436"},
      {3.0253536759134256, dbPerKmDecimals, "3.0254"},
      {12345.678949, metreDecimals, "12345.679"},
      {static_cast<double>(0.1F), dbDecimals, "0.1"},          // a float: its text, not 0.100
      {static_cast<double>(-52.7280006F), dbDecimals, "-52.728"},
      {static_cast<double>(1.23456789F), dbDecimals, "1.2345679"},  // a float keeps its digits
      {-0.0004, dbDecimals, "0.0"},                             // no -0
      {-0.0, dbDecimals, "0.0"},
      {1e300, dbDecimals, "1e+300"},                            // too large for places: as is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printed(readableNumber(c.value, c.decimals)), c.text) << c.value;
  }
  EXPECT_TRUE(std::isnan(readableNumber(std::nan(""), dbDecimals)));
  EXPECT_EQ(readableNumber(-INFINITY, dbDecimals), -INFINITY);
  // Always rounded, float or not: a distance along a float spacing.
  EXPECT_EQ(printed(roundedNumber(3 * static_cast<double>(0.1F), metreDecimals)), "0.3");
}

TEST(ReadableNumber, DistanceDecimalsKeepAMillimetreInEveryUnit) {
  EXPECT_EQ(distanceDecimals(1.0), 3);         // m
  EXPECT_EQ(distanceDecimals(1000.0), 6);      // km
  EXPECT_EQ(distanceDecimals(0.3048), 3);      // ft
  EXPECT_EQ(distanceDecimals(304.8), 6);       // kft
  EXPECT_EQ(distanceDecimals(1609.344), 7);    // mi
  EXPECT_EQ(distanceDecimals(0.0), metreDecimals);
}

// The row prints the link figures the adaptive detector computes in double
// at their resolution, and the report's float values as their float text.
TEST(ReadableNumber, JsonRowsPrintComputedFiguresAtTheirResolution) {
  AnalysisResult r;
  r.trace = TraceInfo{};
  r.link.endToEndLossDb = 45.43640000000001;
  r.link.spanM = 11915.012345678;
  r.link.sections.push_back({85.0, 11915.012345678, 3.0253536759134256, 36.047171});
  EventRecord e;
  e.type = EventType::end;
  e.distanceM = static_cast<double>(11915.0127F);
  e.levelDb = -12.26729965209961;  // a float's value
  r.events.push_back(e);
  const std::string row = jsonLine(r);
  for (const char* text : {"\"end_to_end_loss_db\":45.436,", "\"span_m\":11915.012,",
                           "\"attenuation_db_per_km\":3.0254,", "\"loss_db\":36.047}",
                           "\"distance_m\":11915.013,", "\"level_db\":-12.2673,"}) {
    EXPECT_NE(row.find(text), std::string::npos) << text << " in " << row;
  }
}

}  // namespace
}  // namespace sift
