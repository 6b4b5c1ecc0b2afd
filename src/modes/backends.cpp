/*
 * Builds the backends a diagnostic mode needs from its context and resolves a video's stream
 * address. The address comes from yt-dlp first and falls back to the proxy probe, whose options
 * are drawn from the same context.
 */
#include "src/modes/backends.h"

namespace orba {

BackendResult<std::unique_ptr<YtDlpBackend>> make_ytdlp_backend(const ModeContext& ctx) {
  YtDlpOptions options;
  options.program = ctx.ytdlp_program;
  options.origins = ctx.origins;
  return YtDlpBackend::create(std::move(options));
}

std::expected<std::unique_ptr<LiveBackend>, BackendError> make_live_backend(const ModeContext& ctx) {
  // A function-local static, so the provider lasts for the whole run and outlives every backend
  // made here, whatever the backend keeps of it.
  static const NullBotguard kNoChallenges;
  return live_backend_new(kNoChallenges, ctx.origins, ctx.live_cache);
}

ProbeOptions proxy_probe_options(const ModeContext& ctx) {
  ProbeOptions options;
  options.origins = ctx.origins.services;
  // The lambda captures `ctx` by reference, so the returned options must not be used after the
  // context is gone.
  options.env = [&ctx](std::string_view name) { return ctx.getenv(name); };
  return options;
}

const std::vector<Video>* videos_of(const CatalogueResult& result) {
  const auto* list = std::get_if<CatalogueResult::Videos>(&result.value);
  return list ? &list->videos : nullptr;
}

std::optional<ResolvedStream> resolve_stream(const ModeContext& ctx, YtDlpBackend& ytdlp,
                                             std::string_view video_id) {
  // yt-dlp's failure message is of no use here: the probe is tried next either way.
  if (auto direct = ytdlp.resolve_playback(video_id)) return ResolvedStream{direct->url, direct->quality};
  // Reached only when yt-dlp gave no address; nullopt means both sources failed.
  if (auto proxied = probe_proxy_stream(video_id, proxy_probe_options(ctx))) {
    return ResolvedStream{proxied->url, proxied->quality};
  }
  return std::nullopt;
}

}  // namespace orba
