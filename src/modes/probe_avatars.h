#pragma once
// The avatar probe: where channel avatars come from, and whether they decode.

#include <string_view>

#include "src/modes/context.h"

namespace orba {

// "--probe-avatars": channel avatars from yt-dlp and the live search, fetched and decoded.
ModeOutcome run_probe_avatars(const ModeContext& ctx, std::string_view query);

}  // namespace orba
