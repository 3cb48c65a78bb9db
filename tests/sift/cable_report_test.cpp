// The cable report's pieces on hand-made links: the long CSV's rows and
// columns (an unpaired fibre and a failed pair as rows), the limits per
// wavelength and their refusals, the link-loss and attenuation limits, the
// bend rule across wavelengths and the acquisition audit; and one cable
// measured at two wavelengths end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sift/output/acceptance_html.h"
#include "sift/output/acquisition_audit.h"
#include "sift/output/splice_csv.h"
#include "sift/twoway/cable_limits.h"
#include "sift/twoway/splice_report.h"
#include "tests/support/link_fixture.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

using sift::EventType;
using sift::twoway::LinkResult;
using sift::twoway::Verdict;
using testsupport::linkEvent;
using testsupport::linkOf;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

sift::ReportFibre fibreOf(std::string name, const LinkResult* link, std::string reason = {},
                          bool unpaired = false) {
  sift::ReportFibre f;
  f.fibre = std::move(name);
  f.fileA = "a/" + f.fibre + ".sor";
  f.fileB = unpaired ? std::string() : "b/" + f.fibre + ".sor";
  f.link = link;
  f.reason = std::move(reason);
  f.unpaired = unpaired;
  f.cable = "C1";
  f.wavelengthNm = 1550;
  return f;
}

// One analysed fibre (a connector, a splice failing by 0.05 dB, the loss
// measured where it has no event), a pair in error and an unpaired file:
// every row and column of the long table.
TEST(CableReportCsv, RowsAndColumnsOfAHandMadeCable) {
  LinkResult link = linkOf({linkEvent(1000.0, EventType::reflective, 0.3, -50.0),
                            linkEvent(2500.0, EventType::nonReflect, 0.15)});
  link.events[2].lossADb = 0.35;  // the gainer's pair: -0.05 from B
  link.events[2].lossBDb = -0.05;
  link.endToEndLossDb = 2.0;
  link.sections = {{0.0, 1000.0, 0.2, 0.2, 0.2}, {1000.0, 5000.0, 0.3, 0.3, 0.3}};
  LinkResult other = linkOf({linkEvent(1004.0, EventType::reflective, 0.3, -50.0),
                             linkEvent(4000.0, EventType::nonReflect, 0.02)});
  const LinkResult* links[] = {&link, &other, nullptr, nullptr};
  sift::twoway::SpliceLimits limits;
  limits.maxLinkLossDb = 1.9;
  const sift::twoway::MeasureAt measureAt = [](std::size_t, std::span<const double> atM) {
    return std::vector<std::optional<double>>(atM.size(), 0.01);
  };
  sift::WavelengthReport w;
  w.wavelengthNm = 1550;
  w.report = sift::twoway::buildSpliceReport(links, 10.0, limits, measureAt);
  w.fibres = {fibreOf("F1", &link), fibreOf("F2", &other),
              fibreOf("F3", nullptr, "a/F3.sor : not a SOR file"),
              fibreOf("F4", nullptr, "no file of the same fibre in b", true)};
  w.fibres[0].fromA = {2.1, 31.5};
  w.fibres[0].fromB = {1.9, std::nullopt};
  const std::vector<std::string> rows = lines(sift::cableReportCsv(std::span(&w, 1)));
  ASSERT_GE(rows.size(), 5U);
  EXPECT_TRUE(rows[0].starts_with(sift::cableReportStart));
  const std::string files = ",a/F1.sor,b/F1.sor";
  const std::vector<std::string> expected = {
      rows[0],
      "C1,F1,1550,link,,,,,2.100,1.900,2.000,,5000.000,31.500,,0.2800,1.900,,,fail,,,,"
      "end-to-end loss 2.000 dB over the 1.900 dB limit by 0.100 dB; fails at closure 2" +
          files,
      "C1,F1,1550,event,1,connector,1000.000,4000.000,0.300,0.300,0.300,-50.000,,,,,0.500,"
      "-40.000,,pass,,,,," + files.substr(1),
      "C1,F1,1550,event,2,splice,2500.000,2500.000,0.350,-0.050,0.150,,,,,,0.100,,,fail,,,,"
      "loss 0.150 dB over the 0.100 dB limit by 0.050 dB" + files,
      "C1,F1,1550,event,3,none,4000.000,1000.000,,,0.010,,,,,,0.100,,,pass,,,,," +
          files.substr(1),
  };
  for (std::size_t k = 1; k < expected.size(); ++k) EXPECT_EQ(rows[k], expected[k]) << k;
  // The failed pair and the unpaired file: link rows alone, with the reason.
  EXPECT_EQ(rows[rows.size() - 2],
            "C1,F3,1550,link,,,,,,,,,,,,,,,,error,,,,a/F3.sor : not a SOR file,a/F3.sor,b/F3.sor");
  EXPECT_EQ(rows.back(),
            "C1,F4,1550,link,,,,,,,,,,,,,,,,unpaired,,,,no file of the same fibre in b,a/F4.sor,");
  // F2 has no loss of its own over the link: unmeasured, and says why.
  EXPECT_EQ(w.report.fibres[1].linkVerdict, Verdict::unmeasured);
  EXPECT_NE(rows[5].find("the end-to-end loss could not be measured"), std::string::npos)
      << rows[5];
}

// WL=VALUE lists: each wavelength its own value, a plain number for every
// wavelength, and one refusal per kind of fault.
TEST(CableLimits, ParsesListsAndRefusesMalformedOnes) {
  struct Good {
    const char* text;
    std::optional<double> at1310;
    std::optional<double> at1550;
    std::optional<double> atOther;
  };
  const Good goods[] = {
      {"0.3", 0.3, 0.3, 0.3},
      {"1310=0.35,1550=0.25", 0.35, 0.25, std::nullopt},
      {"1550=0", std::nullopt, 0.0, std::nullopt},
      {"1310=1e-1", 0.1, std::nullopt, std::nullopt},
  };
  for (const Good& g : goods) {
    SCOPED_TRACE(g.text);
    const sift::twoway::ParsedLimit parsed = sift::twoway::parseWavelengthLimit(g.text, true);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.limit.at(1310), g.at1310);
    EXPECT_EQ(parsed.limit.at(1550), g.at1550);
    EXPECT_EQ(parsed.limit.at(1625), g.atOther);
  }
  struct Bad {
    const char* text;
    bool nonNegative;
    const char* error;
  };
  const Bad bads[] = {
      {"", true, "needs a number, 0 or more, or WL=VALUE pairs"},
      {"-0.1", true, "needs a number, 0 or more, or WL=VALUE pairs"},
      {"1310=0.35,", true, "item '' is not WL=VALUE"},
      {"1310=0.35,1550", true, "item '1550' is not WL=VALUE"},
      {"1310=0.35;1550=0.2", true, "value '0.35;1550=0.2' for 1310 nm is not a number, 0 or more"},
      {"=0.3", true, "wavelength '' is not a whole number of nm from 400 to 2000"},
      {"13.1=0.3", true, "wavelength '13.1' is not a whole number of nm from 400 to 2000"},
      {"99999=0.3", true, "wavelength '99999' is not a whole number of nm from 400 to 2000"},
      {"1310=", true, "value '' for 1310 nm is not a number, 0 or more"},
      {"1310=-0.1", true, "value '-0.1' for 1310 nm is not a number, 0 or more"},
      {"1310=nan", false, "value 'nan' for 1310 nm is not a number"},
      {"1310=0.3,1310=0.4", true, "1310 nm is named twice"},
  };
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.text);
    EXPECT_EQ(sift::twoway::parseWavelengthLimit(b.text, b.nonNegative).error, b.error);
  }
  // The report's limits at a wavelength: listed values, else the defaults.
  sift::twoway::CableLimits cable;
  cable.maxSpliceLossDb = sift::twoway::parseWavelengthLimit("1550=0.2", true).limit;
  cable.maxLinkLossDb = sift::twoway::parseWavelengthLimit("12", true).limit;
  EXPECT_EQ(cable.at(1550).maxSpliceLossDb, 0.2);
  EXPECT_EQ(cable.at(1310).maxSpliceLossDb, sift::twoway::defaultMaxSpliceLossDb);
  EXPECT_EQ(cable.at(1310).maxLinkLossDb, 12.0);
  EXPECT_FALSE(cable.at(1310).maxAttenuationDbPerKm);
}

// The link's own figures: over the link-loss or attenuation limit by how
// much; at the limit (as written) a pass.
TEST(CableLimits, JudgeEachLinkEndToEndAndItsAttenuation) {
  LinkResult link = linkOf({linkEvent(2500.0, EventType::nonReflect, 0.05)});
  link.endToEndLossDb = 1.2004;  // written 1.200
  link.sections = {{0.0, 2500.0, 0.2, 0.2, 0.2}, {2500.0, 5000.0, 0.3, 0.3, 0.3}};
  const LinkResult* links[] = {&link};
  struct Case {
    std::optional<double> maxLinkLossDb;
    std::optional<double> maxAttenuationDbPerKm;
    Verdict verdict;
    const char* reason;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, Verdict::pass, ""},
      {1.2, 0.25, Verdict::pass, ""},
      {1.1, std::nullopt, Verdict::fail, "end-to-end loss 1.200 dB over the 1.100 dB limit by 0.100 dB"},
      {std::nullopt, 0.24,  Verdict::fail,
       "attenuation 0.2500 dB/km over the 0.2400 dB/km limit by 0.0100 dB/km"},
  };
  for (const Case& c : cases) {
    sift::twoway::SpliceLimits limits;
    limits.maxLinkLossDb = c.maxLinkLossDb;
    limits.maxAttenuationDbPerKm = c.maxAttenuationDbPerKm;
    const auto report = sift::twoway::buildSpliceReport(links, 10.0, limits);
    const sift::twoway::FibreRow& row = report.fibres[0];
    EXPECT_EQ(row.verdict, c.verdict);
    EXPECT_EQ(sift::twoway::linkFailReason(row, link, limits), c.reason);
  }
}

// A place losing at least 0.1 dB more at the longer wavelength is a bend,
// matched within the tolerance; a place with no match keeps no shorter loss.
TEST(CableReportBends, MarkPlacesLosingClearlyMoreAtTheLongerWavelength) {
  const LinkResult at1310 = linkOf({linkEvent(1000.0, EventType::nonReflect, 0.05),
                                    linkEvent(2000.0, EventType::nonReflect, 0.05),
                                    linkEvent(3000.0, EventType::nonReflect, 0.10)});
  const LinkResult at1550 = linkOf({linkEvent(1004.0, EventType::nonReflect, 0.149),
                                    linkEvent(2003.0, EventType::nonReflect, 0.15),
                                    linkEvent(3000.0, EventType::nonReflect, 0.04),
                                    linkEvent(4000.0, EventType::nonReflect, 0.5)});
  const LinkResult* shortLinks[] = {&at1310};
  const LinkResult* longLinks[] = {&at1550};
  const auto shorter = sift::twoway::buildSpliceReport(shortLinks, 10.0, {});
  auto longer = sift::twoway::buildSpliceReport(longLinks, 10.0, {});
  sift::twoway::markBends(shorter.fibres[0], 1310, longer.fibres[0], 10.0);
  const auto& cells = longer.fibres[0].cells;
  ASSERT_EQ(cells.size(), 4U);
  EXPECT_FALSE(cells[0].bend);  // 0.099 dB more
  EXPECT_TRUE(cells[1].bend);   // 0.100 dB more
  EXPECT_EQ(cells[1].shorterNm, 1310);
  EXPECT_EQ(cells[1].shorterLossDb, 0.05);
  EXPECT_FALSE(cells[2].bend);  // less at the longer wavelength
  EXPECT_FALSE(cells[3].shorterLossDb);  // nothing measured there at 1310
  EXPECT_FALSE(cells[3].bend);
}

sift::AcquisitionFacts factsOf(std::uint16_t pulseNs, std::uint16_t averagingS, float ior,
                               const char* serial) {
  sift::AcquisitionFacts f;
  f.trace.emplace();
  f.trace->pulsewidth = pulseNs;
  f.trace->ior = ior;
  f.averagingTime = averagingS;
  f.rangeM = 50000.0;
  f.header.emplace();
  f.header->supplier.emplace();
  f.header->supplier->supplier = "Maker";
  f.header->supplier->mainframeSerial = serial;
  return f;
}

// Traces unlike most of their cable's (the instrument against the same
// end's), and pairs whose ends differ.
TEST(AcquisitionAudit, NamesTracesUnlikeTheMajorityAndMixedPairs) {
  std::vector<sift::ReportFibre> fibres;
  for (const char* name : {"F1", "F2", "F3", "F4"}) {
    sift::ReportFibre f = fibreOf(name, nullptr);
    f.a = factsOf(100, 30, 1.4682F, "S1");
    f.b = factsOf(100, 30, 1.4682F, "S2");
    fibres.push_back(f);
  }
  fibres[1].b.trace->pulsewidth = 1000;  // one end of F2 with a longer pulse
  fibres[2].a.header->supplier->mainframeSerial = "S9";  // F3 from A with another instrument
  fibres[3].a.averagingTime = 180;
  fibres[3].b.averagingTime = 180;  // both ends of F4 averaged longer: no pair warning
  const std::vector<std::string> expected = {
      "b/F2.sor: pulse width 1000 ns where most traces have 100 ns",
      "a/F4.sor: averaging time 180 s where most traces have 30 s",
      "b/F4.sor: averaging time 180 s where most traces have 30 s",
      "a/F3.sor: instrument Maker S9 where most traces have Maker S1",
      "fibre F2: its ends measured with different pulse width (100 ns from A, 1000 ns from B)",
  };
  EXPECT_EQ(sift::acquisitionAudit(fibres), expected);
  // The same settings everywhere (two instruments, one per end): no warning.
  for (sift::ReportFibre& f : fibres) {
    f.a = factsOf(100, 30, 1.4682F, "S1");
    f.b = factsOf(100, 30, 1.4682F, "S2");
  }
  EXPECT_TRUE(sift::acquisitionAudit(fibres).empty());
}

}  // namespace

namespace {

// One fibre measured at 1310 and 1550 nm from both ends, the files of both
// wavelengths in the same folders: one pair per wavelength, the HTML a part
// per wavelength, and the splice that loses 0.2 dB more at 1550 nm a bend.
TEST(CableReportWavelengths, PairPerWavelengthAndMarkTheBend) {
  const testsupport::TempDir dir;
  std::filesystem::create_directory(dir / "A");
  std::filesystem::create_directory(dir / "B");
  struct Measurement {
    std::uint16_t tenthsNm;
    const char* suffix;
    double secondSpliceDb;
  };
  for (const Measurement m : {Measurement{13100, "_1310", 0.05}, Measurement{15500, "_1550", 0.25}}) {
    testsupport::FibreLink link;
    link.fibres = {{5000, 0.0, 0.0002}, {4000, 0.3, 0.00022}, {6000, -0.2, 0.0002}};
    link.spliceLossDb = {0.05, m.secondSpliceDb};
    link.fibreIdA = "ELMMIL0001";
    link.fibreIdB = "MILELM0001";
    link.wavelength = m.tenthsNm;
    const testsupport::LinkPair pair = testsupport::buildLinkPair(link);
    testsupport::writeBytes(dir.path() / "A" / (std::string("f1") + m.suffix + ".sor"), pair.a);
    testsupport::writeBytes(dir.path() / "B" / (std::string("f1") + m.suffix + ".sor"), pair.b);
  }
  for (const char* name : {"cable.csv", "cable.html"}) {
    const std::string report = (dir / name).string();
    const auto run = testsupport::runProgram(
        TRACESIFT_EXE, {"--bidirectional", (dir / "A").string(), (dir / "B").string(), "--report",
                        report, "--max-splice-loss", "1310=0.1,1550=0.3"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::string text = testsupport::readText(report);
    if (std::string(name) == "cable.html") {
      EXPECT_NE(text.find("<h2 class=\"wavelength\">Wavelength 1310 nm</h2>"), std::string::npos);
      EXPECT_NE(text.find("<h2 class=\"wavelength\">Wavelength 1550 nm</h2>"), std::string::npos);
      EXPECT_NE(text.find("<span class=\"fail\">bend</span> (0.05"), std::string::npos) << text;
      // Both wavelengths' traces were measured alike: the audit says so.
      EXPECT_NE(text.find("Every trace of each cable and wavelength was measured with the same"),
                std::string::npos);
      EXPECT_NE(text.find("<tr><th>Optical return loss from B (dB)</th><td>"), std::string::npos);
      EXPECT_NE(text.find("<th>two-way (dB/km)</th>"), std::string::npos);  // per section
      continue;
    }
    const std::vector<std::string> rows = lines(text);
    ASSERT_EQ(rows.size(), 1U + 2U * 5U) << text;  // header; per wavelength the link, 4 events
    EXPECT_TRUE(rows[1].starts_with("cable,ELMMIL0001,1310,link,")) << rows[1];
    EXPECT_TRUE(rows[6].starts_with("cable,ELMMIL0001,1550,link,")) << rows[6];
    // Each wavelength's own splice limit; the second splice a bend at 1550 nm.
    EXPECT_NE(rows[4].find(",0.100,,,pass,,,,"), std::string::npos) << rows[4];
    EXPECT_NE(rows[9].find(",0.300,,,pass,bend,1310,0.05"), std::string::npos) << rows[9];
    EXPECT_NE(rows[9].find("bend: 0.25"), std::string::npos) << rows[9];
    EXPECT_NE(rows[8].find(",pass,,1310,0.05"), std::string::npos) << rows[8];  // no bend
  }
}

}  // namespace
