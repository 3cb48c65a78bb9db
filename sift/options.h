// tracesift's command line: the plain one-file run, --help and --version.
#pragma once

#include <string_view>

namespace sift {

// The usage text, a raw string literal whose line breaks and indentation appear as written. It
// lists the report's nine fields in order and the exit statuses 0, 1, 2 and 6; nothing here checks
// it against the code that writes the report or returns the statuses, so a change to either must
// be copied into this text by hand.
inline constexpr std::string_view helpText =
    R"(usage: tracesift FILE.sor
       tracesift --help | --version

Reads one OTDR trace in SOR format, finds the start of the fibre, its
reflective and non-reflective events and the fibre end, measures them and
prints one report line: one row per event, nine comma-terminated fields each,
the rows one after the other.

Report fields (distances in metres, losses and levels in dB):
  1 number        row number, from 1
  2 type          Start, Reflective, Non-Reflect or End
  3 distance      position of the event
  4 loss          loss across the event (Reflective, Non-Reflect)
  5 reflectance   reflectance of the reflection (Reflective)
  6 peak          distance of the reflection peak (Reflective)
  7 zone end      distance where the event zone ends (Reflective), where the
                  transition ends (Non-Reflect), or where the level after the
                  launch is measured (Start)
  8 level         level at the event (Reflective), after the launch (Start),
                  before the end (End)
  9 level before  level before the event (Non-Reflect)
Empty fields stay empty (two commas in a row).

Exit status:
  0  report printed
  1  the analysis failed ("File problem  . Aborting...") or the trace is too
     short (fewer than 600 points)
  2  refused input: missing argument, unreadable, malformed or truncated file
     (one message line naming the file)
  6  more than 512000 data points (a line on standard error, nothing on
     standard output)
)";

}  // namespace sift
