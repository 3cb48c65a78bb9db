// Core of tracesift: one run from its command line to its outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "runtime/run_outcome.h"
#include "sift/classic/analysis_state.h"
#include "sift/classic/sor_reader.h"

namespace sift {

// Traces shorter than this cannot be analysed.
inline constexpr std::int32_t minimumSamples = 600;

// The same run on a SOR file already in memory; `path` names it in messages.
[[nodiscard]] runtime::RunOutcome runOnBytes(const std::string& path,
                                             std::span<const std::uint8_t> file);

// A loaded trace: refused when too short, else analysed under the handler.
[[nodiscard]] runtime::RunOutcome analyseLoaded(const std::string& path, Analysis& a);

// The same with other final steps in place of the report (for instance the
// event records); they return what goes on standard output.
[[nodiscard]] runtime::RunOutcome analyseLoaded(const std::string& path, Analysis& a,
                                                const std::function<std::string(Analysis&)>& steps);

// The outcome of a read that did not give a trace (refused: status 2 and its
// message line; too many points: status 6 and a line on standard error).
[[nodiscard]] runtime::RunOutcome loadFailureOutcome(const LoadResult& loaded);

// Conditioning, detection, measurement and the report of a loaded trace:
// returns the report text.
[[nodiscard]] std::string analyseTrace(Analysis& a);

// Runs `steps` on a loaded trace under the one catch-all failure handler: the
// diagnostics gathered so far, then the report (status 0) or the failure line
// (status 1).
[[nodiscard]] runtime::RunOutcome runGuarded(Analysis& a,
                                             const std::function<std::string(Analysis&)>& steps);

}  // namespace sift
