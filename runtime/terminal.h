// Whether the standard streams are terminals (for progress lines meant for eyes).
#pragma once

namespace runtime {

[[nodiscard]] bool standardErrorIsTerminal();

// Whether standard output is a terminal (rows printed there meet the
// progress line when standard error is the same terminal).
[[nodiscard]] bool standardOutputIsTerminal();

}  // namespace runtime
