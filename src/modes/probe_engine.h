#pragma once
// The engine probe: resolves a stream and plays it through the real media engine.

#include <string_view>

#include "src/modes/context.h"

namespace vesk::media {
class MediaEngine;
}  // namespace vesk::media

namespace orba {

// "--probe-engine" and its aliases: resolves a stream of the video (yt-dlp, else the Invidious
// probe) and plays it through the real media engine.
ModeOutcome run_probe_engine(const ModeContext& ctx, std::string_view video_id);

// Steps 4-8 of the engine probe: opens `address` on `engine`, plays it and counts the distinct
// pictures it decodes until the context's limit; status 3 when it decoded none.
ModeOutcome probe_engine_playback(const ModeContext& ctx, vesk::media::MediaEngine& engine,
                                  std::string_view address);

}  // namespace orba
