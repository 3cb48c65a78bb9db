// The manual pages (man/*.1) against each program's --help: every option and
// every exit status the help names is in the manual page and the other way
// round, so neither can change without the other; and each page has the
// sections a reader looks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct Page {
  const char* program;
  const char* exe;
  bool usesPsin;
};

void PrintTo(const Page& p, std::ostream* os) {
  *os << p.program;
}

// The manual page's text as a reader sees it: roff's escaped minus and
// backslash as the plain characters.
std::string manualText(const std::string& program) {
  std::string roff = testsupport::readText(fs::path(TRACE_MAN_DIR) / (program + ".1"));
  roff = std::regex_replace(roff, std::regex(R"(\\-)"), "-");
  return std::regex_replace(roff, std::regex(R"(\\e)"), "\\");
}

// Every option named in a text: a word of one dash and a letter or two dashes
// and letters, standing after a blank, a bracket, a bar, a comma or a line start.
std::set<std::string> optionsIn(const std::string& text) {
  static const std::regex option(R"((?:^|[\s\[(|,])(--[A-Za-z][A-Za-z0-9-]*|-[A-Za-z])(?=$|[\s\]),|=.:;]))");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator();
       ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

// The text of one section (from its .SH line to the next), empty when absent.
std::string section(const std::string& manual, const std::string& name) {
  const std::string heading = ".SH " + name + "\n";
  const auto start = manual.find(heading);
  if (start == std::string::npos) return {};
  const auto end = manual.find("\n.SH ", start + heading.size());
  return manual.substr(start + heading.size(),
                       end == std::string::npos ? std::string::npos : end - start - heading.size());
}

// The statuses listed under "Exit status:" in the help ("  N  meaning" lines).
std::set<std::string> helpStatuses(const std::string& help) {
  const auto start = help.find("Exit status:\n");
  std::set<std::string> found;
  if (start == std::string::npos) return found;
  const std::string list = help.substr(start);
  static const std::regex status(R"(\n  ([0-9]+)  )");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), status); it != std::sregex_iterator();
       ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

// The statuses the EXIT STATUS section lists (".TP" then ".B N").
std::set<std::string> manualStatuses(const std::string& manual) {
  const std::string list = section(manual, "EXIT STATUS");
  static const std::regex status(R"(\.TP\n\.B ([0-9]+)\n)");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), status); it != std::sregex_iterator();
       ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

class ManualPage : public ::testing::TestWithParam<Page> {
 protected:
  void SetUp() override {
    const auto run = testsupport::runProgram(GetParam().exe, {"--help"}, dir_.path());
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    help_ = run.output;
    manual_ = manualText(GetParam().program);
  }

  testsupport::TempDir dir_;
  std::string help_;
  std::string manual_;
};

TEST_P(ManualPage, NamesEveryOptionOfTheHelpAndNoOther) {
  // (the examples may use other programs' options)
  const auto inHelp = optionsIn(help_);
  const auto inManual = optionsIn(section(manual_, "SYNOPSIS") + "\n" + section(manual_, "OPTIONS"));
  for (const auto& option : inHelp) EXPECT_TRUE(inManual.contains(option)) << option << " missing in the manual page";
  for (const auto& option : inManual) EXPECT_TRUE(inHelp.contains(option)) << option << " missing in --help";
  EXPECT_TRUE(inHelp.contains("--help")) << help_;
}

TEST_P(ManualPage, ListsTheExitStatusesOfTheHelp) {
  const auto inHelp = helpStatuses(help_);
  EXPECT_FALSE(inHelp.empty()) << help_;
  EXPECT_EQ(manualStatuses(manual_), inHelp);
}

TEST_P(ManualPage, HasTheSectionsAReaderLooksFor) {
  for (const char* name : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "EXIT STATUS",
                           "EXAMPLES", "SEE ALSO"}) {
    EXPECT_FALSE(section(manual_, name).empty()) << "no section " << name;
  }
  EXPECT_EQ(section(manual_, "ENVIRONMENT").find("TRACE_PSIN_PATH") != std::string::npos,
            GetParam().usesPsin);
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPage,
                         ::testing::Values(Page{"tracesift", TRACESIFT_EXE, false},
                                           Page{"tracepack", TRACEPACK_EXE, true},
                                           Page{"traceunpack", TRACEUNPACK_EXE, true}),
                         [](const auto& info) { return std::string(info.param.program); });

TEST(ManualPageOfTracesift, DescribesTheAdaptiveDetector) {
  const std::string options = section(manualText("tracesift"), "OPTIONS");
  EXPECT_NE(options.find("adaptive"), std::string::npos);
}

}  // namespace
