// Standard output with every write checked: a full disk, a closed pipe or a
// closed descriptor is a failure of the run, never reported as success.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

// Status of every program for refused input or failed file I/O (and a
// standard output that could not be written).
inline constexpr int refusedStatus = 2;

// Writes all of `text` to standard output and flushes it. False once any
// write to standard output has failed; nothing more is written after that.
bool writeStandardOutput(std::string_view text);

// The exit status after the program's own `status`: refusedStatus when
// standard output could not be written (its last bytes flushed here), with
// one line on standard error naming `program` and the reason, except for a
// closed pipe, which ends quietly (the reader wanted no more).
[[nodiscard]] int finishStandardOutput(int status, std::string_view program);

}  // namespace runtime
