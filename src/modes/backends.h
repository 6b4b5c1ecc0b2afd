#pragma once
// The backends a diagnostic mode builds, from its context: yt-dlp (the context's program and
// origins) and the Invidious probe (the context's origins and environment).

#include <memory>

#include "src/backend/proxy.h"
#include "src/backend/ytdlp.h"
#include "src/modes/context.h"

namespace orba {

BackendResult<std::unique_ptr<YtDlpBackend>> make_ytdlp_backend(const ModeContext& ctx);
ProbeOptions proxy_probe_options(const ModeContext& ctx);

// A stream address with its quality text: yt-dlp's resolution, else the Invidious probe's.
struct ResolvedStream {
  std::string url;
  std::string quality;
};
std::optional<ResolvedStream> resolve_stream(const ModeContext& ctx, YtDlpBackend& ytdlp, std::string_view video_id);

}  // namespace orba
