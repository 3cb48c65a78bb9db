#include "sift/analysis.h"

namespace sift {

formats::RunOutcome run(std::span<const std::string> args) {
  formats::RunOutcome outcome;
  if (args.size() < 2) {
    outcome.status = formats::refusedStatus;
    outcome.output = "usage: tracesift <file.sor>\n";
    return outcome;
  }
  return outcome;
}

}  // namespace sift
