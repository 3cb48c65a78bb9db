// traceunpack's answer to --help.
#pragma once

#include <string>
#include <string_view>

#include "runtime/psin_path.h"

namespace unpack {

// The help output is this usage text, then runtime::psinHelp(), then the exit statuses, in that
// order.
inline constexpr std::string_view helpUsage =
    R"(usage: traceunpack OUT.sor
       traceunpack -h | --help | -V | --version

Turns the viewer's exchange file PSin (OC3) into the complete SOR file
OUT.sor, with the OC3 file embedded in an "OCParams" block and a CRC-16
"Cksum" block. The command line is echoed first, then the header fields and
block sizes; OUT.sor is written whole or not at all, replacing whatever it
held, and always holds the viewer's 15840 trace points. OUT.sor naming PSin
itself is refused (the exchange file is the input).

)";

// The leading newline separates this text from the PSin help that precedes it.
inline constexpr std::string_view helpStatuses = R"(
Exit status:
  1  SOR file written (every completed run)
  2  refused input or failed file I/O (one message line; nothing written),
     an unknown option (one line on standard error, nothing else done), or
     standard output that could not be written (one line on standard error,
     none for a closed pipe)
A run succeeded when the status is 1.
)";

// The whole answer to --help.
inline std::string helpText() {
  return std::string(helpUsage) + runtime::psinHelp() + std::string(helpStatuses);
}

}  // namespace unpack
