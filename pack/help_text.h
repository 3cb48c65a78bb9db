// tracepack's answer to --help.
#pragma once

#include <string>
#include <string_view>

#include "runtime/psin_path.h"

namespace pack {

// The trailing blank line separates the usage text from the PSin section that follows it in
// helpText.
inline constexpr std::string_view helpUsage =
    R"(usage: tracepack FILE
       tracepack -h | --help | -V | --version

Puts one trace file into the viewer's exchange file PSin as OC3:
  - an OC3 file is copied unchanged;
  - a SOR file made by traceunpack gives back the OC3 file embedded in it;
  - any other SOR file is reported parameter by parameter and converted.
The command line is echoed first; PSin is written whole or not at all.

)";

// The leading newline sets the statuses apart from the PSin section that precedes them.
inline constexpr std::string_view helpStatuses = R"(
Exit status:
  0  SOR file converted, PSin written
  1  SOR file made by traceunpack: its embedded OC3 file copied back to PSin
  4  input already OC3: copied to PSin unchanged
  2  refused input or failed file I/O (one message line; nothing written),
     an unknown option (one line on standard error, nothing else done), or
     standard output that could not be written (one line on standard error,
     none for a closed pipe)
  6  more than 512000 data points (a line on standard error; PSin untouched)
A run succeeded when the status is 0, 1 or 4.
)";

// The whole answer to --help.
inline std::string helpText() {
  // Usage comes first, then the PSin help from runtime, then the exit statuses.
  return std::string(helpUsage) + runtime::psinHelp() + std::string(helpStatuses);
}

}  // namespace pack
