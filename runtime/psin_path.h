// Where the viewer's exchange file PSin lives.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// The viewer's library folder holds PSin at this fixed path. It is opened with
// exactly this text on every platform; on a POSIX system that names a file of
// this (backslash-containing) name in the current directory.
inline constexpr std::string_view psinFixedPath =
    "C:\\Program Files\\Quillon Instruments\\Velorin\\QRV VELORIN PlotDesk\\"
    "QRV VELORIN PlotDesk Libs\\PSin";

// The environment variable that, when set and not empty, replaces the fixed
// path (machines without the viewer, tests in a temporary folder).
inline constexpr const char* psinPathVariable = "TRACE_PSIN_PATH";

// The PSin path in force for this run.
[[nodiscard]] std::string psinPath();

// The paragraph of the converters' --help that says where PSin is.
[[nodiscard]] std::string psinHelp();

}  // namespace runtime
