#pragma once
// The yt-dlp probe: search, details and channel through the yt-dlp backend.

#include <string_view>

#include "src/modes/context.h"

namespace orba {

// "--probe-ytdlp": search, details and channel through the yt-dlp backend.
ModeOutcome run_probe_ytdlp(const ModeContext& ctx, std::string_view query);

}  // namespace orba
