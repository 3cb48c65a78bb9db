// tracesift's command line: the plain one-file run, --help and --version,
// and the options for scripts (--json, --jobs), pictures (--plot) and the
// choice of detector (--detector).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_list.h"
#include "sift/compare/compare.h"
#include "sift/picture/plot_svg.h"
#include "sift/pipeline/analysis_result.h"
#include "sift/twoway/splice_report.h"

namespace sift {

// A raw string literal, so its line breaks and quotes are kept as written. Its usage lines and
// option notes match the refusals in options.cpp: --trace with one file and no -j, --json and
// --plot never together, --report and the LIMITS only with --bidirectional, -0 only with --json or
// --plot and "-". The "0 to 256"-style figures such as the --jobs range follow maxJobs.
inline constexpr std::string_view helpText =
    R"(usage: tracesift [--detector NAME] FILE.sor
       tracesift --json [-j N] [--detector NAME] FILE.sor|DIR|-...
       tracesift --plot OUT.svg|DIR/ [--plot-range fibre|whole] [-j N] [--detector NAME]
                 FILE.sor|DIR|-...
       tracesift --trace OUT.csv FILE.sor
       tracesift --bidirectional [--json | --plot OUT.svg]
                 [--report OUT.csv|OUT.html [LIMITS]] [--detector NAME]
                 A.sor B.sor
       tracesift --bidirectional [--json]
                 [--report OUT.csv|OUT.html [LIMITS]] [--jobs N]
                 [--detector NAME] DIR_A DIR_B
       tracesift --compare [--json | --plot OUT.svg] [--min-loss-change DB]
                 [--min-reflectance-change DB] [--detector NAME] REF.sor NEW.sor
       tracesift --compare [--json] [LIMITS] [--jobs N] [--detector NAME]
                 REF_DIR NEW_DIR
       tracesift -h | --help | -V | --version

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

Options (before or after the files; "--" ends them; a value may also follow
an "=" sign, as in --jobs=4):
  --json          print one JSON object per file, one per line, in the order
                  given, every row with the same keys: file, status, error,
                  trace parameters, header, link figures, the events with
                  the report's numbers in full precision (losses positive)
                  and the instrument's own events and totals (null where
                  there is no value; docs/tracesift-row.schema.json)
  -j, --jobs N    analyse N files at a time (default: one per core)
  -0, --null      the paths read from standard input ("-") are separated
                  by NUL bytes, as find -print0 writes them, not by lines
  --plot OUT.svg  draw the trace and its events as an SVG picture; with
                  several files --plot DIR/ writes DIR/NAME.svg for each
                  NAME.sor. Never written over an input, over an existing
                  file that is not such a picture, or under another suffix.
                  The picture: the trace and clipped samples, the events
                  numbered on their markers, the instrument's events, a
                  legend, the event table (distance, type, loss, reflectance,
                  section dB/km) and a title with the file, the detector and
                  the header's date, cable and fibre. Levels are on the
                  report's scale (the level axis says where its 0 dB lies)
  --plot-range R  the picture's distance axis: fibre (the default: from the
                  start to a little past the fibre end) or whole (the whole
                  acquisition)
  --trace OUT.csv write the trace as a table (OUT.tsv: tab-separated): a
                  header line, then per sample its distance in the file's
                  distance unit and its level in dB; written whole or not at
                  all, never over the input or over an existing file that is
                  not such a table
  --detector NAME event detector: adaptive (scales taken from each trace:
                  sample spacing, pulse width, noise, the file's thresholds;
                  the default of --json, --plot, --trace and --bidirectional)
                  or classic (the analysis above, the default of the plain
                  report line); with a file alone, that detector's report
                  line in the same row format. The JSON row's "detector"
                  and the picture's title name the detector that ran
  --bidirectional two traces of one fibre, A measured from one end and B from
                  the other (adaptive detector unless --detector classic):
                  B's distances moved into A's frame with the link length
                  fitted from the events both see, the events merged, each
                  measured on both traces; one line per link:
                    file A, file B, length (m), end-to-end loss (dB),
                  then nine fields per event:
                    number, type, distance from A (m), two-way loss (dB, the
                    mean of both), loss from A, loss from B, reflectance from
                    A, reflectance from B, attenuation (dB/km, two-way) of
                    the section after the event
                  every field comma-terminated, losses positive for a loss,
                  empty where not measured; with --json one JSON row per link
                  (schema, status, error, warnings, events, sections and
                  both files' one-way rows). Two files that cannot be one
                  fibre are refused: one file twice (same path, a link or
                  the same bytes), nominal wavelengths that differ, fibre
                  ids that disagree (as written, or the same number with
                  the letters or the header's locations swapped); a refused
                  or failed pair and a file without a partner are each a
                  line "file A, file B, refused|error|unpaired, status,
                  reason," (a JSON row with status and error); differing
                  pulse widths, indices of refraction and fibre ends (by
                  more than 2 %) are warnings (JSON "warnings", else on
                  standard error). Given two folders, their SOR files are
                  paired by fibre: the fibre id in the file's header (as
                  written, with the wavelength; then the number in it),
                  else the first number in the file name and what follows
                  it; one folder given twice pairs only files measured the
                  other way (locations or id letters swapped), each fibre
                  once; the pairs are analysed on all cores (--jobs),
                  reported in A's name order. With --plot OUT.svg (two
                  files, not folders) also the link's picture: both traces
                  in A's frame (B mirrored, each in its own colour, each
                  0 dB where it enters the fibre), the link's events
                  numbered once, the ones failing the limits (LIMITS below,
                  given with --report, else their defaults) marked, and the
                  event table (distance from A and from B, type, loss from
                  A, from B, two-way, reflectance, verdict); written whole,
                  never over an input, none for a refused or failed pair
  --report OUT.csv
                  with --bidirectional, also write the cable report as one
                  long table: the events of its fibres (all measured from
                  the same end A) within 3 pulse lengths (at least 10 m and
                  3 sample spacings) of each other form one closure; per
                  wavelength and fibre a "link" row, then an "event" row per
                  closure. Columns: cable, fibre, wavelength_nm, row,
                  closure, type (splice, connector, none), distance_a_m,
                  distance_b_m, loss_a_db, loss_b_db, loss_db (two-way),
                  reflectance_db, length_m, orl_a_db, orl_b_db,
                  attenuation_db_km, loss_limit_db, reflectance_limit_db,
                  attenuation_limit_db_km, verdict (pass, fail, unmeasured;
                  error, unpaired), bend, shorter_nm, shorter_loss_db,
                  reason, file_a, file_b (see docs/cable-report.md). Files of
                  several wavelengths pair per fibre and wavelength; a place
                  losing 0.1 dB more at the longer one is a bend. Written
                  whole once every pair was tried, never over an input, over
                  an existing file that is not such a report, or under
                  another suffix
  --report OUT.html
                  the same cable as an acceptance report to print: one HTML
                  file (inline CSS, no script, nothing fetched); a summary
                  (cable, locations A -> B, wavelengths, acquisition dates,
                  operators, instruments, modules, pulse widths, index of
                  refraction, the limits; fibres tested, passed, failed,
                  unmeasured, in error; each fibre's verdict, length, loss
                  and failing closures; the closures from A and from B with
                  their mean and worst two-way loss and fibres failing; the
                  splices to redo, by how much over the limit), then a page
                  per fibre: length, end-to-end loss, the link's picture
                  (inline SVG, as --plot draws it) and its events (from A
                  and from B, type, loss from A, from B, two-way,
                  reflectance, verdict); a pair in error as a section with
                  its reason. Texts from the files are escaped. Written as
                  the CSV report, never over a file that is not such a report
  LIMITS, values as written (to 0.001 dB) pass up to the limit; each a number
  for every wavelength or WL=VALUE[,WL=VALUE...] (e.g. 1310=0.35,1550=0.25):
  --max-splice-loss DB     splice two-way loss (default 0.1)
  --max-connector-loss DB  connector two-way loss (default 0.5)
  --max-reflectance DB     connector reflectance (default -40)
  --max-link-loss DB       link two-way end-to-end loss (default: not judged)
  --max-attenuation DB/KM  fibre attenuation over the link (default: not judged)
  --compare       a later trace of one fibre (NEW) against its baseline
                  (REF), with the adaptive detector unless --detector
                  classic: traces of different nominal wavelengths are
                  refused; differing pulse width, averaging, range or index
                  of refraction give a warning on standard error. The traces
                  are put on the coarser spacing and a distance shift is
                  fitted on the events both show; the changes come from
                  steps in the difference NEW - REF (found even below the
                  detector's threshold, judged against the local noise of
                  both), from the events of both, from where NEW's light
                  ends (a break) and from the loss along the fibre. One line:
                    REF, NEW, status, number of changes,
                  then nine fields per change:
                    kind (new_event, lost_event, loss_change,
                    reflectance_change, fibre_end_moved, attenuation_change),
                    distance (m, NEW's frame), REF's loss, NEW's loss, loss
                    change (dB, positive for more loss), REF's reflectance,
                    NEW's reflectance (dB), landmark event (NEW's row
                    number), metres after it
                  every field comma-terminated, empty where there is no
                  value; with --json one JSON row (schema, status, error,
                  warnings, changes; docs/tracesift-compare.schema.json);
                  with --plot OUT.svg also a picture: both traces overlaid
                  (REF moved into NEW's frame and level), the difference
                  below, each change marked; given two folders, their SOR
                  files are paired by fibre as
                  with --bidirectional, compared on all cores (--jobs), one
                  row per pair in REF's name order, then a row of status 2
                  for each file without a partner
  --min-loss-change DB
                  with --compare, the smallest loss change reported
                  (default 0.1)
  --min-reflectance-change DB
                  with --compare, the smallest reflectance change reported
                  (default 3)
  -h, --help, /?  print this help and exit
  -V, --version   print the version and exit
Without options the one file is analysed and its report line printed. With
--json or --plot a folder stands for the SOR files below it (suffix .sor in
any case, sorted by path; a folder link that leads back up is left out with
a line on standard error) and "-" for the paths read from standard input, one
per line (NUL-separated with -0). When standard error is a terminal a batch shows its progress there
and ends with a summary line (files, failures, time).

Exit status:
  0  report printed
  1  the analysis failed ("File problem  . Aborting...") or the trace is too
     short (fewer than 600 points)
  2  refused input: missing argument, unreadable, malformed or truncated file
     (one message line naming the file); standard output could not be
     written (one line on standard error, none for a closed pipe)
  6  more than 512000 data points (a line on standard error, nothing on
     standard output)
With --json: 0 when every file gave a report, else the first failing file's
status; with --plot: the same for the pictures (none written for a failing
file). With --bidirectional: 0 when the link was reported, else the first
failing file's status (its message line on standard error); a report that
could not be written gives 2. A failing fibre in the report does not change
the status. With --compare, as diff: 0 when nothing changed beyond the limits,
1 when something did, 2 on trouble (a file that gave no report, traces that
cannot be compared: the row is printed all the same, its reason on standard
error); for two folders the worst row's. A bad option, option value or output name ends with status 2 and one
line on standard error, before anything is read or written.
)";

// What the command line asks for.
enum class CommandMode {
  plain,  // tracesift FILE: the run as it always was; with --detector, the
          // one file of `files` with that detector; no argument at all: the
          // plain run's usage line
  json,
  // Set by --plot; plotPath holds its value and plotRange may differ from fibre. Never set
  // together with --json or --trace.
  plot,
  // Set by --trace with exactly one file and no -j. Refused with --json, --plot, --bidirectional
  // and --compare.
  trace,
  // Set by /? or the standard help question before any option is parsed, so the rest of Options
  // keeps its defaults.
  help,
  // Set by the standard version question before parsing, with the rest of Options at its defaults.
  version,
};

// The accepted command line. It is meaningful only when ParsedOptions::error is empty, since a
// refusal leaves every field at its default.
struct Options {
  // Stays plain when none of --json, --plot or --trace is given, as with --bidirectional or
  // --compare alone.
  CommandMode mode = CommandMode::plain;
  // As given: in the json and plot modes a folder or "-" still stands for
  // the files it names (see inputs.h).
  std::vector<std::string> files;
  // Set only in plot mode, as written. It is checked only for not looking like an option.
  std::string plotPath;
  // Changed only by --plot-range fibre or whole, and only in plot mode.
  picture::PlotRange plotRange = picture::PlotRange::fibre;
  // Set only in trace mode, as written, with the same check against option-like values.
  std::string tracePath;
  // When -j is given, from 1 to maxJobs. -j is refused in trace mode and in plain mode unless
  // --bidirectional or --compare is set.
  unsigned jobs = 0;  // 0: one per core
  // How the paths read from standard input ("-") are separated (-0, --null).
  runtime::ListSeparator listSeparator = runtime::ListSeparator::lineEnd;
  // Classic for the plain report line, adaptive for the opt-in modes, unless
  // --detector names one.
  Detector detector = Detector::classic;
  // When set there are exactly two entries, folders allowed. Never set together with trace mode or
  // compare.
  bool bidirectional = false;  // files[0] and files[1]: the two ends of one fibre
  // Never starts with "-" followed by more text.
  std::string reportPath;      // --report: the splice report of the links (empty: none)
  // Each limit option given with --report replaces its default here. All limits except the
  // reflectance must be 0 or more.
  twoway::CableLimits limits;
  // When set there are exactly two entries. Refused with --bidirectional, --trace or --report.
  bool compare = false;  // files[0] the baseline (REF), files[1] the later trace (NEW)
  // Filled only with --compare. Each given value is a finite number of dB, 0 or more.
  compare::Limits compareLimits;
};

// Exactly one of two outcomes: a refusal line with default options, or options with an empty
// error.
struct ParsedOptions {
  Options options;
  std::string error;  // not empty: the command line is refused with this line
};

// Largest --jobs value accepted.
inline constexpr unsigned maxJobs = 256;

// The command line (args[0] is the program name): options anywhere before
// "--", -h/--help and -V/--version anywhere before it, the rest are files.
[[nodiscard]] ParsedOptions parseOptions(std::span<const std::string> args);

}  // namespace sift
