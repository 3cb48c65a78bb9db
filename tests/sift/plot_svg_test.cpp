// tracesift --plot: a well-formed, small SVG picture, written all or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifdef TRACE_HAVE_EXPAT
#include <expat.h>
#endif

#include "sift/classic/analysis.h"
#include "sift/picture/plot_svg.h"
#include "tests/support/test_files.h"

namespace sift::picture {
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

TEST(PlotSvg, ExamplePictureIsWellFormedWithTitleAxesLegendAndTable) {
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
  EXPECT_EQ(s.paths, 1);     // the trace
  EXPECT_EQ(s.circles, 8);  // Start, Reflective, Non-Reflect, End, and the legend's four
  for (const char* text :
       {"demo.sor", "adaptive detector", "1550 nm", "100 ns", "Distance (km)",
        "Level (dB, report scale: 0 dB = the highest sample)", "End (fibre end)",
        "instrument event", "Distance", "Loss (dB)", "Refl. (dB)", "dB/km",
        "3.000", "Reflective", "0.500", "-52.732", "0.200", "12.000"}) {
    EXPECT_NE(s.text.find(text), std::string::npos) << text;
  }
  // The classic events on request, and the title says so.
  const auto classic =
      testsupport::runProgram(TRACESIFT_EXE, {"--plot", out.string(), "--detector", "classic", example});
  ASSERT_EQ(classic.status, 0) << classic.errors;
  EXPECT_EQ(classic.errors, "");
  const std::string picture = testsupport::readText(out);
  for (const char* text : {"classic detector", "0 dB = 4.97 dB below the highest sample", "2.999", "-52.728"}) {
    EXPECT_NE(picture.find(text), std::string::npos) << text;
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
  const auto count = [](const std::string& svg) {
    std::size_t n = 0;
    for (auto at = svg.find("<polygon"); at != std::string::npos; at = svg.find("<polygon", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(svgOf()), 1U);  // the legend's
  // Two events inside the picture, one beyond its right edge.
  r.instrumentEvents = {{EventType::reflective, 300.0, 0.5, -45.0, "1F9999"},
                        {EventType::end, 901.0, 0.0, {}, "1E9999"},
                        {EventType::nonReflect, 5000.0, 0.1, {}, "0F9999"}};
  const std::string svg = svgOf();
  EXPECT_EQ(count(svg), 3U);  // and the legend's
  EXPECT_NE(svg.find("instrument event"), std::string::npos);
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
  const auto drawn = testsupport::runProgram(TRACESIFT_EXE, {"--plot", out.string(), example});
  ASSERT_EQ(drawn.status, 0);
  EXPECT_EQ(drawn.errors, "");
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

// Every box the layout gives must stay inside the picture and apart from
// every other: the event numbers, the legend entries, the title, the plot
// area and the table.
void expectApart(const PictureLayout& l, const std::string& name) {
  std::vector<std::pair<std::string, PlotBox>> boxes = {
      {"title", l.title}, {"plot area", l.plotArea}, {"table caption", l.tableCaption}};
  for (std::size_t i = 0; i < l.labels.size(); ++i) boxes.emplace_back("label " + std::to_string(i + 1), l.labels[i]);
  for (std::size_t i = 0; i < l.legend.size(); ++i) boxes.emplace_back("legend " + std::to_string(i), l.legend[i]);
  for (std::size_t i = 0; i < l.tableHeaders.size(); ++i) boxes.emplace_back("header " + std::to_string(i), l.tableHeaders[i]);
  for (std::size_t i = 0; i < l.tableRows.size(); ++i) boxes.emplace_back("row " + std::to_string(i + 1), l.tableRows[i]);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const PlotBox& a = boxes[i].second;
    EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.right() <= l.width && a.bottom() <= l.height)
        << name << ": " << boxes[i].first << " outside the picture";
    for (std::size_t k = i + 1; k < boxes.size(); ++k) {
      EXPECT_FALSE(a.overlaps(boxes[k].second)) << name << ": " << boxes[i].first << " and " << boxes[k].first;
    }
  }
}

TEST(PlotLayout, NoTwoBoxesOverlapOnAnyRealSampleAndTheDensestIsDense) {
  const auto samples = testsupport::sampleFiles();
  if (samples.empty()) GTEST_SKIP() << "no samples";
  Analysis work;
  std::size_t densest = 0;
  for (const auto& path : samples) {
    for (const Detector detector : {Detector::classic, Detector::adaptive}) {
      const AnalysisResult r = analyseFile(path.string(), {detector, true}, work);
      if (r.status != 0) continue;
      const PictureLayout l = layoutPicture(r);
      ASSERT_EQ(l.labels.size(), r.events.size());
      ASSERT_EQ(l.tableRows.size(), r.events.size());
      expectApart(l, path.filename().string() + " " + std::string(detectorName(detector)));
      densest = std::max(densest, r.events.size());
    }
  }
  // The densest sample has over a hundred events, most of them within a third of its length.
  EXPECT_GE(densest, 50U);
}

TEST(PlotLayout, RangeEndsPastTheFibreEndOrTakesTheWholeAcquisition) {
  const std::string example = (fs::path(TRACE_EXAMPLES_DIR) / "demo.sor").string();
  Analysis work;
  const AnalysisResult r = analyseFile(example, {Detector::adaptive, true}, work);  // the default
  ASSERT_EQ(r.status, 0);
  const double endKm = r.events.back().distanceM / 1000.0;
  const double wholeKm = static_cast<double>(r.levels.size()) * r.trace->resolution / 1000.0;
  ASSERT_GT(wholeKm, endKm * 1.1);  // the example's acquisition reaches well past its end
  EXPECT_NEAR(layoutPicture(r).xHi, endKm * 1.05, 1e-9);
  EXPECT_NEAR(layoutPicture(r, {PlotRange::whole}).xHi, wholeKm, 1e-9);
  EXPECT_NE(plotSvg(r, "d.sor"), plotSvg(r, "d.sor", {PlotRange::whole}));
  // Without a fibre end the whole acquisition is drawn.
  AnalysisResult noEnd = r;
  noEnd.events.pop_back();
  EXPECT_NEAR(layoutPicture(noEnd).xHi, wholeKm, 1e-9);
  // Through the program: the option reaches the picture.
  const testsupport::TempDir dir;
  for (const char* range : {"fibre", "whole"}) {
    const fs::path out = dir / (std::string(range) + ".svg");
    const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--plot", out.string(), "--plot-range", range, example});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(testsupport::readText(out),
              plotSvg(r, "demo.sor", {std::string(range) == "whole" ? PlotRange::whole : PlotRange::fibre}));
  }
}

TEST(PlotLayout, LevelsAreOnTheReportsScale) {
  // The classic analysis lowers the example's trace (its launch starts near
  // 0 dB) and takes its report levels there; the picture draws the same scale.
  const std::string example = (fs::path(TRACE_EXAMPLES_DIR) / "demo.sor").string();
  Analysis work;
  for (const Detector detector : {Detector::classic, Detector::adaptive}) {
    const AnalysisResult r = analyseFile(example, {detector, true}, work);
    ASSERT_EQ(r.status, 0);
    // The level at the reflection, where both detectors measure it on the trace.
    const EventRecord& reflection = r.events.at(1);
    ASSERT_EQ(reflection.type, EventType::reflective);
    ASSERT_TRUE(reflection.levelDb);
    // (the trace just before its rise: the detectors place the event a sample apart)
    double nearest = INFINITY;
    for (int k = reflection.sampleIndex - 5; k <= reflection.sampleIndex; ++k) {
      const double drawn = static_cast<double>(r.levels.at(static_cast<std::size_t>(k))) - r.levelShiftDb;
      nearest = std::min(nearest, std::abs(drawn - *reflection.levelDb));
    }
    EXPECT_LT(nearest, 0.05) << detectorName(detector);
    const std::string svg = plotSvg(r, "d.sor");
    const bool shifted = detector == Detector::classic;
    EXPECT_NEAR(r.levelShiftDb, shifted ? 4.97 : 0.0, 0.01);
    EXPECT_NE(svg.find(shifted ? "0 dB = 4.97 dB below the highest sample" : "0 dB = the highest sample"),
              std::string::npos);
  }
}

// The levels are drawn as stored: a trace that goes on below the classic
// reader's 36 dB floor is data down to its lowest sample, with no floor line.
TEST(PlotLayout, LevelsBelowTheClassicReadersFloorAreDrawnAsData) {
  AnalysisResult r;
  r.trace = TraceInfo{};
  r.trace->resolution = 1.0F;
  r.levels.assign(2000, -5.0F);
  std::fill(r.levels.begin() + 1000, r.levels.end(), -35.999F);
  r.levels[1500] = -50.0F;
  const PictureLayout l = layoutPicture(r);
  EXPECT_EQ(l.yLo, -51.0);  // the lowest sample shown, 1 dB above the axis' foot
  const std::string svg = plotSvg(r, "t.sor");
  EXPECT_EQ(svg.find("stroke-dasharray=\"2 2\""), std::string::npos);
  const auto trace = svg.find("stroke=\"#1f4e9e\" stroke-width=\"1\" d=\"");
  ASSERT_NE(trace, std::string::npos);
  const std::string d = svg.substr(trace, svg.find('"', svg.find("d=\"", trace) + 3) - trace);
  const double fiftyY = l.plotArea.y + (l.yHi + 50.0) / (l.yHi - l.yLo) * l.plotArea.height;
  double lowest = 0.0;
  for (std::size_t comma = d.find(','); comma != std::string::npos; comma = d.find(',', comma + 1)) {
    lowest = std::max(lowest, std::stod(d.substr(comma + 1)));
  }
  EXPECT_NEAR(lowest, fiftyY, 1.0);  // the -50 dB sample is drawn
}

}  // namespace
}  // namespace sift::picture
