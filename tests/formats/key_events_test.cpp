// The KeyEvents reader on the real samples (read from ../shared/samples
// beside the checkout; the tests skip when the folder is absent), and the
// acquisition fields on synthetic files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/sor/key_events.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

using formats::EventType;

struct KnownTable {
  const char* file;
  std::size_t count;
  bool oldLayout;
  double originM;  // user offset + front-panel offset, in metres
  double firstM;
  EventType firstType;
  double lastM;
  EventType lastType;
  double lastLossDb;
};

// Expected values worked out by hand from the files' bytes.
const KnownTable knownTables[] = {
    // 1995 layout, user offset in GenParams.
    {"M200_Sample_005_S13.sor", 5, true, 152.6844, 152.6844, EventType::start, 3939.9106,
     EventType::end, 0.0},
    {"demo_ab.sor", 5, true, 0.0, 0.0, EventType::start, 50727.8755, EventType::end, 13.232},
    // Front-panel offset only; the first event is not at the origin.
    {"example3-anritsu-accessmastermt9085.sor", 3, false, 10.2172, 1020.8801, EventType::reflective,
     7994.8402, EventType::end, 13.684},
    // User offset: the origin sits at the end of a launch fibre.
    {"example4-exfo-ftb4ftbx730c-mfdgainer-1310nm.sor", 9, false, 151.6018, 151.6018,
     EventType::start, 3780.2405, EventType::end, 0.0},
    // An event before the origin (negative time) counts as part of the launch.
    {"extra/lakeosoyoos_FTHNTXAD01_FTHNTXAD06_001.sor", 5, false, 1044.8685, 1029.5730,
     EventType::start, 2140.4162, EventType::reflective, 0.0},
    // Events listed after the End event.
    {"example2-exfo-maxtester730c.sor", 6, false, 0.0, 0.0, EventType::start, 7501.7767,
     EventType::reflective, 0.0},
};

TEST(KeyEvents, ReadsBothLayoutsOntoTheTraceScale) {
  const auto dir = testsupport::samplesDir();
  if (!dir) GTEST_SKIP() << "../shared/samples is absent";
  for (const KnownTable& k : knownTables) {
    SCOPED_TRACE(k.file);
    const auto bytes = testsupport::readBytes(*dir / k.file);
    const formats::KeyEventsTable t = formats::readKeyEvents(bytes);
    ASSERT_TRUE(t.present);
    EXPECT_EQ(t.oldLayout, k.oldLayout);
    ASSERT_EQ(t.events.size(), k.count);
    EXPECT_NEAR(t.originM, k.originM, 1e-3);
    EXPECT_NEAR(t.events.front().distanceM, k.firstM, 1e-3);
    EXPECT_EQ(t.events.front().type, k.firstType);
    EXPECT_NEAR(t.events.back().distanceM, k.lastM, 1e-3);
    EXPECT_EQ(t.events.back().type, k.lastType);
    EXPECT_NEAR(t.events.back().lossDb, k.lastLossDb, 1e-9);
  }
}

TEST(KeyEvents, FibreEndIsTheFirstEndEvent) {
  const auto dir = testsupport::samplesDir();
  if (!dir) GTEST_SKIP() << "../shared/samples is absent";
  const auto table =
      formats::readKeyEvents(testsupport::readBytes(*dir / "example2-exfo-maxtester730c.sor"));
  ASSERT_TRUE(formats::instrumentFibreEnd(table));
  EXPECT_NEAR(*formats::instrumentFibreEnd(table), 3739.23, 0.01);
  EXPECT_FALSE(formats::instrumentFibreEnd(formats::KeyEventsTable{}));
}

TEST(KeyEvents, EveryRealTableReadsAndTruncationOnlyShortensIt) {
  const auto files = testsupport::sampleFiles();
  if (files.empty()) GTEST_SKIP() << "../shared/samples is absent";
  std::size_t withTable = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = testsupport::readBytes(path);
    const formats::KeyEventsTable full = formats::readKeyEvents(bytes);
    if (!full.present) continue;
    ++withTable;
    for (const auto& e : full.events) {
      EXPECT_EQ(e.code.size(), 6U);
      if (e.reflectanceDb) {
        EXPECT_LT(*e.reflectanceDb, 100.0);
      }
    }
    // Cut the file at points through the whole of it: every cut reads safely
    // and never yields more events than the whole file.
    for (std::size_t cut = 0; cut < bytes.size();
         cut += std::max<std::size_t>(1, bytes.size() / 97)) {
      const std::vector<std::uint8_t> part(bytes.begin(),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_LE(formats::readKeyEvents(part).events.size(), full.events.size());
    }
  }
  EXPECT_GE(withTable, 40U);
}

TEST(AcquisitionExtras, ReadsBothFxdParamsLayoutsWholeOrNotAtAll) {
  for (const bool oldLayout : {false, true}) {
    SCOPED_TRACE(oldLayout ? "1995 layout" : "revision 2.00");
    testsupport::SyntheticSor synthetic;
    synthetic.oldLayout = oldLayout;
    synthetic.acquisitionOffset = -120;  // 16 bits wide in the 1995 layout
    synthetic.pulsewidth = 30;
    synthetic.dataSpacing = 244869;
    synthetic.groupIndex = 146820;
    synthetic.backscatter = 795;
    synthetic.frontPanelOffset = 77;  // stored in revision 2.00 only
    synthetic.lossThreshold = 200;
    synthetic.reflThreshold = 40000;
    synthetic.endThreshold = 3000;
    synthetic.points.assign(64, 1000);
    const std::vector<std::uint8_t> bytes = testsupport::buildSor(synthetic);

    const formats::AcquisitionExtras extras = formats::readAcquisitionExtras(bytes);
    EXPECT_EQ(extras.oldLayout, oldLayout);
    EXPECT_EQ(extras.acquisitionOffset, -120);
    EXPECT_EQ(extras.pulseWidthNs, 30);
    EXPECT_EQ(extras.dataSpacing, 244869);
    EXPECT_EQ(extras.groupIndex, 146820);
    EXPECT_DOUBLE_EQ(extras.backscatterDb, -79.5);
    EXPECT_EQ(extras.frontPanelOffset, oldLayout ? 0 : 77);
    EXPECT_DOUBLE_EQ(extras.lossThresholdDb, 0.2);
    EXPECT_DOUBLE_EQ(extras.reflectanceThresholdDb, -40.0);
    EXPECT_DOUBLE_EQ(extras.endThresholdDb, 3.0);
    EXPECT_DOUBLE_EQ(extras.scaleFactor, 1.0);

    // A file cut anywhere gives every FxdParams field or none of them.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      const std::vector<std::uint8_t> part(bytes.begin(),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const formats::AcquisitionExtras got = formats::readAcquisitionExtras(part);
      SCOPED_TRACE("cut at " + std::to_string(cut));
      if (got.pulseWidthNs == 0) {
        EXPECT_EQ(got.groupIndex, 0);
        EXPECT_EQ(got.endThresholdDb, 0.0);
      } else {
        EXPECT_EQ(got.groupIndex, 146820);
        EXPECT_DOUBLE_EQ(got.endThresholdDb, 3.0);
      }
    }
  }
}

}  // namespace
