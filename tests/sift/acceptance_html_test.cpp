// The acceptance report in HTML: its summary and fibre sections on a
// hand-made cable, the escaping of every text a file gives, the rules of
// writing it, and the report of the real pairs beside the samples.
#include "sift/output/acceptance_html.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sift/twoway/splice_report.h"
#include "tests/support/link_fixture.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

using sift::AcceptanceFibre;
using sift::twoway::LinkEvent;
using sift::twoway::LinkResult;

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

using testsupport::linkEvent;
LinkResult linkOf(const std::vector<LinkEvent>& joints) {
  LinkResult link = testsupport::linkOf(joints);
  link.endToEndLossDb = 1.5;
  return link;
}

// A header whose every text looks like markup.
sift::AcquisitionFacts markupFacts() {
  sift::AcquisitionFacts facts;
  facts.header.emplace();
  facts.header->general.emplace();
  facts.header->general->cableId = "C<1>";
  facts.header->general->operatorName = "O'Neil & \"Sons\"";
  facts.header->supplier.emplace();
  facts.header->supplier->module = "<script>alert(1)</script>";
  facts.header->acquiredUnixTime = 1700000000;
  return facts;
}

AcceptanceFibre fibreOf(std::string name, std::string fileA, std::string fileB,
                        const LinkResult* link, std::string reason, bool unpaired,
                        sift::AcquisitionFacts a = {}) {
  AcceptanceFibre f;
  f.fibre = std::move(name);
  f.fileA = std::move(fileA);
  f.fileB = std::move(fileB);
  f.link = link;
  f.reason = std::move(reason);
  f.unpaired = unpaired;
  f.a = std::move(a);
  return f;
}

// Two analysed fibres (the second failing a splice by 0.05 dB and its
// connector's reflectance), one whose pair failed and one without a partner.
struct Cable {
  std::vector<LinkResult> links{
      linkOf({linkEvent(1000.0, sift::EventType::reflective, 0.3, -50.0),
              linkEvent(2500.0, sift::EventType::nonReflect, 0.04)}),
      linkOf({linkEvent(1002.0, sift::EventType::reflective, 0.3, -35.0),
              linkEvent(2503.0, sift::EventType::nonReflect, 0.15)}),
  };
  std::vector<AcceptanceFibre> fibres;
  sift::twoway::SpliceReport report;

  Cable() {
    links[1].lengthM = 5010.0;  // each fibre's distances from B from its own length
    fibres.push_back(fibreOf("F1", "a/f1.sor", "b/f1.sor", &links[0], {}, false, markupFacts()));
    fibres.push_back(fibreOf("F<2>", "a/f2.sor", "b/f2.sor", &links[1], {}, false));
    fibres.push_back(fibreOf("F3", "a/f3 & co.sor", "b/f3.sor", nullptr,
                             "a/f3 & co.sor : not a SOR file", false));
    fibres.push_back(fibreOf("F4", "a/f4.sor", "", nullptr, "no file of the same fibre", true));
    const std::vector<const LinkResult*> results = {&links[0], &links[1], nullptr, nullptr};
    report = sift::twoway::buildSpliceReport(results, 10.0, {});
  }

  [[nodiscard]] std::string html() const {
    const sift::WavelengthReport one{0, report, fibres};
    return sift::acceptanceHtml(std::span(&one, 1));
  }
};

TEST(AcceptanceHtml, SummaryFibresAndSplicesToRedo) {
  const Cable cable;
  const std::string html = cable.html();
  EXPECT_TRUE(html.starts_with(sift::acceptanceHtmlStart));
  EXPECT_TRUE(html.ends_with(sift::acceptanceHtmlEnd));
  EXPECT_FALSE(holds(html, "<script")) << "no script, nothing fetched";
  EXPECT_FALSE(holds(html, "http"));
  EXPECT_TRUE(holds(html, "@page"));
  EXPECT_TRUE(holds(html, "thead { display: table-header-group; }"));
  // The limits, and the counts: tested, passed, failed, unmeasured,
  // unpaired, in error.
  EXPECT_TRUE(holds(html, "0.100 dB"));
  EXPECT_TRUE(holds(html, "-40.000 dB"));
  EXPECT_TRUE(holds(html,
                    "<tr><td class=\"n\">4</td><td class=\"n\">1</td><td class=\"n\">1</td>"
                    "<td class=\"n\">0</td><td class=\"n\">1</td><td class=\"n\">1</td></tr>"));
  // Closures 1 km and 2.5 km from A (4004 m and 2503.5 m from B).
  EXPECT_TRUE(
      holds(html, "<td class=\"n\">1001.0</td><td class=\"n\">4004.0</td><td>connector</td>"));
  EXPECT_TRUE(holds(html, "<td class=\"n\">2501.5</td><td class=\"n\">2503.5</td><td>splice</td>"));
  // The splices to redo: the second fibre's connector by its reflectance,
  // its splice by its loss.
  EXPECT_TRUE(holds(html, "5.000 dB reflectance"));
  EXPECT_TRUE(holds(html,
                    "<td class=\"n\">2503.0</td><td class=\"n\">2507.0</td><td>splice</td>"
                    "<td class=\"n\">0.150</td><td class=\"n\">&ndash;</td>"
                    "<td>0.050 dB loss</td>"));
  // Every fibre in the summary's list: the failing one with its closures,
  // the failed pair with its reason.
  EXPECT_TRUE(holds(html,
                    "<tr><td>F&lt;2&gt;</td><td><span class=\"fail\">fail</span></td>"
                    "<td class=\"n\">5010.0</td><td class=\"n\">1.500</td>"
                    "<td>fails at closure 1, 2</td></tr>"));
  EXPECT_TRUE(holds(html,
                    "<tr><td>F3</td><td><span class=\"error\">error</span></td>"
                    "<td class=\"n\">&ndash;</td><td class=\"n\">&ndash;</td><td>"
                    "<span class=\"error\">a/f3 &amp; co.sor : not a SOR file</span>"));
  // A section per fibre, the failed pair's too, with its reason.
  EXPECT_TRUE(holds(html, "<tr><td>F4</td><td><span class=\"error\">unpaired</span></td>"));
  EXPECT_EQ(occurrences(html, "<section class=\"fibre\">"), 4U);
  EXPECT_TRUE(holds(html, "not a SOR file"));
  EXPECT_TRUE(holds(html,
                    "<td class=\"n\">2500.0</td><td class=\"n\">2500.0</td><td>splice</td>"
                    "<td class=\"n\">0.040</td><td class=\"n\">0.040</td>"
                    "<td class=\"n\">0.040</td><td class=\"n\">&ndash;</td><td>pass</td>"));
}

// A picture's model made by hand: two straight traces meeting in the middle.
sift::picture::TwowayTraces straightTraces(const LinkResult& link) {
  sift::picture::TwowayTraces t;
  t.lengthUnits = link.lengthM / 1000.0;
  t.xHi = t.lengthUnits * 1.05;
  t.yLo = -3.0;
  t.yHi = 1.0;
  t.axisA = {0.0, 0.01};
  t.axisB = {t.lengthUnits, -0.01};
  for (std::size_t i = 0; i < 500; i += 5) {
    const double level = -0.004 * static_cast<double>(i);
    t.columnsA.push_back({i, level, level});
    t.columnsB.push_back({i, level, level + 0.01});
  }
  t.eventLevels.assign(link.events.size(), -1.0);
  t.detector = "adaptive";
  return t;
}

// The fibre's page draws its link's picture inline (no XML declaration, no
// script), above its event table, the events the table fails marked; a
// fibre without a picture model or without a link has none.
TEST(AcceptanceHtml, FibrePageDrawsTheLinkPictureInline) {
  Cable cable;
  const sift::picture::TwowayTraces traces = straightTraces(cable.links[1]);
  cable.fibres[1].traces = &traces;
  cable.fibres[1].fileA = "a/<f2>.sor";
  cable.fibres[2].traces = &traces;  // a failed pair: no link, so no picture
  const std::string html = cable.html();
  EXPECT_EQ(occurrences(html, "<svg "), 1U);
  EXPECT_FALSE(holds(html, "<?xml"));
  EXPECT_FALSE(holds(html, "<script"));
  const auto section = html.find("<h2>Fibre F&lt;2&gt;</h2>");
  const auto svg = html.find("<figure class=\"link\">\n<svg ");
  const auto table = html.find("<table class=\"events\">", section);
  ASSERT_NE(section, std::string::npos);
  EXPECT_LT(section, svg);
  EXPECT_LT(svg, table);
  const std::string picture = html.substr(svg, html.find("</figure>", svg) - svg);
  EXPECT_TRUE(holds(picture, "&lt;f2&gt;.sor"));
  EXPECT_FALSE(holds(picture, "<f2>"));
  // Both joints fail (the connector by its reflectance, the splice by its
  // loss): each is marked, and the picture says how many.
  EXPECT_EQ(occurrences(picture, "stroke=\"#d00000\" stroke-width=\"2\""), 3U);  // two and the legend's
  EXPECT_TRUE(holds(picture, "2 events fail"));
  EXPECT_FALSE(holds(picture, "Link events")) << "the page has the event table";
}

// Header fields, fibre names, file names and reasons show as text.
TEST(AcceptanceHtml, EscapesEveryTextTakenFromFiles) {
  const Cable cable;
  const std::string html = cable.html();
  EXPECT_FALSE(holds(html, "<script>"));
  EXPECT_TRUE(holds(html, "&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_TRUE(holds(html, "C&lt;1&gt;"));
  EXPECT_TRUE(holds(html, "O'Neil &amp; &quot;Sons&quot;"));
  EXPECT_TRUE(holds(html, "Fibre F&lt;2&gt;"));
  EXPECT_TRUE(holds(html, "a/f3 &amp; co.sor : not a SOR file"));
  EXPECT_FALSE(holds(html, "F<2>"));
  // A byte that is not UTF-8, or a control character, never reaches the document.
  EXPECT_EQ(sift::escapeHtml("a\xff\x01" "b"), "a??b");
}

// The report of one synthetic pair: written under .html only, never over an
// input or a file tracesift did not write, replacing its own, and nothing
// left behind when it cannot be written.
TEST(AcceptanceHtml, WriteRules) {
  const testsupport::TempDir dir;
  testsupport::FibreLink link;
  link.fibres = {{5000, 0.0, 0.0002}, {4000, 0.3, 0.00022}};
  link.spliceLossDb = {0.15};
  link.fibreIdA = "<b>ELMMIL0001</b>";
  link.fibreIdB = link.fibreIdA;  // one fibre: its ids agree as written
  const testsupport::LinkPair pair = testsupport::buildLinkPair(link);
  const std::string a = (dir / "a.sor").string();
  const std::string b = (dir / "b.html").string();  // any name reads as a trace
  testsupport::writeBytes(a, pair.a);
  testsupport::writeBytes(b, pair.b);
  const std::string foreign = (dir / "foreign.html").string();
  testsupport::writeBytes(foreign, {'<', 'p', '>', '\n'});

  struct Refusal {
    std::string target;
    std::string reason;
  };
  const Refusal refusals[] = {
      {b, "that is an input file"},
      {foreign, "an existing file that tracesift did not write"},
      {(dir / "report.htm").string(), "give a name ending in .csv or .html"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.target);
    const auto run =
        testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", a, b, "--report", r.target});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.output.empty());
    EXPECT_TRUE(holds(run.errors, r.reason)) << run.errors;
  }
  EXPECT_EQ(testsupport::readBytes(b), pair.b);
  EXPECT_EQ(testsupport::readText(foreign), "<p>\n");

  const std::string missing = (dir / "no-such-folder" / "cable.html").string();
  const auto failed =
      testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", a, b, "--report", missing});
  EXPECT_EQ(failed.status, 2);
  EXPECT_TRUE(holds(failed.errors, "cannot write file")) << failed.errors;
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));

  const std::string report = (dir / "Cable.HTML").string();
  for (const char* limit : {"0.1", "0.2"}) {  // the second run replaces the first's report
    SCOPED_TRACE(limit);
    const auto run = testsupport::runProgram(
        TRACESIFT_EXE, {"--bidirectional", a, b, "--report", report, "--max-reflectance", "0",
                        "--max-splice-loss", limit});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(run.output.empty());  // the link's line still goes to standard output
    const std::string html = testsupport::readText(report);
    EXPECT_TRUE(html.starts_with(sift::acceptanceHtmlStart));
    EXPECT_TRUE(holds(html, "Fibre &lt;b&gt;ELMMIL0001&lt;/b&gt;"));
    EXPECT_TRUE(holds(html, std::string(limit) + "00 dB"));
    EXPECT_EQ(holds(html, "<td class=\"fail\">fail</td>"), std::string(limit) == "0.1");
  }

  // A pair that cannot be analysed is still reported, with the reason.
  const std::string junk = (dir / "junk.sor").string();
  testsupport::writeBytes(junk, {'j', 'u', 'n', 'k'});
  const auto broken =
      testsupport::runProgram(TRACESIFT_EXE, {"--bidirectional", a, junk, "--report", report});
  EXPECT_EQ(broken.status, 2);
  const std::string html = testsupport::readText(report);
  EXPECT_TRUE(holds(html, "<span class=\"error\">error</span>"));
  EXPECT_TRUE(holds(html, "junk.sor : ")) << html;
}

// The real pairs beside the samples, as a cable of two fibres measured from
// two folders: every fibre named, the limits and the wavelength shown.
TEST(AcceptanceHtml, RealPairsReport) {
  const auto samples = testsupport::samplesDir();
  const std::filesystem::path pairs =
      samples ? samples->parent_path() / "pairs" : std::filesystem::path();
  if (!samples || !std::filesystem::exists(pairs / "ELMMIL0001_1550.sor"))
    GTEST_SKIP() << "the real pairs are not beside TRACE_SAMPLES_DIR (../shared/pairs)";
  const testsupport::TempDir dir;
  std::filesystem::create_directory(dir / "A");
  std::filesystem::create_directory(dir / "B");
  for (const char* name : {"ELMMIL0001_1550.sor", "KANLAN150_1550.sor"})
    std::filesystem::copy_file(pairs / name, dir.path() / "A" / name);
  for (const char* name : {"MILELM0001_1550.sor", "LANKAN150_1550.sor"})
    std::filesystem::copy_file(pairs / name, dir.path() / "B" / name);
  const std::string report = (dir / "cable.html").string();
  const auto run = testsupport::runProgram(
      TRACESIFT_EXE, {"--bidirectional", (dir / "A").string(), (dir / "B").string(), "--report",
                      report, "--max-splice-loss", "0.08"});
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::string html = testsupport::readText(report);
  EXPECT_EQ(occurrences(html, "<section class=\"fibre\">"), 2U);
  for (const char* name :
       {"ELMMIL0001_1550.sor", "KANLAN150_1550.sor", "MILELM0001_1550.sor", "LANKAN150_1550.sor"})
    EXPECT_TRUE(holds(html, name)) << name;
  EXPECT_TRUE(holds(html, "0.080 dB"));
  EXPECT_TRUE(holds(html, "1550 nm"));
  EXPECT_TRUE(holds(html, "<th>Acquired (UTC)</th><td>2"));
  // Each fibre's page with its picture, the whole well under 150 KB a fibre.
  EXPECT_EQ(occurrences(html, "<figure class=\"link\">\n<svg "), 2U);
  EXPECT_LT(html.size(), 2U * 100U * 1024U);
}

}  // namespace
