#pragma once
// The live probe: search, details, related, channel and trending through the live backend.

#include <string_view>

#include "src/modes/context.h"

namespace orba {

// "--probe": search, details, related, channel and trending through the live backend. A search
// that failed fails the probe (status 1); one answered without a video ends it with status 2.
ModeOutcome run_probe_live(const ModeContext& ctx, std::string_view query);

}  // namespace orba
