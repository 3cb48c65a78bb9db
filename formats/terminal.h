// Whether standard error is a terminal (for progress lines meant for eyes).
#pragma once

namespace formats {

[[nodiscard]] bool standardErrorIsTerminal();

}  // namespace formats
