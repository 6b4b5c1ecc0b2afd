// The live-backend probe: does the live catalogue still search, describe a video, list its
// related videos, a channel's uploads and the trending page?

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "lib/text/debug.h"
#include "src/modes/backends.h"
#include "src/modes/probe_live.h"

namespace orba {
namespace {

using text::debug_quote;

// Caps only the printed search lines; the count line shows the full size.
constexpr std::size_t kSearchListed = 15;

std::string first_title(const std::vector<Video>& videos) {
  return videos.empty() ? std::string("<none>") : videos.front().title;
}

}  // namespace

// Only the search decides the outcome. A failed search is a failure, an answer that is not a video
// list is success, and an empty list ends with kExitFoundNothing. The four calls after it only
// print their errors, and the probe still returns success.
ModeOutcome run_probe_live(const ModeContext& ctx, std::string_view query) {
  ctx.progress() << "probe: constructing the live quarnet backend…\n";
  auto made = make_live_backend(ctx);
  if (!made) return ModeOutcome::message("live backend construction failed: " + made.error().message);
  LiveBackend& live = **made;

  ctx.report() << fmt::format("probe: backend = {}\n", live.name());
  ctx.report() << fmt::format("probe: searching YouTube for {} …\n", debug_quote(query));
  auto found = live.search(query);
  if (!found) {
    ctx.progress() << fmt::format("probe: LIVE SEARCH FAILED (network/parse): {}\n", found.error().display());
    return ModeOutcome::failure(found.error().debug());
  }
  // videos_of gives null when the answer is not a video list; that case is printed and treated as
  // success.
  const auto* videos = videos_of(*found);
  if (!videos) {
    ctx.report() << fmt::format("probe: unexpected result variant: {}\n", found->debug());
    return ModeOutcome::success();
  }
  ctx.report() << fmt::format("probe: {} REAL results from YouTube:\n", videos->size());
  for (std::size_t i = 0; i < std::min(kSearchListed, videos->size()); ++i) {
    const Video& v = (*videos)[i];
    ctx.report() << fmt::format("  {:>2}. [{}] {}  — {} ({} views)\n", i + 1, v.id, v.title, v.channel_name,
                                v.views);
  }
  // The count line, "0 REAL results", is printed before this check, so the report shows the empty
  // result ahead of the exit.
  if (videos->empty()) {
    ctx.progress() << "probe: EMPTY result set — network reached YouTube but no videos parsed.\n";
    return end_now(ctx, kExitFoundNothing);
  }
  // A copy: the search result goes out of use as the other calls run.
  const Video first = videos->front();

  // From here a failing step is reported and the probe goes on.
  ctx.report() << fmt::format("\nprobe: video_details [{}] …\n", first.id);
  // The if-initializer keeps each answer scoped to its own check. An answer of another variant
  // prints nothing.
  if (auto details = live.video(first.id); !details) {
    ctx.progress() << fmt::format("  video_details failed: {}\n", details.error().display());
  } else if (const auto* one = std::get_if<CatalogueResult::Video>(&details->value)) {
    const Video& v = one->video;
    ctx.report() << fmt::format("  title={} channel={} views={} likes={} desc_len={}\n", debug_quote(v.title),
                                debug_quote(v.channel_name), v.views, v.likes.value_or(0), v.description.size());
  }

  ctx.report() << fmt::format("probe: related [{}] …\n", first.id);
  if (auto related = live.related(first.id); !related) {
    ctx.progress() << fmt::format("  related failed: {}\n", related.error().display());
  } else if (const auto* list = videos_of(*related)) {
    ctx.report() << fmt::format("  {} recommendations; first: {}\n", list->size(), first_title(*list));
  }

  // The channel asked for is the first search result's channel id, which comes from the copy
  // above.
  ctx.report() << fmt::format("probe: channel_videos [{}] …\n", first.channel_id);
  if (auto channel = live.channel(first.channel_id); !channel) {
    ctx.progress() << fmt::format("  channel_videos failed: {}\n", channel.error().display());
  } else if (const auto* page = std::get_if<CatalogueResult::Channel>(&channel->value)) {
    const Channel& c = page->channel;
    ctx.report() << fmt::format("  {} ({} subs, verified={}); {} uploads; first: {}\n", debug_quote(c.name),
                                c.subscribers, c.verified, page->uploads.size(), first_title(page->uploads));
  }

  ctx.report() << "probe: trending …\n";
  if (auto trending = live.trending(); !trending) {
    ctx.progress() << fmt::format("  trending failed: {}\n", trending.error().display());
  } else if (const auto* list = videos_of(*trending)) {
    ctx.report() << fmt::format("  {} videos; first: {}\n", list->size(), first_title(*list));
  }
  return ModeOutcome::success();
}

}  // namespace orba
