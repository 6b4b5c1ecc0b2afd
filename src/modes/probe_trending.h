#pragma once
// The trending probe: the trending endpoint, else the popular feed composed from topics.

#include <string_view>

#include "src/modes/context.h"

namespace orba {

// "--probe-trending": the trending endpoint, else the popular feed composed from topics. Once
// `ctx.limits.trending_probe` has passed (on the context's sleeper) it gives up with a line
// saying so, and fails (status 1). When no topic was answered (no network, a refusal, a reply
// that could not be read) it fails too; only topics answered without a video end it with
// status 2 (found nothing).
ModeOutcome run_probe_trending(const ModeContext& ctx);

}  // namespace orba
