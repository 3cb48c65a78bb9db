#include "pack/pack.h"

namespace pack {

formats::RunOutcome run(std::span<const std::string> /*args*/) {
  formats::RunOutcome outcome;
  outcome.status = formats::refusedStatus;
  outcome.output = "usage: tracepack <trace file>\n";
  return outcome;
}

}  // namespace pack
