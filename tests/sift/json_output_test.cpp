// tracesift --json: every row parses and agrees with the plain run's report
// line and status, on every real sample and the bundled example.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "formats/bytes/numeric.h"
#include "formats/sor/key_events.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each report row is nine comma-terminated fields: the event number, its type, then the seven
// values in the order of valueKeys.
constexpr int fieldsPerRow = 9;
// Listed in the report's order for fields 3 to 9, which is how each key is paired with its field
// below.
const char* const valueKeys[] = {"distance_m", "loss_db",  "reflectance_db", "peak_m",
                                 "zone_end_m", "level_db", "level_before_db"};

// The last line of a text, without its newline.
std::string lastLine(const std::string& text) {
  // Drops one trailing newline and returns what follows the last remaining newline: "a\nb\n" gives
  // "b", text without a newline comes back whole.
  const std::string body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  const auto cut = body.rfind('\n');
  return cut == std::string::npos ? body : body.substr(cut + 1);
}

// Each field ends at a comma, so text after the last comma is dropped and newlines are skipped:
// "1,Start,\n" gives {"1", "Start"}.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (const char c : line) {
    if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else if (c != '\n') {
      field += c;
    }
  }
  return fields;
}

// The report's text for a JSON value: null for an empty field; a number as
// the report formats it (a float value reads back through float), or, for a
// value computed in double precision, the report's six digits and the row's
// 0.001 places (of dB or m) agreeing to within their roundings; a non-finite
// value only where the report has no finite number.
void expectSameValue(const json& value, const std::string& field, const std::string& where) {
  if (value.is_null()) {
    EXPECT_EQ(field, "") << where;
    return;
  }
  // A string stands in the row for a non-finite value, so the report's field must be non-empty and
  // must not read as a finite plain number.
  if (value.is_string()) {
    EXPECT_FALSE(field.empty()) << where;
    EXPECT_FALSE(std::isfinite(std::strtod(field.c_str(), nullptr)) &&
                 field.find_first_not_of("-+.0123456789e") == std::string::npos)
        << where << " " << field;
    return;
  }
  ASSERT_TRUE(value.is_number()) << where;
  const double d = value.get<double>();
  const std::string asDouble = formats::formatNumber(d);
  // The value rounded through float, for report fields printed from a float.
  const std::string asFloat = formats::formatNumber(static_cast<double>(static_cast<float>(d)));
  const double printed = std::strtod(field.c_str(), nullptr);
  // Allows 0.0005 for the row's three decimal places plus 5e-6 of the printed value for its six
  // digits: printed 1234.57 against 1234.5678 differs by 0.0022, within the 0.0067 allowed.
  const bool withinRoundings = std::fabs(d - printed) <= 0.0005 + std::fabs(printed) * 5e-6;
  EXPECT_TRUE(field == asDouble || field == asFloat || withinRoundings)
      << where << ": report " << field << ", json " << value.dump();
}

void expectRowMatchesReport(const json& row, const testsupport::ProgramRun& plain,
                            const std::string& detector = "classic") {
  const std::string file = row.at("file").get<std::string>();
  EXPECT_EQ(row.at("status").get<int>(), plain.status) << file;
  EXPECT_EQ(row.at("detector"), detector);
  // A failed run has no events, and its error is the last line of standard error, or of standard
  // output when standard error is empty.
  if (plain.status != 0) {
    EXPECT_TRUE(row.at("events").empty()) << file;
    const std::string& message = plain.errors.empty() ? plain.output : plain.errors;
    EXPECT_EQ(row.at("error").get<std::string>(), lastLine(message)) << file;
    return;
  }
  EXPECT_TRUE(row.at("error").is_null());
  EXPECT_EQ(plain.errors, "") << file;
  const json& trace = row.at("trace");
  for (const char* key : {"points", "spacing_m", "distance_unit", "wavelength_nm", "pulse_width_ns",
                          "ior", "backscatter_db", "range_km"}) {
    EXPECT_TRUE(trace.contains(key)) << file << " " << key;
  }
  // The report line is the last line of the plain run's output.
  const auto fields = splitFields(lastLine(plain.output));
  const json& events = row.at("events");
  // Each event takes exactly fieldsPerRow fields, so the count of fields also checks the count of
  // events.
  ASSERT_EQ(fields.size(), events.size() * fieldsPerRow) << file;
  for (std::size_t e = 0; e < events.size(); ++e) {
    const json& ev = events[e];
    const std::string where = file + " event " + std::to_string(e + 1);
    const auto* f = &fields[e * fieldsPerRow];
    EXPECT_EQ(std::to_string(ev.at("number").get<int>()), f[0]) << where;
    EXPECT_EQ(ev.at("type").get<std::string>(), f[1]) << where;
    // Fields 3 to 9 in report order; the level of a non-reflective event
    // stands in the last field.
    // The report prints a loss as the level change (negative for a loss);
    // the row as a positive loss.
    for (std::size_t k = 0; k < std::size(valueKeys); ++k) {
      json value = ev.at(valueKeys[k]);
      // Zero stays positive zero instead of being negated into -0.0.
      if (std::string_view(valueKeys[k]) == "loss_db" && value.is_number())
        value = value.get<double>() == 0.0 ? 0.0 : -value.get<double>();
      expectSameValue(value, f[2 + k], where + " " + valueKeys[k]);
    }
  }
}

std::vector<std::string> inputFiles() {
  // The example always comes first, so a list of one file means no samples were found.
  std::vector<std::string> files = {(fs::path(TRACE_EXAMPLES_DIR) / "demo.sor").string()};
  for (const auto& p : testsupport::sampleFiles()) files.push_back(p.string());
  return files;
}

std::vector<json> jsonRows(const std::vector<std::string>& args) {
  const auto run = testsupport::runProgram(TRACESIFT_EXE, args);
  EXPECT_EQ(run.errors, "");
  std::vector<json> rows;
  std::istringstream lines(run.output);
  // Every output line must be one JSON row; json::parse throws on a malformed line, which fails
  // the test.
  for (std::string line; std::getline(lines, line);) rows.push_back(json::parse(line));
  return rows;
}

TEST(JsonOutput, ClassicRowsAgreeWithThePlainRunOnEveryFile) {
  const auto files = inputFiles();
  if (files.size() == 1) std::cout << "real samples not found: checking the example only\n";
  // Two jobs, yet the rows must still come back in input order, checked against files[i] below.
  std::vector<std::string> args = {"--json", "--jobs", "2", "--detector", "classic"};
  args.insert(args.end(), files.begin(), files.end());
  const auto rows = jsonRows(args);
  ASSERT_EQ(rows.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(rows[i].at("file"), files[i]);
    // The reference for each row is the same file run alone without --json.
    expectRowMatchesReport(rows[i], testsupport::runProgram(TRACESIFT_EXE, {files[i]}));
  }
}

// The adaptive detector is the default of --json.
TEST(JsonOutput, DefaultRowsAgreeWithTheAdaptiveReportLine) {
  const auto files = inputFiles();
  std::vector<std::string> args = {"--json"};
  args.insert(args.end(), files.begin(), files.end());
  const auto rows = jsonRows(args);
  ASSERT_EQ(rows.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    expectRowMatchesReport(
        rows[i], testsupport::runProgram(TRACESIFT_EXE, {"--detector", "adaptive", files[i]}),
        "adaptive");
  }
}

TEST(JsonOutput, InstrumentEventsAreTheKeyEventsTable) {
  const auto files = testsupport::sampleFiles();
  if (files.empty()) GTEST_SKIP() << "real sample files not present";
  std::vector<std::string> args = {"--json"};
  for (const auto& f : files) args.push_back(f.string());
  const auto rows = jsonRows(args);
  ASSERT_EQ(rows.size(), files.size());
  std::size_t withEvents = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Rows of failed runs carry no instrument events to compare.
    if (rows[i].at("status") != 0) continue;
    const auto table = formats::readKeyEvents(testsupport::readBytes(files[i]));
    const json& events = rows[i].at("instrument_events");
    ASSERT_EQ(events.size(), table.events.size()) << files[i];
    for (std::size_t k = 0; k < events.size(); ++k) {
      EXPECT_EQ(events[k].at("type"), std::string(formats::eventTypeName(table.events[k].type)));
      EXPECT_NEAR(events[k].at("distance_m").get<double>(), table.events[k].distanceM, 5e-4);
      EXPECT_EQ(events[k].at("code"), table.events[k].code);
      // Stored in thousandths, printed as the decimal: 0.347, not 0.34700000000000003.
      const std::string loss = events[k].at("loss_db").dump();
      // At most three digits after the decimal point, as loss values are stored in thousandths.
      EXPECT_LE(loss.size() - loss.find('.'), 4U) << files[i] << " " << loss;
      EXPECT_NEAR(events[k].at("loss_db").get<double>(), table.events[k].lossDb, 5e-4);
    }
    withEvents += events.empty() ? 0 : 1;
  }
  EXPECT_GT(withEvents, 30U);
}

TEST(JsonOutput, BatchKeepsInputOrderAndReportsTheFirstFailure) {
  const testsupport::TempDir dir;
  const std::string example = (fs::path(TRACE_EXAMPLES_DIR) / "demo.sor").string();
  const std::string missing = (dir / "missing.sor").string();
  // Three bytes are not a trace the program accepts, so this file, like the missing one, must give
  // status 2.
  testsupport::writeBytes(dir / "short.sor", {'M', 'a', 'p'});
  const std::string refused = (dir / "short.sor").string();
  std::vector<std::string> files(12, example);
  files[5] = missing;
  files[9] = refused;

  std::vector<std::string> args = {"--json", "--jobs", "3"};
  args.insert(args.end(), files.begin(), files.end());
  const auto run = testsupport::runProgram(TRACESIFT_EXE, args);
  // A batch with any failing file exits with status 2 and still reports each failure in its row,
  // not on standard error.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "");
  std::vector<std::string> args1 = {"--json", "--jobs", "1"};
  args1.insert(args1.end(), files.begin(), files.end());
  // The output must be byte-identical with one job and with three, so row order does not depend on
  // how the jobs are scheduled.
  EXPECT_EQ(testsupport::runProgram(TRACESIFT_EXE, args1).output, run.output);

  std::istringstream lines(run.output);
  std::size_t i = 0;
  for (std::string line; std::getline(lines, line); ++i) {
    const json row = json::parse(line);
    ASSERT_LT(i, files.size());
    EXPECT_EQ(row.at("file"), files[i]);
    // The example rows succeed; only the missing and the refused file fail.
    EXPECT_EQ(row.at("status").get<int>(), files[i] == example ? 0 : 2) << i;
  }
  EXPECT_EQ(i, files.size());
}

TEST(JsonOutput, OptionErrorsGoToStandardError) {
  // A job count of 0 is an option error: status 2, the message on standard error, and no row
  // printed.
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--json", "--jobs", "0", "a.sor"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors,
            "tracesift: --jobs needs a whole number from 1 to 256 (see tracesift --help)\n");
}

}  // namespace
