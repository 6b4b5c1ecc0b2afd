#pragma once
// The trending probe: the trending endpoint, else the popular feed composed from topics.

#include <string_view>

#include "src/modes/context.h"

namespace orba {

// "--probe-trending": the trending endpoint, else the popular feed composed from topics.
ModeOutcome run_probe_trending(const ModeContext& ctx);

}  // namespace orba
