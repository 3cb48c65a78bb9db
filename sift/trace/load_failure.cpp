/*
 * Turns the failures of a file read and of the SOR reader into one LoadFailure kind, keeping the
 * entry number, point count or file size each kind needs. loadFailureLine renders any kind as the
 * line a user reads, with the printable path first. The read kinds reuse runtime::readFailureLine,
 * and the SOR kinds reuse formats::SorFailure::describe, so each cause keeps one wording.
 */
#include "sift/trace/load_failure.h"

namespace sift {

namespace {

constexpr std::string_view separator = " : ";

// The read kinds are worded by loadFailureLine itself, so here they and none fall to the empty
// default.
std::string reason(const LoadFailure& f) {
  switch (f.kind) {
    case LoadFailureKind::notSor:
      return "not a SOR file (no Map block at its start)";
    case LoadFailureKind::countIsText:
      return "DataPts header unreadable (its point count field holds the block name)";
    case LoadFailureKind::tooShort:
      return "trace too short for analysis (" + std::to_string(f.number) + " samples)";
    case LoadFailureKind::badSpacing:
      return "sample spacing is 0 or not finite (group index or data spacing 0): refused";
    case LoadFailureKind::mapHeader:
      return formats::SorFailure{formats::SorFailureKind::mapHeader}.describe();
    case LoadFailureKind::mapBlockId:
      return formats::SorFailure{formats::SorFailureKind::mapBlockId, f.number}.describe();
    case LoadFailureKind::mapEntry:
      return formats::SorFailure{formats::SorFailureKind::mapEntry, f.number}.describe();
    case LoadFailureKind::fxdParams:
      return formats::SorFailure{formats::SorFailureKind::fxdParams}.describe();
    case LoadFailureKind::dataPtsCount:
      return formats::SorFailure{formats::SorFailureKind::dataPtsCount}.describe();
    case LoadFailureKind::dataPtsPoints:
      return formats::SorFailure{formats::SorFailureKind::dataPtsPoints, f.number}.describe();
    case LoadFailureKind::tooManyPoints:
      return formats::SorFailure{formats::SorFailureKind::tooManyPoints, f.number}.describe();
    default:
      return {};
  }
}

}  // namespace

// A success maps to a default LoadFailure, which converts to false. Only tooLarge keeps the size
// found.
LoadFailure readLoadFailure(runtime::ReadFailure failure, std::optional<std::uint64_t> sizeFound) {
  switch (failure) {
    case runtime::ReadFailure::none:
      return {};
    case runtime::ReadFailure::cannotOpen:
      return {LoadFailureKind::cannotOpen};
    case runtime::ReadFailure::isFolder:
      return {LoadFailureKind::isFolder};
    case runtime::ReadFailure::cannotRead:
      return {LoadFailureKind::cannotRead};
    case runtime::ReadFailure::tooLarge:
      return {LoadFailureKind::tooLarge, 0, sizeFound};
  }
  // A value outside the enumerators is reported as a file that cannot be opened.
  return {LoadFailureKind::cannotOpen};
}

LoadFailure sorLoadFailure(const formats::SorFailure& failure) {
  using formats::SorFailureKind;
  switch (failure.kind) {
    case SorFailureKind::none:
    // Both map to a default LoadFailure, so a negative count does not refuse the file by itself.
    case SorFailureKind::negativePointCount:  // no points: the trace is too short
      return {};
    case SorFailureKind::mapHeader:
      return {LoadFailureKind::mapHeader};
    case SorFailureKind::mapBlockId:
      return {LoadFailureKind::mapBlockId, failure.number};
    case SorFailureKind::mapEntry:
      return {LoadFailureKind::mapEntry, failure.number};
    case SorFailureKind::fxdParams:
      return {LoadFailureKind::fxdParams};
    case SorFailureKind::dataPtsCount:
      return {LoadFailureKind::dataPtsCount};
    case SorFailureKind::dataPtsPoints:
      return {LoadFailureKind::dataPtsPoints, failure.number};
    case SorFailureKind::tooManyPoints:
      return {LoadFailureKind::tooManyPoints, failure.number};
  }
  return {};
}

// The folder case has wording of its own that mentions --json and --plot. Any kind without text,
// including none, yields the path and separator followed by nothing.
std::string loadFailureLine(std::string_view name, const LoadFailure& failure) {
  switch (failure.kind) {
    case LoadFailureKind::cannotOpen:
      return runtime::readFailureLine(name, runtime::ReadFailure::cannotOpen, std::nullopt);
    case LoadFailureKind::isFolder:
      return runtime::printablePath(name) + std::string(separator) +
             "is a folder (with --json or --plot it stands for the SOR files below it)";
    case LoadFailureKind::cannotRead:
      return runtime::readFailureLine(name, runtime::ReadFailure::cannotRead, std::nullopt);
    case LoadFailureKind::tooLarge:
      return runtime::readFailureLine(name, runtime::ReadFailure::tooLarge, failure.sizeFound);
    default:
      break;
  }
  std::string line = runtime::printablePath(name);
  line += separator;
  line += reason(failure);
  return line;
}

}  // namespace sift
