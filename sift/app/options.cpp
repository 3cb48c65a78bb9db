#include "sift/app/options.h"

#include <charconv>
#include <utility>

namespace sift {

namespace {

constexpr std::string_view jsonOption = "--json";
constexpr std::string_view plotOption = "--plot";
constexpr std::string_view jobsOption = "--jobs";
constexpr std::string_view detectorOption = "--detector";
constexpr std::string_view traceOption = "--trace";
constexpr std::string_view bidirectionalOption = "--bidirectional";

bool isOption(std::string_view arg) {
  return arg == jsonOption || arg == plotOption || arg == jobsOption || arg == detectorOption ||
         arg == bidirectionalOption || arg == traceOption;
}

// The two-way run: two files, the adaptive detector unless another is named.
ParsedOptions checkBidirectional(ParsedOptions parsed, bool detectorGiven) {
  Options& o = parsed.options;
  if (o.mode == CommandMode::plot) {
    parsed.error = "--bidirectional and --plot cannot be combined";
  } else if (o.files.size() != 2) {
    parsed.error = "--bidirectional takes two input files: A.sor B.sor";
  } else if (!detectorGiven) {
    o.detector = Detector::adaptive;
  }
  return parsed;
}

bool parseJobs(const std::string& text, unsigned& jobs) {
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, jobs);
  return ec == std::errc() && stop == end && jobs >= 1 && jobs <= maxJobs;
}

ParsedOptions refuse(std::string error) {
  ParsedOptions parsed;
  parsed.error = std::move(error);
  return parsed;
}

// The files and options each mode takes together.
ParsedOptions checkFiles(ParsedOptions parsed, bool jobsGiven, bool detectorGiven) {
  const Options& o = parsed.options;
  if (o.mode == CommandMode::plain && (!detectorGiven || jobsGiven))
    return refuse("--json or --plot is needed with these options");
  if (o.files.empty()) return refuse("no input file given");
  if (o.mode == CommandMode::plain && o.files.size() != 1)
    return refuse("the report line takes one input file");
  if (o.mode == CommandMode::plot && o.files.size() != 1)
    return refuse("--plot takes one input file");
  if (o.mode == CommandMode::plot && jobsGiven) return refuse("--jobs goes with --json");
  if (o.mode == CommandMode::trace && (o.files.size() != 1 || jobsGiven))
    return refuse("--trace takes one input file");
  return parsed;
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string> args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  if (args.size() < 2 || !isOption(args[1])) return parsed;

  bool jobsGiven = false;
  bool detectorGiven = false;
  std::size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (!isOption(arg)) break;
    if (arg == bidirectionalOption) {
      o.bidirectional = true;
      continue;
    }
    if (arg == jsonOption) {
      if (o.mode == CommandMode::plot) return refuse("--json and --plot cannot be combined");
      if (o.mode == CommandMode::trace) return refuse("--trace goes alone with its file");
      o.mode = CommandMode::json;
      continue;
    }
    if (i + 1 >= args.size()) return refuse(arg + " needs a value");
    const std::string& value = args[++i];
    if (arg == plotOption) {
      if (o.mode == CommandMode::json) return refuse("--json and --plot cannot be combined");
      if (o.mode == CommandMode::trace) return refuse("--trace and --plot cannot be combined");
      o.mode = CommandMode::plot;
      o.plotPath = value;
    } else if (arg == traceOption) {
      if (o.mode != CommandMode::plain) return refuse("--trace goes alone with its file");
      o.mode = CommandMode::trace;
      o.tracePath = value;
    } else if (arg == jobsOption) {
      if (!parseJobs(value, o.jobs)) {
        return refuse("--jobs needs a whole number from 1 to " + std::to_string(maxJobs));
      }
      jobsGiven = true;
    } else if (value == detectorName(Detector::classic)) {
      o.detector = Detector::classic;
      detectorGiven = true;
    } else if (value == detectorName(Detector::adaptive)) {
      o.detector = Detector::adaptive;
      detectorGiven = true;
    } else {
      return refuse("--detector must be classic or adaptive");
    }
  }
  o.files.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (o.bidirectional) return checkBidirectional(std::move(parsed), detectorGiven);

  return checkFiles(std::move(parsed), jobsGiven, detectorGiven);
}

}  // namespace sift
