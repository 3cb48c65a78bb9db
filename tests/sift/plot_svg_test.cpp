// tracesift --plot: a well-formed, small SVG picture, written all or nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifdef TRACE_HAVE_EXPAT
#include <expat.h>
#endif

#include "sift/output/plot_svg.h"
#include "tests/support/test_files.h"

namespace sift {
namespace {

namespace fs = std::filesystem;

struct XmlSummary {
  bool wellFormed = false;
  std::string root;
  int circles = 0;
  int paths = 0;
  std::string text;  // all character data
};

#ifdef TRACE_HAVE_EXPAT
XmlSummary parseXml(const std::string& document) {
  XmlSummary s;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &s);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
        auto* summary = static_cast<XmlSummary*>(data);
        const std::string element = name;
        if (summary->root.empty()) summary->root = element;
        summary->circles += element == "circle" ? 1 : 0;
        summary->paths += element == "path" ? 1 : 0;
      },
      [](void* /*data*/, const XML_Char* /*name*/) {});
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    static_cast<XmlSummary*>(data)->text.append(text, static_cast<std::size_t>(length));
  });
  s.wellFormed =
      XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return s;
}
#endif

XmlSummary parsedOrSkipped(const std::string& document) {
#ifdef TRACE_HAVE_EXPAT
  return parseXml(document);
#else
  (void)document;
  return {};
#endif
}

bool haveXmlParser() {
#ifdef TRACE_HAVE_EXPAT
  return true;
#else
  return false;
#endif
}

TEST(PlotSvg, ExamplePictureIsWellFormedWithTitleAxesAndEveryEvent) {
  const testsupport::TempDir dir;
  const fs::path out = dir / "demo.svg";
  const std::string example = (fs::path(TRACE_EXAMPLES_DIR) / "demo.sor").string();
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--plot", out.string(), example});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
  if (!haveXmlParser()) GTEST_SKIP() << "expat not found: XML parse not checked";
  const XmlSummary s = parsedOrSkipped(testsupport::readText(out));
  ASSERT_TRUE(s.wellFormed);
  EXPECT_EQ(s.root, "svg");
  EXPECT_EQ(s.paths, 1);
  EXPECT_EQ(s.circles, 4);  // Start, Reflective, Non-Reflect, End
  for (const char* text : {"demo.sor", "1550 nm", "100 ns", "Distance (km)", "Level (dB)",
                           "1 Start", "2 Reflective", "3 Non-Reflect", "4 End"}) {
    EXPECT_NE(s.text.find(text), std::string::npos) << text;
  }
}

TEST(PlotSvg, InstrumentEventsFormASecondRowOfMarkers) {
  AnalysisResult r;
  r.trace = TraceInfo{};
  r.trace->resolution = 1.0F;
  r.levels.assign(1000, -5.0F);
  r.events = {EventRecord{1, EventType::start, 0, 0.0, {}, {}, {}, {}, {}, {}},
              EventRecord{2, EventType::end, 900, 900.0, {}, {}, {}, {}, {}, {}}};
  const auto svgOf = [&r] { return plotSvg(r, "t.sor"); };
  EXPECT_EQ(svgOf().find("<polygon"), std::string::npos);
  // Two events inside the picture, one beyond its right edge.
  r.instrumentEvents = {{EventType::reflective, 300.0, 0.5, -45.0, "1F9999"},
                        {EventType::end, 901.0, 0.0, {}, "1E9999"},
                        {EventType::nonReflect, 5000.0, 0.1, {}, "0F9999"}};
  const std::string svg = svgOf();
  std::size_t polygons = 0;
  for (auto at = svg.find("<polygon"); at != std::string::npos; at = svg.find("<polygon", at + 1))
    ++polygons;
  EXPECT_EQ(polygons, 2U);
  EXPECT_NE(svg.find("instrument events"), std::string::npos);
  if (!haveXmlParser()) GTEST_SKIP() << "expat not found: XML parse not checked";
  EXPECT_TRUE(parsedOrSkipped(svg).wellFormed);
}

TEST(PlotSvg, LongestTraceStaysSmallAndOddNamesStayWellFormed) {
  AnalysisResult r;
  r.trace = TraceInfo{};
  r.trace->resolution = 0.25F;
  r.trace->wavelength = 1310;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5F, 0.0F);
  r.levels.resize(512000);
  for (std::size_t i = 0; i < r.levels.size(); ++i) {
    r.levels[i] = -0.00005F * static_cast<float>(i) + noise(random);
  }
  r.events = {EventRecord{1, EventType::start, 0, 0.0, {}, {}, {}, {}, {}, {}},
              EventRecord{2, EventType::end, 511000, 127750.0, {}, {}, {}, {}, {}, {}}};
  const std::string svg = plotSvg(r, "a&b<c>\"d\xff\x01.sor");
  EXPECT_LT(svg.size(), 200U * 1024U);
  if (!haveXmlParser()) GTEST_SKIP() << "expat not found: XML parse not checked";
  const XmlSummary s = parsedOrSkipped(svg);
  ASSERT_TRUE(s.wellFormed);
  EXPECT_NE(s.text.find("a&b<c>\"d??.sor"), std::string::npos);
}

TEST(PlotSvg, NothingIsWrittenWhenTheRunFails) {
  const testsupport::TempDir dir;
  const fs::path out = dir / "old.svg";
  const std::string example = (fs::path(TRACE_EXAMPLES_DIR) / "demo.sor").string();
  // An earlier picture (only those are replaced) stays when the run fails.
  ASSERT_EQ(testsupport::runProgram(TRACESIFT_EXE, {"--plot", out.string(), example}).status, 0);
  const std::string old = testsupport::readText(out);

  auto run = testsupport::runProgram(TRACESIFT_EXE,
                                     {"--plot", out.string(), (dir / "missing.sor").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, (dir / "missing.sor").string() + " : cannot open file\n");
  EXPECT_EQ(testsupport::readText(out), old);

  const fs::path unwritable = dir / "no-such-folder" / "x.svg";
  run = testsupport::runProgram(TRACESIFT_EXE, {"--plot", unwritable.string(), example});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, unwritable.string() + " : cannot write file\n");
  EXPECT_FALSE(fs::exists(unwritable));
}

}  // namespace
}  // namespace sift
