// tracepack's answer to --help.
#pragma once

#include <string_view>

namespace pack {

inline constexpr std::string_view helpText =
    R"(usage: tracepack FILE
       tracepack --help | --version

Puts one trace file into the viewer's exchange file PSin as OC3:
  - an OC3 file is copied unchanged;
  - a SOR file made by traceunpack gives back the OC3 file embedded in it;
  - any other SOR file is reported parameter by parameter and converted.
The command line is echoed first; PSin is written whole or not at all.

PSin is the file
  C:\Program Files\Quillon Instruments\Velorin\QRV VELORIN PlotDesk\QRV VELORIN PlotDesk Libs\PSin
opened with exactly that text (on POSIX, a file of that name in the current
folder). When the environment variable TRACE_PSIN_PATH is set and not empty,
its value is used instead.

Exit status:
  0  SOR file converted, PSin written
  1  SOR file made by traceunpack: its embedded OC3 file copied back to PSin
  4  input already OC3: copied to PSin unchanged
  2  refused input or failed file I/O (one message line; nothing written)
  6  more than 512000 data points (a line on standard error; PSin untouched)
A run succeeded when the status is 0, 1 or 4.
)";

}  // namespace pack
