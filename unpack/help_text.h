// traceunpack's answer to --help.
#pragma once

#include <string_view>

namespace unpack {

inline constexpr std::string_view helpText =
    R"(usage: traceunpack OUT.sor
       traceunpack --help | --version

Turns the viewer's exchange file PSin (OC3) into the complete SOR file
OUT.sor, with the OC3 file embedded in an "OCParams" block and a CRC-16
"Cksum" block. The command line is echoed first, then the header fields and
block sizes; OUT.sor is written whole or not at all.

PSin is the file
  C:\Program Files\Quillon Instruments\Velorin\QRV VELORIN PlotDesk\QRV VELORIN PlotDesk Libs\PSin
opened with exactly that text (on POSIX, a file of that name in the current
folder). When the environment variable TRACE_PSIN_PATH is set and not empty,
its value is used instead.

Exit status:
  1  SOR file written (every completed run)
  2  refused input or failed file I/O (one message line; nothing written)
A run succeeded when the status is 1.
)";

}  // namespace unpack
