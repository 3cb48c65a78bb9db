// Whether standard error is a terminal (for progress lines meant for eyes).
#pragma once

namespace runtime {

[[nodiscard]] bool standardErrorIsTerminal();

}  // namespace runtime
