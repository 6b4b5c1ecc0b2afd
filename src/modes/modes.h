#pragma once
// The entry point's diagnostic modes. Each runs without a window against the context's
// origins and streams and returns its outcome (see context.h).

#include <string_view>

#include "src/modes/context.h"

namespace vesk::media {
class MediaEngine;
}  // namespace vesk::media

namespace orba {

// "--probe-engine" and its aliases: resolves a stream of the video (yt-dlp, else the Invidious
// probe) and plays it through the real media engine.
ModeOutcome run_probe_engine(const ModeContext& ctx, std::string_view video_id);
// "--probe-ytdlp": search, details and channel through the yt-dlp backend.
ModeOutcome run_probe_ytdlp(const ModeContext& ctx, std::string_view query);

// "--probe-trending": the trending endpoint, else the popular feed composed from topics.
ModeOutcome run_probe_trending(const ModeContext& ctx);
// "--probe": search, details, related, channel and trending through the live backend.
ModeOutcome run_probe_live(const ModeContext& ctx, std::string_view query);
// "--probe-avatars": channel avatars from yt-dlp and the live search, fetched and decoded.
ModeOutcome run_probe_avatars(const ModeContext& ctx, std::string_view query);

// "--live-shots": stills of the watch, search, home and playlist screens (shots.h).
ModeOutcome run_live_shots(const ModeContext& ctx, std::string_view folder, std::string_view query);
// "--bench-scroll": the scroll bench, forced re-solve then fast path, and its report.
ModeOutcome run_bench_scroll(const ModeContext& ctx, const mode::BenchScroll& bench);

// Steps 4-8 of the engine probe: opens `address` on `engine`, plays it and counts the distinct
// pictures it decodes until the context's limit; status 3 when it decoded none.
ModeOutcome probe_engine_playback(const ModeContext& ctx, vesk::media::MediaEngine& engine,
                                  std::string_view address);

}  // namespace orba
