/*
 * Turns the argument list into Options or into a single refusal line. parseOptions first handles
 * what needs no parsing: no arguments, /?, help, version and an empty "--NAME=" value. Then CLI11
 * fills RawOptions with the options' raw strings, and the checks run. checkValues sets the mode,
 * plot range, jobs and detector. checkFiles runs once the files and the two-way and compare flags
 * are copied into Options, and it checks each remaining option against that mode and the number of
 * files. Each check returns an empty string to go on, or the message that ends the parse, so only
 * the first problem found is reported.
 */
#include "sift/app/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "runtime/file_io.h"
#include "runtime/program_info.h"
#include "sift/app/inputs.h"

namespace sift {

namespace {

// Arguments after this one are files, so every scan over the arguments stops here.
constexpr std::string_view endOfOptions = "--";
// The help as the Windows programs are asked for it.
constexpr std::string_view windowsHelp = "/?";
// The two values --plot-range takes, matched exactly as written.
constexpr std::string_view plotRangeFibre = "fibre";
constexpr std::string_view plotRangeWhole = "whole";

// The options as the parser leaves them, before their values are checked.
struct RawOptions {
  bool json = false;
  bool bidirectional = false;
  bool compare = false;
  bool nulSeparated = false;
  std::string minLossChange;
  std::string minReflectanceChange;
  // Each CLI::Option pointer tells given from absent through count(), which an empty string cannot
  // do. The pointers belong to the CLI::App in parseOptions and are read only while it lives.
  CLI::Option* minLossChangeOption = nullptr;
  CLI::Option* minReflectanceChangeOption = nullptr;
  std::string jobs;
  std::string plot;
  std::string plotRange;
  std::string trace;
  std::string detector;
  std::string report;
  std::string maxSpliceLoss;
  std::string maxConnectorLoss;
  std::string maxReflectance;
  std::string maxLinkLoss;
  std::string maxAttenuation;
  std::vector<std::string> files;
  CLI::Option* jobsOption = nullptr;
  CLI::Option* plotOption = nullptr;
  CLI::Option* plotRangeOption = nullptr;
  CLI::Option* traceOption = nullptr;
  CLI::Option* detectorOption = nullptr;
  CLI::Option* reportOption = nullptr;
  CLI::Option* maxSpliceLossOption = nullptr;
  CLI::Option* maxConnectorLossOption = nullptr;
  CLI::Option* maxReflectanceOption = nullptr;
  CLI::Option* maxLinkLossOption = nullptr;
  CLI::Option* maxAttenuationOption = nullptr;
};

// A refusal carries default Options, so nothing a check set before failing goes out with the
// error.
ParsedOptions refuse(std::string error) {
  ParsedOptions parsed;
  parsed.error = std::move(error);
  return parsed;
}

// "--plot=" gives an empty value, which the parser would replace by the
// next argument.
std::optional<std::string> emptyValue(std::span<const std::string> args) {
  // subspan(1) skips the program name. "--plot=" yields "--plot" and so "--plot needs a value";
  // this holds for any option name, known or not.
  for (const std::string& arg : args.subspan(1)) {
    if (arg == endOfOptions) break;
    if (arg.starts_with("--") && arg.ends_with('=')) return arg.substr(0, arg.size() - 1);
  }
  return std::nullopt;
}

// Whether "/?" stands before any "--".
bool asksWindowsHelp(std::span<const std::string> args) {
  // After "--", "/?" is a file name, not a question.
  for (const std::string& arg : args.subspan(1)) {
    if (arg == endOfOptions) break;
    if (arg == windowsHelp) return true;
  }
  return false;
}

// Binds each option to its RawOptions string or flag.
void declare(CLI::App& app, RawOptions& raw) {
  app.set_help_flag();  // answered before parsing
  // A path that begins with "/" is a file on every platform (the parser
  // would take "/data/x.sor" for an option on Windows).
  app.allow_windows_style_options(false);
  app.allow_extras();   // unknown options are named by parseOptions
  // disable_flag_override turns a value given to a flag into a parse error, which
  // describeParseError reports as taking no value.
  app.add_flag("--json", raw.json)->disable_flag_override();
  app.add_flag("--bidirectional", raw.bidirectional)->disable_flag_override();
  app.add_flag("--compare", raw.compare)->disable_flag_override();
  app.add_flag("-0,--null", raw.nulSeparated)->disable_flag_override();
  // With TakeLast a repeated option keeps its last value: "-j 2 -j 4" leaves raw.jobs as "4".
  const auto last = CLI::MultiOptionPolicy::TakeLast;
  raw.jobsOption = app.add_option("-j,--jobs", raw.jobs)->multi_option_policy(last);
  raw.plotOption = app.add_option("--plot", raw.plot)->multi_option_policy(last);
  raw.plotRangeOption = app.add_option("--plot-range", raw.plotRange)->multi_option_policy(last);
  raw.traceOption = app.add_option("--trace", raw.trace)->multi_option_policy(last);
  raw.detectorOption = app.add_option("--detector", raw.detector)->multi_option_policy(last);
  raw.reportOption = app.add_option("--report", raw.report)->multi_option_policy(last);
  raw.maxSpliceLossOption =
      app.add_option("--max-splice-loss", raw.maxSpliceLoss)->multi_option_policy(last);
  raw.maxConnectorLossOption =
      app.add_option("--max-connector-loss", raw.maxConnectorLoss)->multi_option_policy(last);
  raw.maxReflectanceOption =
      app.add_option("--max-reflectance", raw.maxReflectance)->multi_option_policy(last);
  raw.maxLinkLossOption =
      app.add_option("--max-link-loss", raw.maxLinkLoss)->multi_option_policy(last);
  raw.maxAttenuationOption =
      app.add_option("--max-attenuation", raw.maxAttenuation)->multi_option_policy(last);
  raw.minLossChangeOption =
      app.add_option("--min-loss-change", raw.minLossChange)->multi_option_policy(last);
  raw.minReflectanceChangeOption =
      app.add_option("--min-reflectance-change", raw.minReflectanceChange)->multi_option_policy(last);
  // The positional files, in the order given.
  app.add_option("files", raw.files);
}

// The parser's complaint as one line naming the option.
std::string describeParseError(const CLI::ParseError& e) {
  std::string what = e.what();
  // A flag that was given a value: the text up to the first space is taken as the flag's name.
  if (what.find("flag override") != std::string::npos) {
    return "--" + what.substr(0, what.find(' ')) + " takes no value";
  }
  // A message that starts with an option and has a colon becomes "OPTION needs a value". Anything
  // else is passed on as the parser wrote it.
  const auto colon = what.find(':');
  if (what.starts_with('-') && colon != std::string::npos) {
    return what.substr(0, colon) + " needs a value";
  }
  return what;
}

// Digits only, read whole. "4x", "+4", "-1", "" and "0" fail, as does anything over maxJobs, such
// as "300".
bool parseJobs(const std::string& text, unsigned& jobs) {
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, jobs);
  return ec == std::errc() && stop == end && jobs >= 1 && jobs <= maxJobs;
}

// An option value that is itself an option ("--plot --json a.sor") means the
// value was left out; a file name starting with "-" can be given as ./NAME.
bool looksLikeOption(const std::string& value) {
  // "-" alone stays a value, since it is the standard input name.
  return value.size() > 1 && value.front() == '-';
}

// --plot-range: how much of the trace the picture spans (with --plot only).
std::string checkPlotRange(const RawOptions& raw, Options& o) {
  // Without --plot-range the default fibre range stays. A valid value given without --plot is
  // still refused.
  if (raw.plotRangeOption->count() == 0) return {};
  if (o.mode != CommandMode::plot) return "--plot-range goes with --plot";
  if (raw.plotRange == plotRangeFibre) {
    o.plotRange = picture::PlotRange::fibre;
  } else if (raw.plotRange == plotRangeWhole) {
    o.plotRange = picture::PlotRange::whole;
  } else {
    return "--plot-range must be fibre or whole";
  }
  return {};
}

std::string checkValues(const RawOptions& raw, Options& o) {
  // A --plot value that looks like an option is refused before the combination checks, so "--plot
  // --json" reports the missing value.
  if (raw.plotOption->count() > 0 && looksLikeOption(raw.plot)) return "--plot needs a value";
  if (raw.json && raw.plotOption->count() > 0) return "--json and --plot cannot be combined";
  if (raw.traceOption->count() > 0) {
    if (looksLikeOption(raw.trace)) return "--trace needs a value";
    if (raw.plotOption->count() > 0) return "--trace and --plot cannot be combined";
    if (raw.json) return "--trace goes alone with its file";
    // The combinations are refused first, so at most one of trace, json and plot sets the mode
    // below.
    o.mode = CommandMode::trace;
    o.tracePath = raw.trace;
  }
  if (raw.json) o.mode = CommandMode::json;
  if (raw.plotOption->count() > 0) {
    o.mode = CommandMode::plot;
    o.plotPath = raw.plot;
  }
  // Runs after the mode is set, since --plot-range needs the plot mode.
  if (std::string error = checkPlotRange(raw, o); !error.empty()) return error;
  // Without -j, o.jobs stays 0, meaning one per core.
  if (raw.jobsOption->count() > 0 && !parseJobs(raw.jobs, o.jobs)) {
    return "--jobs needs a whole number from 1 to " + std::to_string(maxJobs);
  }
  if (raw.detectorOption->count() > 0) {
    // Names are compared with detectorName's text, so only its exact classic and adaptive
    // spellings pass.
    if (raw.detector == detectorName(Detector::classic)) {
      o.detector = Detector::classic;
    } else if (raw.detector == detectorName(Detector::adaptive)) {
      o.detector = Detector::adaptive;
    } else {
      return "--detector must be classic or adaptive";
    }
  } else if (o.mode != CommandMode::plain) {
    // The opt-in modes bind no contract: they get the adaptive detector
    // unless another is named; the plain run stays the classic report.
    o.detector = Detector::adaptive;
  }
  return {};
}

// A limit in dB: a finite decimal number (a loss limit not below 0).
std::optional<double> parseLimit(const std::string& text, bool loss) {
  // Used only for the compare limits; the report limits go through twoway::parseWavelengthLimit.
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  // from_chars accepts "inf" and "nan", so isfinite is what refuses them. Trailing text such as
  // "0.1dB" fails the stop == end test.
  if (ec != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  // "-0" compares equal to 0.0 and is accepted as a loss.
  if (loss && value < 0.0) return std::nullopt;
  return value;
}

// The splice report's target and limits; the limits only with a report.
// Each limit is a number for every wavelength or a WL=VALUE list.
std::string checkReport(const RawOptions& raw, Options& o) {
  // One row per limit option: its parser handle, its raw text, its target in o.limits, whether it
  // must be 0 or more, and the unit used in the message.
  struct Limit {
    CLI::Option* option;
    const std::string* text;
    twoway::WavelengthLimit* value;
    bool nonNegative;
    const char* unit;
  };
  const Limit limits[] = {
      {raw.maxSpliceLossOption, &raw.maxSpliceLoss, &o.limits.maxSpliceLossDb, true, "dB"},
      {raw.maxConnectorLossOption, &raw.maxConnectorLoss, &o.limits.maxConnectorLossDb, true, "dB"},
      {raw.maxReflectanceOption, &raw.maxReflectance, &o.limits.maxReflectanceDb, false, "dB"},
      {raw.maxLinkLossOption, &raw.maxLinkLoss, &o.limits.maxLinkLossDb, true, "dB"},
      {raw.maxAttenuationOption, &raw.maxAttenuation, &o.limits.maxAttenuationDbPerKm, true,
       "dB/km"},
  };
  const bool report = raw.reportOption->count() > 0;
  // "--report=" is caught earlier by emptyValue. This catches an explicit empty argument and a
  // value that looks like an option.
  if (report && (raw.report.empty() || looksLikeOption(raw.report))) {
    return "--report needs a value";
  }
  for (const Limit& limit : limits) {
    // Limits are checked in table order, and the first bad one is the one reported.
    if (limit.option->count() == 0) continue;
    const std::string name = limit.option->get_name();
    // A limit without --report is refused, also on the plain and batch paths, where checkFiles
    // calls this with no report.
    if (!report) return name + " goes with --report";
    twoway::ParsedLimit parsed = twoway::parseWavelengthLimit(*limit.text, limit.nonNegative);
    if (parsed.error.empty()) {
      *limit.value = std::move(parsed.limit);
    } else if (limit.text->find('=') == std::string::npos) {
      return name + " needs a number of " + limit.unit + (limit.nonNegative ? ", 0 or more" : "");
    } else {
      return name + " " + *limit.text + ": " + parsed.error;
    }
  }
  // The report path is kept only after every given limit has passed.
  if (report) o.reportPath = raw.report;
  return {};
}

// The two-way run: two files, the adaptive detector unless another is named.
std::string checkBidirectional(const RawOptions& raw, Options& o) {
  // Counts the entries as given, so two folders pass as well as two files.
  if (o.mode == CommandMode::trace) return "--bidirectional and --trace cannot be combined";
  if (o.files.size() != 2) return "--bidirectional takes two input files: A.sor B.sor";
  // Replaces the classic default of the plain mode; a detector named by --detector, set in
  // checkValues, stays.
  if (raw.detectorOption->count() == 0) o.detector = Detector::adaptive;
  // The report and its limits are checked only once the pair itself is accepted.
  return checkReport(raw, o);
}

// The comparison's limits, each a number of dB not below 0, with --compare only.
std::string checkCompareLimits(const RawOptions& raw, Options& o) {
  // Each entry pairs the option's handle with its raw text and the field of o.compareLimits it
  // fills.
  const std::pair<CLI::Option*, std::pair<const std::string*, double*>> limits[] = {
      {raw.minLossChangeOption, {&raw.minLossChange, &o.compareLimits.minLossChangeDb}},
      {raw.minReflectanceChangeOption,
       {&raw.minReflectanceChange, &o.compareLimits.minReflectanceChangeDb}},
  };
  for (const auto& [option, target] : limits) {
    if (option->count() == 0) continue;
    const std::string name = option->get_name();
    // checkFiles runs this before checkCompare, so a change limit without --compare is refused on
    // every path, --bidirectional included.
    if (!o.compare) return name + " goes with --compare";
    const auto value = parseLimit(*target.first, true);
    // For example "0.05" sets 0.05 dB, while "-0.1" and "0.1dB" are refused.
    if (!value) return name + " needs a number of dB, 0 or more";
    *target.second = *value;
  }
  return {};
}

// A trace against its baseline: two files, the adaptive detector unless
// another is named; --json for a row instead of the line.
std::string checkCompare(const RawOptions& raw, Options& o) {
  // The order of these refusals decides which conflict a mixed command line is told about.
  if (o.bidirectional) return "--compare and --bidirectional cannot be combined";
  if (o.mode == CommandMode::trace) return "--compare and --trace cannot be combined";
  if (raw.reportOption->count() > 0) return "--report goes with --bidirectional";
  if (o.files.size() != 2) return "--compare takes two input files: REF.sor NEW.sor";
  // Same rule as checkBidirectional: adaptive unless --detector named one.
  if (raw.detectorOption->count() == 0) o.detector = Detector::adaptive;
  return {};
}

// -0/--null: the list a batch reads from standard input is NUL-separated.
std::string checkListSeparator(const RawOptions& raw, Options& o) {
  if (!raw.nulSeparated) return {};
  // A batch is --json or --plot without --compare or --bidirectional, since only a batch reads a
  // list from "-".
  const bool batch = (o.mode == CommandMode::json || o.mode == CommandMode::plot) && !o.compare &&
                     !o.bidirectional;
  if (!batch) return "--null goes with --json or --plot";
  // For example "--json -0 a.sor" is refused, since there is no list to read.
  if (std::find(o.files.begin(), o.files.end(), standardInputName) == o.files.end()) {
    return "--null needs \"-\" among the files (the list read from standard input)";
  }
  o.listSeparator = runtime::ListSeparator::nul;
  return {};
}

// The order matters here. compare and bidirectional return early and skip the checks below, so
// --jobs in plain mode and the one-file rule do not apply to them.
std::string checkFiles(const RawOptions& raw, Options& o) {
  if (std::string error = checkListSeparator(raw, o); !error.empty()) return error;
  if (std::string error = checkCompareLimits(raw, o); !error.empty()) return error;
  if (o.compare) return checkCompare(raw, o);
  if (o.bidirectional) return checkBidirectional(raw, o);
  if (raw.reportOption->count() > 0) return "--report goes with --bidirectional";
  // With no --report here, this refuses any limit option that was given.
  if (std::string error = checkReport(raw, o); !error.empty()) return error;
  if (o.mode == CommandMode::plain && raw.jobsOption->count() > 0) {
    return "--json or --plot is needed with these options";
  }
  if (o.files.empty()) return "no input file given";
  // --trace reads one file and runs nothing in parallel, so a second file or -j is refused.
  if (o.mode == CommandMode::trace && (o.files.size() != 1 || raw.jobsOption->count() > 0)) {
    return "--trace takes one input file";
  }
  // For example "tracesift a.sor b.sor" is refused, since several files need --json or --plot.
  if (o.mode == CommandMode::plain && o.files.size() != 1) {
    return "the report line takes one input file";
  }
  return {};
}

}  // namespace

// Answers the questions first, so "--help" or "/?" wins even next to a bad option. Everything else
// is refused by the first failing step, in a fixed order.
ParsedOptions parseOptions(std::span<const std::string> args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  // Default Options with no files and no error mean that no argument was given.
  if (args.size() < 2) return parsed;  // the plain run's usage line
  if (asksWindowsHelp(args)) {
    o.mode = CommandMode::help;
    return parsed;
  }
  switch (runtime::findStandardQuestion(args)) {
    case runtime::StandardQuestion::help:
      o.mode = CommandMode::help;
      return parsed;
    case runtime::StandardQuestion::version:
      o.mode = CommandMode::version;
      return parsed;
    case runtime::StandardQuestion::none:
      break;
  }
  // Checked before CLI11 runs, so "--jobs= 4" is refused rather than read as 4 jobs.
  if (const auto option = emptyValue(args)) return refuse(*option + " needs a value");

  CLI::App app;
  RawOptions raw;
  declare(app, raw);
  // CLI11's vector overload takes its arguments from the back, so they go in reversed, without
  // args[0].
  std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return refuse(describeParseError(e));
  }
  // With allow_extras, unknown options are left over; "--" is the only leftover accepted.
  for (const std::string& extra : app.remaining()) {
    if (extra != endOfOptions) return refuse("unknown option " + runtime::printablePath(extra));
  }
  // checkValues needs only the options, so it runs before the files and flags are copied.
  if (std::string error = checkValues(raw, o); !error.empty()) return refuse(std::move(error));
  // Folders and "-" stay as given here; inputs.h expands them.
  o.files = std::move(raw.files);
  o.bidirectional = raw.bidirectional;
  o.compare = raw.compare;
  // checkFiles reads files, bidirectional and compare, so they must be set above.
  if (std::string error = checkFiles(raw, o); !error.empty()) return refuse(std::move(error));
  return parsed;
}

}  // namespace sift
