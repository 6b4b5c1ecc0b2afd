// The yt-dlp probe: does yt-dlp still search, describe a video and list a channel?

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "lib/text/debug.h"
#include "src/modes/backends.h"
#include "src/modes/probe_ytdlp.h"
#include "src/modes/report.h"

namespace orba {
namespace {

using text::debug_quote;

// Caps the printed search results; the count line shows the full size.
constexpr std::size_t kResultsListed = 10;
// Caps the uploads printed per channel page.
constexpr std::size_t kUploadsListed = 3;

// A missing avatar or banner address is only warned about on the progress stream; it never changes
// the probe's outcome.
void report_channel(const ModeContext& ctx, const CatalogueResult::Channel& page) {
  const Channel& c = page.channel;
  ctx.report() << fmt::format("  {} ({} subscribers, verified={}); {} uploads\n", debug_quote(c.name), c.subscribers,
                              c.verified, page.uploads.size());
  ctx.report() << fmt::format("  avatar_url = {}\n", short_url(c.avatar_url));
  ctx.report() << fmt::format("  banner_url = {}\n", short_url(c.banner_url));
  if (c.avatar_url.empty() || c.banner_url.empty()) {
    ctx.progress() << "probe-ytdlp: WARNING — channel avatar/banner url missing.\n";
  }
  for (std::size_t i = 0; i < std::min(kUploadsListed, page.uploads.size()); ++i) {
    const Video& v = page.uploads[i];
    ctx.report() << fmt::format("    upload [{}] {} — thumb={}\n", v.id, v.title, short_url(v.thumbnail_url));
  }
}

}  // namespace

// Unlike the live probe, a failed details or channel call here ends the whole probe as a failure.
// Only a search that found nothing ends with kExitFoundNothing.
ModeOutcome run_probe_ytdlp(const ModeContext& ctx, std::string_view query) {
  ctx.progress() << "probe-ytdlp: constructing the yt-dlp backend…\n";
  auto made = make_ytdlp_backend(ctx);
  if (!made) return ModeOutcome::message("yt-dlp backend: " + made.error().message);
  YtDlpBackend& ytdlp = **made;

  ctx.report() << fmt::format("probe-ytdlp: backend = {}\n", ytdlp.name());
  ctx.report() << fmt::format("probe-ytdlp: searching YouTube for {} …\n", debug_quote(query));
  auto found = ytdlp.search(query);
  if (!found) return ModeOutcome::failure(found.error().debug());
  // An answer that is not a video list is printed and treated as success.
  const auto* list = videos_of(*found);
  if (!list) {
    ctx.report() << "probe-ytdlp: unexpected result variant\n";
    return ModeOutcome::success();
  }
  const std::vector<Video>& videos = *list;
  ctx.report() << fmt::format("  {} REAL results from YouTube:\n", videos.size());
  for (std::size_t i = 0; i < std::min(kResultsListed, videos.size()); ++i) {
    const Video& v = videos[i];
    ctx.report() << fmt::format("  {:>2}. [{}] {} — {} ({} views)\n        thumb={}\n", i + 1, v.id, v.title,
                                v.channel_name, v.views, short_url(v.thumbnail_url));
  }
  // The count line, "0 REAL results", is printed before this exit.
  if (videos.empty()) {
    ctx.progress() << "probe-ytdlp: EMPTY result set — reached yt-dlp but nothing parsed.\n";
    return end_now(ctx, kExitFoundNothing);
  }

  // A reference is enough here, since `found` outlives the later calls and is not modified by
  // them.
  const Video& first = videos.front();
  ctx.report() << fmt::format("\nprobe-ytdlp: video_details [{}] …\n", first.id);
  auto details = ytdlp.video(first.id);
  if (!details) return ModeOutcome::failure(details.error().debug());
  // A details answer of another variant prints nothing and the probe goes on.
  if (const auto* one = std::get_if<CatalogueResult::Video>(&details->value)) {
    const Video& v = one->video;
    ctx.report() << fmt::format("  title={} channel={} views={} likes={} desc_len={}\n  thumb={}\n",
                                debug_quote(v.title), debug_quote(v.channel_name), v.views, v.likes.value_or(0),
                                v.description.size(), short_url(v.thumbnail_url));
  }

  ctx.report() << fmt::format("\nprobe-ytdlp: channel [{}] …\n", first.channel_id);
  auto channel = ytdlp.channel(first.channel_id);
  if (!channel) return ModeOutcome::failure(channel.error().debug());
  if (const auto* page = std::get_if<CatalogueResult::Channel>(&channel->value)) report_channel(ctx, *page);
  return ModeOutcome::success();
}

}  // namespace orba
