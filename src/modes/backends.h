#pragma once
// The backends a diagnostic mode builds, from its context: yt-dlp (the context's program and
// origins), the live catalogue (origins and cache) and the Invidious probe (origins and
// environment).

#include <memory>

#include "src/backend/live.h"
#include "src/backend/proxy.h"
#include "src/backend/ytdlp.h"
#include "src/modes/context.h"

namespace orba {

BackendResult<std::unique_ptr<YtDlpBackend>> make_ytdlp_backend(const ModeContext& ctx);
// A live backend with the null challenge provider on the context's origins and cache.
std::expected<std::unique_ptr<LiveBackend>, BackendError> make_live_backend(const ModeContext& ctx);
ProbeOptions proxy_probe_options(const ModeContext& ctx);

// A stream address with its quality text: yt-dlp's resolution, else the Invidious probe's.
struct ResolvedStream {
  std::string url;
  std::string quality;
};
// The videos of a Videos answer; null for another kind.
const std::vector<Video>* videos_of(const CatalogueResult& result);

std::optional<ResolvedStream> resolve_stream(const ModeContext& ctx, YtDlpBackend& ytdlp, std::string_view video_id);

}  // namespace orba
