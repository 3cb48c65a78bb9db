#include "unpack/unpack.h"

namespace unpack {

formats::RunOutcome run(std::span<const std::string> /*args*/) {
  formats::RunOutcome outcome;
  outcome.status = formats::refusedStatus;
  outcome.output = "usage: traceunpack <output.sor>\n";
  return outcome;
}

}  // namespace unpack
