// The JSON rows against the schema file in docs/: every real sample's row,
// both detectors, and the rows of files that give no report. The checker
// below knows the keywords the schema uses and fails on any other, so the
// schema cannot grow a rule that is not checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// json::parse throws if the schema file is missing or is not JSON, so the test fails with an
// exception before any row is checked.
json loadSchema() {
  std::ifstream in(fs::path(TRACE_DOCS_DIR) / "tracesift-row.schema.json");
  return json::parse(in);
}

// Maps JSON Schema type names to nlohmann predicates. "number" also accepts integers, because
// is_number covers them. An unknown name records a test failure and counts as no match.
bool hasType(const json& value, const std::string& type) {
  if (type == "null") return value.is_null();
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  ADD_FAILURE() << "unknown type " << type;
  return false;
}

// $ref paths are resolved against root_, so root_ must hold the whole schema document and not a
// sub-schema.
class SchemaChecker {
 public:
  explicit SchemaChecker(json root) : root_(std::move(root)) {}

  // The first rule `value` breaks, as a message; empty when it keeps all.
  std::string check(const json& value, const json& schema, const std::string& at) const {
    // The default nlohmann::json object keeps its keys sorted. Keywords are therefore tried in
    // alphabetical order, and that order decides which broken rule gets reported first.
    for (const auto& [keyword, rule] : schema.items()) {
      std::string broken = checkKeyword(value, keyword, rule, schema, at);
      if (!broken.empty()) return broken;
    }
    return {};
  }

  [[nodiscard]] const json& root() const { return root_; }

 private:
  std::string checkKeyword(const json& value, const std::string& keyword, const json& rule,
                           const json& schema, const std::string& at) const {
    // These keywords carry no rule of their own. Definitions under $defs are checked only when a
    // $ref reaches them.
    static const std::set<std::string> notes = {"$schema", "$id", "title", "description", "$defs"};
    if (notes.contains(keyword)) return {};
    // Only local references work: "#/$defs/x" loses its '#' to become the pointer "/$defs/x". at()
    // throws if the pointer names nothing.
    if (keyword == "$ref") return check(value, root_.at(json::json_pointer(rule.get<std::string>().substr(1))), at);
    if (keyword == "type") return checkType(value, rule, at);
    if (keyword == "const") return value == rule ? "" : at + ": not " + rule.dump();
    if (keyword == "enum") {
      for (const json& allowed : rule)
        if (allowed == value) return {};
      return at + ": " + value.dump() + " not in " + rule.dump();
    }
    if (keyword == "pattern") {
      // regex_search matches anywhere in the string unless the pattern is anchored with ^ and $.
      // Non-strings pass here and are left to the "type" keyword.
      if (!value.is_string() || std::regex_search(value.get<std::string>(), std::regex(rule.get<std::string>())))
        return {};
      return at + ": " + value.dump() + " does not match " + rule.dump();
    }
    if (keyword == "required") {
      // Like properties and additionalProperties, this ignores non-objects; the "type" keyword is
      // what rejects them.
      if (!value.is_object()) return {};
      for (const json& key : rule)
        if (!value.contains(key.get<std::string>())) return at + ": lacks " + key.dump();
      return {};
    }
    if (keyword == "properties") return checkProperties(value, rule, at);
    if (keyword == "additionalProperties") {
      // The rule must be a boolean; get<bool> throws on a schema object. With false, every key
      // must be listed in the sibling "properties", and at() throws if that sibling is absent.
      if (!value.is_object() || rule.get<bool>()) return {};
      for (const auto& [key, _] : value.items())
        if (!schema.at("properties").contains(key)) {
          std::string message = at;
          message.append(": unexpected key ").append(key);
          return message;
        }
      return {};
    }
    if (keyword == "items") {
      if (!value.is_array()) return {};
      for (std::size_t i = 0; i < value.size(); ++i) {
        // One schema applies to every element. The element index extends the path, so a bad first
        // event reads "/events/0: ...".
        std::string broken = check(value[i], rule, at + "/" + std::to_string(i));
        if (!broken.empty()) return broken;
      }
      return {};
    }
    if (keyword == "minItems" || keyword == "maxItems") {
      if (!value.is_array()) return {};
      // Example: minItems 1 on an empty array makes tooFew true and gives "<path>: minItems 1".
      const bool tooFew = keyword == "minItems" && value.size() < rule.get<std::size_t>();
      const bool tooMany = keyword == "maxItems" && value.size() > rule.get<std::size_t>();
      return tooFew || tooMany ? at + ": " + keyword + " " + rule.dump() : "";
    }
    return "schema keyword the checker does not know: " + keyword;
  }

  std::string checkType(const json& value, const json& rule, const std::string& at) const {
    // The rule may be one name or a list such as ["string","null"]; the value passes if any listed
    // type fits.
    const std::vector<std::string> types =
        rule.is_array() ? rule.get<std::vector<std::string>>() : std::vector{rule.get<std::string>()};
    for (const std::string& t : types)
      if (hasType(value, t)) return {};
    // The dumped value is cut to 80 characters so a large object does not flood the message.
    return at + ": " + value.dump().substr(0, 80) + " is not " + rule.dump();
  }

  std::string checkProperties(const json& value, const json& rule, const std::string& at) const {
    if (!value.is_object()) return {};
    for (const auto& [key, sub] : rule.items()) {
      // Absent keys are skipped here; whether a key must be present is decided only by "required".
      if (!value.contains(key)) continue;
      std::string where = at;
      where.append("/").append(key);
      std::string broken = check(value.at(key), sub, where);
      if (!broken.empty()) return broken;
    }
    return {};
  }

  json root_;
};

// Each standard-output line must be one JSON object, one row per input file; json::parse throws on
// any other line.
std::vector<json> rowsOf(const std::vector<std::string>& args) {
  const auto run = testsupport::runProgram(TRACESIFT_EXE, args);
  EXPECT_EQ(run.errors, "");  // a failed file is a row too, never a line on standard error
  std::vector<json> rows;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) rows.push_back(json::parse(line));
  return rows;
}

void expectRowsKeepSchema(const std::vector<json>& rows) {
  const SchemaChecker checker(loadSchema());
  for (const json& row : rows) {
    // The row's "file" names the failing row; at() throws if a row has no "file" key.
    EXPECT_EQ(checker.check(row, checker.root(), ""), "") << row.at("file");
  }
}

TEST(JsonSchema, EverySampleRowOfBothDetectorsKeepsIt) {
  // All files go to one run per detector, so the row count must equal the file count for each
  // detector.
  std::vector<std::string> files = {(fs::path(TRACE_EXAMPLES_DIR) / "demo.sor").string()};
  for (const auto& p : testsupport::sampleFiles()) files.push_back(p.string());
  for (const char* detector : {"classic", "adaptive"}) {
    std::vector<std::string> args = {"--json", "--detector", detector};
    args.insert(args.end(), files.begin(), files.end());
    const auto rows = rowsOf(args);
    ASSERT_EQ(rows.size(), files.size());
    expectRowsKeepSchema(rows);
  }
}

TEST(JsonSchema, RowsOfFilesWithoutAReportHaveTheSameKeys) {
  // missing.sor is never written, and short.sor holds only three bytes, so neither can give a
  // report.
  const testsupport::TempDir dir;
  testsupport::writeBytes(dir / "short.sor", {'M', 'a', 'p'});
  const std::string example = (fs::path(TRACE_EXAMPLES_DIR) / "demo.sor").string();
  const auto rows = rowsOf({"--json", (dir / "missing.sor").string(), (dir / "short.sor").string(), example});
  ASSERT_EQ(rows.size(), 3U);
  expectRowsKeepSchema(rows);
  // The demo row (the last row) is the reference. Since keys come out sorted, equal vectors mean
  // each row has exactly the same key set.
  for (const json& row : rows) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : row.items()) keys.push_back(key);
    std::vector<std::string> reference;
    for (const auto& [key, _] : rows.back().items()) reference.push_back(key);
    EXPECT_EQ(keys, reference);
  }
  // rows[0] belongs to the missing file: no events and a null header.
  EXPECT_TRUE(rows[0].at("events").empty());
  EXPECT_TRUE(rows[0].at("header").is_null());
  EXPECT_FALSE(rows[2].at("events").empty());
}

TEST(JsonSchema, TheCheckerRefusesWhatTheSchemaForbids) {
  const SchemaChecker checker(loadSchema());
  const auto example = rowsOf({"--json", (fs::path(TRACE_EXAMPLES_DIR) / "demo.sor").string()});
  ASSERT_EQ(example.size(), 1U);
  const json& good = example.front();
  ASSERT_EQ(checker.check(good, checker.root(), ""), "");
  // Each call copies the good row, applies one change and returns the checker's message. A
  // non-empty message shows the schema rejects that change, which covers a dropped required key,
  // an unlisted key and wrongly typed or valued fields.
  const auto broken = [&](const std::function<void(json&)>& change) {
    json row = good;
    change(row);
    return checker.check(row, checker.root(), "");
  };
  EXPECT_NE(broken([](json& r) { r.erase("header"); }), "");
  EXPECT_NE(broken([](json& r) { r["extra"] = 1; }), "");
  EXPECT_NE(broken([](json& r) { r["trace"]["distance_unit"] = "mt"; }), "");
  EXPECT_NE(broken([](json& r) { r["events"][0]["loss_db"] = "-0.5"; }), "");
  EXPECT_NE(broken([](json& r) { r["schema"] = 1; }), "");
}

}  // namespace
