// tracesift --bidirectional --plot: the link's picture (both traces in A's
// frame, the link's events numbered once, failing ones marked, the event
// table below), written whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#ifdef TRACE_HAVE_EXPAT
#include <expat.h>
#endif

#include "sift/classic/phases/analysis_state.h"
#include "sift/picture/twoway_plot.h"
#include "sift/pipeline/analysis_result.h"
#include "sift/twoway/splice_report.h"
#include "sift/twoway/twoway.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using sift::twoway::LinkResult;

// A cable of four fibres joined by splices of 0.05, 0.15 and 0.08 dB: with a
// splice limit of 0.1 dB exactly one splice fails.
testsupport::FibreLink cable() {
  testsupport::FibreLink link;
  link.fibres = {{5000, 0.0, 0.0002}, {4000, 0.3, 0.00022}, {6000, -0.2, 0.0002}, {5000, -0.05, 0.00019}};
  link.spliceLossDb = {0.05, 0.15, 0.08};
  return link;
}

struct Files {
  testsupport::TempDir dir;
  std::string a = (dir / "a.sor").string();
  std::string b = (dir / "b.sor").string();
  Files() {
    const testsupport::LinkPair pair = testsupport::buildLinkPair(cable());
    testsupport::writeBytes(a, pair.a);
    testsupport::writeBytes(b, pair.b);
  }
};

struct Picture {
  std::string svg;
  LinkResult link;
};

Picture pictureOf(const std::string& fileA, const std::string& fileB) {
  sift::AnalyseRequest request;
  request.detector = sift::Detector::adaptive;
  request.keepLevels = true;
  sift::Analysis work;
  const sift::AnalysisResult a = sift::analyseFile(fileA, request, work);
  const sift::AnalysisResult b = sift::analyseFile(fileB, request, work);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  Picture p;
  p.link = sift::twoway::analyseLink(sift::twoway::viewOf(a), sift::twoway::viewOf(b));
  p.svg = sift::picture::twowayPlotSvg(a, b, p.link, sift::twoway::SpliceLimits{}, "a.sor", "b.sor");
  return p;
}

bool wellFormed(const std::string& document) {
#ifdef TRACE_HAVE_EXPAT
  XML_Parser parser = XML_ParserCreate("UTF-8");
  const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
#else
  // Without a parser: one root element, closed at the end.
  return document.find("<svg ") != std::string::npos && document.ends_with("</svg>\n");
#endif
}

struct Text {
  std::string x;
  std::string y;
  std::string fill;
  std::string content;
};

// Every <text> element with its position, colour and content.
std::vector<Text> textsOf(const std::string& svg) {
  static const std::regex text(R"re(<text x="([^"]*)" y="([^"]*)"([^>]*)>([^<]*)</text>)re");
  static const std::regex fill(R"re(fill="([^"]*)")re");
  std::vector<Text> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it) {
    std::smatch colour;
    const std::string attributes = (*it)[3];
    std::regex_search(attributes, colour, fill);
    out.push_back({(*it)[1], (*it)[2], colour.empty() ? "" : colour[1].str(), (*it)[4]});
  }
  return out;
}

// The event table: per row, each cell by its column's heading (found by the
// x of the heading's text), and the row's colour.
struct Row {
  std::map<std::string, std::string> cells;
  std::string fill;
};

std::vector<Row> tableOf(const std::string& svg) {
  const std::vector<Text> texts = textsOf(svg);
  std::size_t k = 0;
  while (k < texts.size() && texts[k].content.rfind("Link events", 0) != 0) ++k;
  std::map<std::string, std::string> headings;
  const std::string headerY = k + 1 < texts.size() ? texts[k + 1].y : "";
  for (++k; k < texts.size() && texts[k].y == headerY; ++k) headings[texts[k].x] = texts[k].content;
  std::vector<Row> rows;
  std::string rowY;
  for (; k < texts.size(); ++k) {
    if (texts[k].y != rowY) rows.emplace_back();
    rowY = texts[k].y;
    rows.back().cells[headings[texts[k].x]] = texts[k].content;
    rows.back().fill = texts[k].fill;
  }
  return rows;
}

TEST(TwoWayPlot, NamesEveryLinkEventAndMarksTheFailingOnes) {
  const Files files;
  const Picture p = pictureOf(files.a, files.b);
  ASSERT_TRUE(wellFormed(p.svg));
  const std::vector<Row> rows = tableOf(p.svg);
  ASSERT_EQ(rows.size(), p.link.events.size());
  ASSERT_EQ(rows.size(), 7U);  // Start, two connectors, three splices, End
  int failing = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    const auto& cells = rows[k].cells;
    EXPECT_EQ(cells.at("No."), std::to_string(k + 1));
    const bool fails = cells.count("Verdict") && cells.at("Verdict") == "fail";
    failing += fails ? 1 : 0;
    EXPECT_EQ(rows[k].fill, fails ? "#d00000" : "");
    // Every event's number stands in its label above the plot, in the failing colour when it fails.
    bool labelled = false;
    for (const Text& t : textsOf(p.svg)) labelled |= t.content == std::to_string(k + 1) && t.fill == (fails ? "#d00000" : t.fill);
    EXPECT_TRUE(labelled);
  }
  EXPECT_EQ(failing, 1);  // the 0.15 dB splice
  EXPECT_EQ(rows[0].cells.at("Type"), "Start");
  EXPECT_EQ(rows.back().cells.at("Type"), "End");
  EXPECT_EQ(rows.back().cells.at("From B"), "0.000");
  // Both traces drawn, each in its own colour.
  EXPECT_NE(p.svg.find("<path fill=\"none\" stroke=\"#1f4e9e\""), std::string::npos);
  EXPECT_NE(p.svg.find("<path fill=\"none\" stroke=\"#b3561d\""), std::string::npos);
}

// B's picture of the same fibre: the same events mirrored, each one-way loss
// now the other side's, the same two-way losses and verdicts.
TEST(TwoWayPlot, SwappedEndsGiveTheMirroredPicture) {
  const Files files;
  const std::vector<Row> forward = tableOf(pictureOf(files.a, files.b).svg);
  const std::vector<Row> backward = tableOf(pictureOf(files.b, files.a).svg);
  ASSERT_EQ(forward.size(), backward.size());
  const std::size_t n = forward.size();
  for (std::size_t k = 0; k < n; ++k) {
    SCOPED_TRACE(k);
    std::map<std::string, std::string> f = forward[k].cells;
    std::map<std::string, std::string> m = backward[n - 1 - k].cells;
    const std::pair<const char*, const char*> same[] = {{"From A", "From B"}, {"From B", "From A"},
                                                        {"Loss A", "Loss B"}, {"Loss B", "Loss A"},
                                                        {"Two-way", "Two-way"}, {"Verdict", "Verdict"}};
    for (const auto& [mine, theirs] : same) EXPECT_EQ(f[mine], m[theirs]) << mine;
  }
}

TEST(TwoWayPlot, ProgramWritesThePictureBesideTheLine) {
  const Files files;
  const std::string out = (files.dir / "pair.svg").string();
  const auto plain = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", files.a, files.b});
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", "--plot", out, files.a, files.b});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, plain.output);
  const std::string svg = testsupport::readText(out);
  EXPECT_TRUE(wellFormed(svg));
  EXPECT_EQ(tableOf(svg).size(), 7U);
}

// A pair that gives no link, or folders: no picture, the pair's row or one
// line with status 2.
TEST(TwoWayPlot, NoPictureForARefusedOrFailedPairOrFolders) {
  const Files files;
  const std::string out = (files.dir / "pair.svg").string();
  const std::string folder = files.dir.path().string();
  const struct {
    const char* name;
    std::vector<std::string> inputs;
    const char* said;  // on standard output, else on standard error
  } cases[] = {
      {"same file", {files.a, files.a}, "refused"},
      {"missing file", {files.a, (files.dir / "none.sor").string()}, "error"},
      {"folders", {folder, folder}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--bidirectional", "--plot", out};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const auto run = testsupport::runProgram(TRACESIFT_EXE, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(fs::exists(out));
    if (c.said != nullptr) {
      EXPECT_NE(run.output.find(std::string(",") + c.said + ",2,"), std::string::npos) << run.output;
    } else {
      EXPECT_NE(run.errors.find("--bidirectional --plot takes two files, not folders"), std::string::npos)
          << run.errors;
      EXPECT_EQ(run.output, "");
    }
  }
}

}  // namespace
