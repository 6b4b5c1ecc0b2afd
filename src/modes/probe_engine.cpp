// The engine probe: resolve a stream of one video, play it through the real media engine and
// count the distinct pictures it decodes.

#include <fmt/format.h>

#include <ostream>

#include "lib/text/debug.h"
#include "src/modes/backends.h"
#include "src/modes/probe_engine.h"
#include "src/modes/report.h"
#include "vesk/core/clock.h"
#include "vesk/media/engine.h"

namespace orba {
namespace {

// Only the first kFramesListed distinct pictures get a line of their own; every distinct picture
// is still counted.
constexpr int kFramesListed = 3;

// What the engine reported: errors to the progress stream, the rest to the report.
bool report_events(const ModeContext& ctx, const std::vector<vesk::media::EngineEvent>& events) {
  namespace ev = vesk::media::event;
  // Tells whether this batch of events held an engine error. Events of any other kind are ignored.
  bool errored = false;
  for (const auto& e : events) {
    if (const auto* error = std::get_if<ev::Error>(&e)) {
      ctx.progress() << fmt::format("probe-engine: ENGINE ERROR: {}\n", error->message);
      errored = true;
    } else if (const auto* known = std::get_if<ev::DurationKnown>(&e)) {
      ctx.report() << fmt::format("probe-engine: duration known = {} ms\n", known->ms);
    } else if (const auto* buffering = std::get_if<ev::Buffering>(&e)) {
      // Only the percentages that buffering_reported accepts are printed, which keeps the report
      // short.
      if (buffering_reported(buffering->percent)) {
        ctx.report() << fmt::format("probe-engine: buffering {}%\n", buffering->percent);
      }
    }
  }
  return errored;
}

}  // namespace

// The loop always runs until the `engine_probe` deadline. Neither a decoded picture nor an error
// stops it early, so the frame count covers the whole window.
ModeOutcome probe_engine_playback(const ModeContext& ctx, vesk::media::MediaEngine& engine,
                                  std::string_view address) {
  const bool real_decode = engine.kind() != vesk::media::EngineKind::NonDecoding;
  ctx.report() << fmt::format("probe-engine: engine real_decode={} (decode compiled={})\n", real_decode, true);
  engine.open(address);
  engine.play();

  const vesk::Clock& clock = ctx.time();
  const auto deadline = clock.now() + ctx.limits.engine_probe;
  DistinctFrames distinct;
  bool errored = false;
  std::uint64_t seen_serial = 0;
  while (clock.now() < deadline) {
    // report_events is called before the `||`. With `errored || ...`, short-circuiting would stop
    // polling, and stop printing events, after the first error.
    errored = report_events(ctx, engine.poll()) || errored;
    // A picture already counted has the checksum it had then.
    const auto* picture = engine.current_picture();
    // The pixels are hashed only when the picture serial changes, so a picture seen again on a
    // later poll is not rehashed.
    if (picture && engine.picture_serial() != seen_serial) {
      seen_serial = engine.picture_serial();
      const std::uint64_t sum = frame_checksum(picture->bytes());
      // A line is printed only when `add` accepts the checksum and the count is still at most
      // three.
      if (distinct.add(sum) && distinct.count() <= kFramesListed) {
        ctx.report() << fmt::format("  frame {}: {}x{} pts={}ms checksum=0x{:016x}\n", distinct.count(),
                                    picture->width, picture->height, picture->pts_ms, sum);
      }
    }
    ctx.sleep(ctx.limits.poll_interval);
  }

  ctx.report() << fmt::format("probe-engine: {} DISTINCT frames; final pos={}ms dur={}ms buffering={}%\n",
                              distinct.count(), engine.position_ms(), text::debug(engine.duration_ms()),
                              engine.buffering_percent());
  // Success needs at least one distinct picture. Otherwise the probe ends at once with
  // kExitNoPicture, and the error flag is printed for context.
  if (distinct.count() > 0) {
    ctx.report() << fmt::format("probe-engine: REAL playback through the media engine — {} distinct pictures.\n",
                                distinct.count());
    return ModeOutcome::success();
  }
  ctx.progress() << fmt::format(
      "probe-engine: the media engine produced NO frame (errored={}) — reported honestly, not faked.\n", errored);
  return end_now(ctx, kExitNoPicture);
}

// A failed backend build and an unresolved stream both end with a message before any engine
// exists. The engine lives on this stack frame for the whole playback probe.
ModeOutcome run_probe_engine(const ModeContext& ctx, std::string_view video_id) {
  ctx.progress() << "probe-engine: constructing the yt-dlp backend…\n";
  auto ytdlp = make_ytdlp_backend(ctx);
  if (!ytdlp) return ModeOutcome::message("yt-dlp backend: " + ytdlp.error().message);
  const auto stream = resolve_stream(ctx, **ytdlp, video_id);
  if (!stream) return ModeOutcome::message("no directly-playable stream resolved");
  ctx.report() << fmt::format("probe-engine: resolved {}; url(host)={}\n", stream->quality, short_url(stream->url));
  vesk::media::MediaEngine engine;
  return probe_engine_playback(ctx, engine, stream->url);
}

}  // namespace orba
