// The avatar probe: where do channel avatars come from (yt-dlp's search, the live search's
// video items and creator rows, the channel pages), do their addresses fetch and decode, and
// how many yt-dlp videos would find an avatar by channel id or by name?

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "lib/text/debug.h"
#include "src/fetch/image_fetch.h"
#include "src/modes/backends.h"
#include "src/modes/images.h"
#include "src/modes/probe_avatars.h"
#include "src/modes/report.h"

namespace orba {
namespace {

using text::debug_quote;

// Caps only how many videos are printed from each search; the yt-dlp video list itself is kept
// whole for the match counts further down.
constexpr std::size_t kVideosListed = 12;

// Channel id → avatar address, in the order the pairs were first seen.
class AvatarMap {
 public:
  // The first avatar seen for an id wins: adding ("UC1", "a.jpg") and then ("UC1", "b.jpg") keeps
  // "a.jpg". A pair with an empty id or an empty address is dropped, so every stored entry has
  // both.
  void add(const std::string& id, const std::string& avatar) {
    if (id.empty() || avatar.empty() || contains(id)) return;
    entries_.emplace_back(id, avatar);
  }
  // A linear scan over the entries in insertion order; it takes a string_view so callers can look
  // up without building a string.
  bool contains(std::string_view id) const {
    return std::ranges::any_of(entries_, [id](const auto& e) { return e.first == id; });
  }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The channel with the most yt-dlp videos; among equal counts, the first to reach that count.
struct DominantChannel {
  std::string id;
  std::string name;
  std::size_t videos = 0;
};

// Tallies per channel id in first-seen order. `best` is an index, not an iterator, because
// inserting into `counts` can reallocate it. For channels A, B, B, A: A reaches 1 (best A), B
// reaches 1 (not greater), B reaches 2 (best B), A reaches 2 (not greater), so B is returned. No
// videos give nullopt.
std::optional<DominantChannel> dominant_channel(const std::vector<Video>& videos) {
  std::vector<DominantChannel> counts;
  std::optional<std::size_t> best;
  for (const Video& v : videos) {
    auto it = std::ranges::find(counts, v.channel_id, &DominantChannel::id);
    if (it == counts.end()) it = counts.insert(counts.end(), {v.channel_id, v.channel_name, 0});
    ++it->videos;
    const auto at = static_cast<std::size_t>(it - counts.begin());
    if (!best || it->videos > counts[*best].videos) best = at;
  }
  if (!best) return std::nullopt;
  return counts[*best];
}

std::string avatar_or_empty(const std::string& avatar) { return avatar.empty() ? "<EMPTY>" : short_url(avatar); }

// The channel page of the dominant channel from one backend; the channel when it gave one.
std::optional<Channel> report_channel_page(const ModeContext& ctx, Backend& backend, std::string_view who,
                                           const std::string& id) {
  // Both backends are asked with the same id, the one taken from yt-dlp's videos. A failed call
  // and an answer of another variant are both printed and give nullopt, so the caller just skips
  // the page.
  auto answer = backend.channel(id);
  if (!answer) {
    ctx.report() << fmt::format("  {} channel FAILED: {}\n", who, answer.error().display());
    return std::nullopt;
  }
  const auto* page = std::get_if<CatalogueResult::Channel>(&answer->value);
  if (!page) {
    ctx.report() << fmt::format("  {} channel: unexpected variant\n", who);
    return std::nullopt;
  }
  const Channel& c = page->channel;
  ctx.report() << fmt::format("  {} channel({}) → id={} name={} subs={} avatar={}\n", who, debug_quote(id), c.id,
                              debug_quote(c.name), c.subscribers, avatar_or_empty(c.avatar_url));
  return c;
}

// `field` is a pointer to a string member of T. The first item whose member is non-empty gives its
// value; with no such item, or no items at all, the result is an empty string.
template <class T, class F>
std::string first_non_empty(const std::vector<T>& items, F field) {
  for (const T& item : items) {
    if (!(item.*field).empty()) return item.*field;
  }
  return {};
}

}  // namespace

// Either backend failing to build ends the probe with a message before anything is searched. A
// failed search from either backend ends it as a failure. An answer that is not a video list
// leaves `ytdlp_videos` empty, so both match counts below read 0/0.
ModeOutcome run_probe_avatars(const ModeContext& ctx, std::string_view query) {
  ctx.progress() << "probe-avatars: constructing yt-dlp + quarnet backends…\n";
  auto made_ytdlp = make_ytdlp_backend(ctx);
  if (!made_ytdlp) return ModeOutcome::message("yt-dlp backend: " + made_ytdlp.error().message);
  auto made_live = make_live_backend(ctx);
  if (!made_live) return ModeOutcome::message("quarnet: " + made_live.error().message);
  YtDlpBackend& ytdlp = **made_ytdlp;
  LiveBackend& live = **made_live;

  // yt-dlp's search.
  ctx.report() << fmt::format("\n== yt-dlp search {} ==\n", debug_quote(query));
  auto found = ytdlp.search(query);
  if (!found) return ModeOutcome::failure(found.error().debug());
  std::vector<Video> ytdlp_videos;
  if (auto* list = std::get_if<CatalogueResult::Videos>(&found->value)) ytdlp_videos = std::move(list->videos);
  for (std::size_t i = 0; i < std::min(kVideosListed, ytdlp_videos.size()); ++i) {
    const Video& v = ytdlp_videos[i];
    ctx.report() << fmt::format("  [{}] chan_id={} name={} avatar={}\n", v.id, debug_quote(v.channel_id),
                                debug_quote(v.channel_name), v.channel_avatar_url.empty() ? "<EMPTY>" : "present");
  }

  // The live search's items.
  ctx.report() << fmt::format("\n== quarnet search_items {} ==\n", debug_quote(query));
  auto items = live.search_items(query);
  if (!items) return ModeOutcome::failure(items.error().debug());
  ctx.report() << fmt::format("  {} videos, {} playlists, {} creators\n", items->videos.size(),
                              items->playlists.size(), items->channels.size());
  AvatarMap by_id;
  // Only the first kVideosListed live video items feed `by_id`, while every creator row does. The
  // name set below draws on all video items instead.
  for (std::size_t i = 0; i < std::min(kVideosListed, items->videos.size()); ++i) {
    const Video& v = items->videos[i];
    ctx.report() << fmt::format("  vid [{}] chan_id={} name={} avatar={}\n", v.id, debug_quote(v.channel_id),
                                debug_quote(v.channel_name), short_url(v.channel_avatar_url));
    by_id.add(v.channel_id, v.channel_avatar_url);
  }
  for (const Channel& c : items->channels) {
    ctx.report() << fmt::format("  creator id={} name={} avatar={}\n", debug_quote(c.id), debug_quote(c.name),
                                short_url(c.avatar_url));
    by_id.add(c.id, c.avatar_url);
  }

  // Every avatar address through one store.
  ctx.report() << "\n== fetch-test quarnet avatar URLs through the real ImageStore ==\n";
  {
    // Every fetch is started before the one wait, so they all run under the single `all_avatars`
    // limit. The braces end this store before the second store is built.
    vesk::ImageStore store(make_image_fetch());
    for (const auto& [id, avatar] : by_id.entries()) store.get(avatar);
    store.block_until_idle(ctx.limits.all_avatars);
    for (const auto& [id, avatar] : by_id.entries()) {
      ctx.report() << fmt::format("  {} id={}\n     {}\n", store.get(avatar).failed() ? "FAILED " : "DECODED",
                                  debug_quote(id), avatar);
    }
  }

  // How many yt-dlp videos would find an avatar.
  const auto by_id_matches = std::ranges::count_if(ytdlp_videos, [&](const Video& v) { return by_id.contains(v.channel_id); });
  ctx.report() << fmt::format("\n== by-CHANNEL-ID fold match: {}/{} yt-dlp videos would get an avatar ==\n",
                              by_id_matches, ytdlp_videos.size());
  // Only names that come with a non-empty avatar are added. Both sides of the comparison go
  // through normalize_channel_name, so the match follows its folding rather than the exact
  // spelling.
  std::set<std::string, std::less<>> names;
  for (const Video& v : items->videos) {
    if (!v.channel_avatar_url.empty()) names.insert(normalize_channel_name(v.channel_name));
  }
  for (const Channel& c : items->channels) {
    if (!c.avatar_url.empty()) names.insert(normalize_channel_name(c.name));
  }
  const auto by_name_matches = std::ranges::count_if(
      ytdlp_videos, [&](const Video& v) { return names.contains(normalize_channel_name(v.channel_name)); });
  ctx.report() << fmt::format("== by-NORMALIZED-NAME fold match: {}/{} yt-dlp videos would get an avatar ==\n",
                              by_name_matches, ytdlp_videos.size());

  // The channel with the most yt-dlp videos, from both backends.
  std::optional<Channel> ytdlp_page;
  // Runs only when yt-dlp returned at least one video.
  if (const auto dominant = dominant_channel(ytdlp_videos)) {
    ctx.report() << fmt::format("\n== dominant yt-dlp channel: {} id={} ({} videos) ==\n", debug_quote(dominant->name),
                                debug_quote(dominant->id), dominant->videos);
    ytdlp_page = report_channel_page(ctx, ytdlp, "yt-dlp", dominant->id);
    // The live backend's page is only printed; only yt-dlp's page goes on to the fetch-and-decode
    // step.
    report_channel_page(ctx, live, "quarnet", dominant->id);
  }

  // One address of each source, fetched and decoded.
  ctx.report() << "\n== fetch + decode avatar URLs (real transport + ImageStore decoder) ==\n";
  // This section builds its own fetch and store, separate from the earlier scoped store.
  const vesk::ImageFetch fetch = make_image_fetch();
  vesk::ImageStore store(make_image_fetch());
  std::set<std::string, std::less<>> probed;
  const auto probe = [&](std::string_view label, const std::string& address) {
    probe_image_url(store, probed, label, address, fetch, ctx.report(), ctx.limits.one_image);
  };
  probe("quarnet video-item avatar", first_non_empty(items->videos, &Video::channel_avatar_url));
  probe("quarnet creator-row avatar", first_non_empty(items->channels, &Channel::avatar_url));
  if (ytdlp_page) probe("yt-dlp channel-page avatar", ytdlp_page->avatar_url);
  // A video thumbnail is probed alongside the avatars as a control: it shows whether images from
  // this source decode at all.
  probe("video thumbnail (control)", first_non_empty(items->videos, &Video::thumbnail_url));
  return ModeOutcome::success();
}

}  // namespace orba
