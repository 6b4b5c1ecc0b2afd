#pragma once
// The scroll bench as a diagnostic mode: forced re-solve, then the fast path, and its report.

#include <string_view>

#include "src/modes/context.h"
#include "src/modes/select.h"

namespace orba {

// "--bench-scroll": the scroll bench, forced re-solve then fast path, and its report.
ModeOutcome run_bench_scroll(const ModeContext& ctx, const mode::BenchScroll& bench);

}  // namespace orba
