#pragma once
// The trending probe: the trending endpoint, else the popular feed composed from topics.

#include <string_view>

#include "src/modes/context.h"

namespace orba {

// "--probe-trending": the trending endpoint, else the popular feed composed from topics. Once
// `ctx.limits.trending_probe` has passed (on the context's sleeper) it gives up with a line
// saying so, and fails (status 1).
ModeOutcome run_probe_trending(const ModeContext& ctx);

}  // namespace orba
