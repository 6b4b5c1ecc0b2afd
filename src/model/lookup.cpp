// Lookups and derived lists of the data model.
#include "src/model/lookup.h"

#include <algorithm>
#include <ranges>
#include <utility>

#include "lib/text/unicode.h"
#include "src/model/display.h"
#include "src/model/model.h"
#include "src/model/origins.h"

namespace orba {
namespace {

// An exact, case-sensitive comparison against each stored id in turn, so an id that differs only
// in letter case is not found.
bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Keeps the order of `ids`. An id the records lack is dropped, and an id listed twice yields the
// same pointer twice, because each id is looked up on its own.
template <class T>
std::vector<const T*> resolve(const std::vector<T>& records, const std::vector<std::string>& ids) {
  std::vector<const T*> out;
  for (const std::string& id : ids) {
    if (const T* r = find_by_id(records, id)) out.push_back(r);
  }
  return out;
}

// A character of a channel id.
bool id_char(char c) {
  // The same characters `is_video_id` accepts, but with no length rule.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The entries that stand for the channel, first to last.
auto entries_for(const AppModel& m, std::string_view channel_id) {
  // The channel record is looked up once, so the filter can also match handle forms. The view is
  // lazy and borrows both `m.subscriptions` and `channel_id`, so both must outlive every use of
  // it.
  const Channel* ch = find_channel(m, channel_id);
  return m.subscriptions | std::views::filter([channel_id, ch](const std::string& e) {
           return entry_stands_for(e, channel_id, ch);
         });
}

}  // namespace

const Video* find_video(const AppModel& m, std::string_view id) { return find_by_id(m.videos, id); }
Video* find_video(AppModel& m, std::string_view id) { return find_by_id(m.videos, id); }
const Channel* find_channel(const AppModel& m, std::string_view id) {
  return find_by_id(m.channels, id);
}
Channel* find_channel(AppModel& m, std::string_view id) { return find_by_id(m.channels, id); }
const PlaylistRecord* find_playlist(const AppModel& m, std::string_view id) {
  return find_by_id(m.playlists, id);
}
PlaylistRecord* find_playlist(AppModel& m, std::string_view id) {
  return find_by_id(m.playlists, id);
}

bool is_video_liked(const AppModel& m, std::string_view id) { return contains(m.liked_videos, id); }
bool is_queued(const AppModel& m, std::string_view id) { return contains(m.queue, id); }

const std::string* find_subscription(const AppModel& m, std::string_view channel_id) {
  auto entries = entries_for(m, channel_id);
  // The pointer refers to the element inside `m.subscriptions` itself, not a copy, so it stays
  // valid only until that list changes.
  return entries.begin() == entries.end() ? nullptr : &*entries.begin();
}

bool is_subscribed(const AppModel& m, std::string_view channel_id) {
  return find_subscription(m, channel_id) != nullptr;
}

std::vector<std::string> subscription_entries_for(const AppModel& m, std::string_view channel_id) {
  auto entries = entries_for(m, channel_id);
  // Copies the matching entries, so the result outlives later changes to the subscription list.
  return {entries.begin(), entries.end()};
}

std::optional<std::uint64_t> like_count_with_local(const AppModel& m, const Video& v) {
  if (!v.likes) return std::nullopt;
  // The local like adds one: a catalogue count of 41 with the id in `liked_videos` gives 42. An
  // unknown catalogue count stays unknown even for a locally liked video.
  return *v.likes + (is_video_liked(m, v.id) ? 1 : 0);
}

std::optional<std::uint64_t> dislike_count_for(const AppModel& m, std::string_view video_id) {
  auto it = m.dislikes.find(std::string(video_id));
  if (it == m.dislikes.end()) return std::nullopt;
  return it->second;
}

const std::string& display_thumbnail_url(const AppModel& m, const Video& v) {
  // A stored DeArrow address that is empty counts as none, so the video's own thumbnail is
  // returned. The reference points into the model.
  if (dearrow_thumbnails_on(m.settings)) {
    auto it = m.dearrow_thumbnails.find(v.id);
    if (it != m.dearrow_thumbnails.end() && !it->second.empty()) return it->second;
  }
  return v.thumbnail_url;
}

// ---- Derived lists ----------------------------------------------------------------------

VideoRefs resolve_video_ids(const AppModel& m, const std::vector<std::string>& ids) {
  return resolve(m.videos, ids);
}

VideoRefs channel_videos_local(const AppModel& m, std::string_view channel_id) {
  VideoRefs out;
  for (const Video& v : m.videos) {
    if (v.channel_id == channel_id) out.push_back(&v);
  }
  return out;
}

// Each video runs a full `is_subscribed` scan, so the cost grows with videos times subscription
// entries.
VideoRefs subscription_feed_videos(const AppModel& m) {
  VideoRefs out;
  for (const Video& v : m.videos) {
    if (is_subscribed(m, v.channel_id)) out.push_back(&v);
  }
  return out;
}

VideoRefs history_videos(const AppModel& m) { return resolve(m.videos, m.history); }

VideoRefs search_result_videos(const AppModel& m, std::string_view query) {
  // A stored result is used only for this exact query and only when at least one of its ids still
  // resolves. If every stored id has left the model, the local search answers instead.
  if (m.results_query == query && !m.result_video_ids.empty()) {
    VideoRefs found = resolve(m.videos, m.result_video_ids);
    if (!found.empty()) return found;
  }
  return search_videos_locally(m, query);
}

std::vector<const PlaylistRecord*> search_result_playlists(const AppModel& m,
                                                           std::string_view query) {
  // Unlike videos, playlists and channels have no local fallback: a different query gives an empty
  // list.
  if (m.results_query != query) return {};
  return resolve(m.playlists, m.result_playlist_ids);
}

std::vector<const Channel*> search_result_channels(const AppModel& m, std::string_view query) {
  if (m.results_query != query) return {};
  return resolve(m.channels, m.result_channel_ids);
}

VideoRefs search_videos_locally(const AppModel& m, std::string_view query) {
  // Only the query is trimmed; the fields are lower-cased but not trimmed. A query of only spaces
  // folds to empty and matches every video.
  const std::string needle = fold(query);
  VideoRefs out;
  for (const Video& v : m.videos) {
    if (needle.empty() || text::to_lower(v.title).find(needle) != std::string::npos ||
        text::to_lower(v.channel_name).find(needle) != std::string::npos ||
        text::to_lower(v.category).find(needle) != std::string::npos) {
      out.push_back(&v);
    }
  }
  return out;
}

VideoRefs related_result_videos(const AppModel& m, std::string_view video_id) {
  // Same rule as `search_result_videos`: the stored list must be for this video and must resolve
  // to at least one loaded video.
  if (m.related_for == video_id && !m.related_ids.empty()) {
    VideoRefs found = resolve(m.videos, m.related_ids);
    if (!found.empty()) return found;
  }
  return related_by_category(m, video_id);
}

VideoRefs related_by_category(const AppModel& m, std::string_view video_id) {
  // For an unknown video the category is empty, so videos with an empty category come first.
  const Video* self = find_video(m, video_id);
  const std::string_view category = self ? std::string_view(self->category) : std::string_view();
  VideoRefs same, other;
  for (const Video& v : m.videos) {
    if (v.id == video_id) continue;
    (v.category == category ? same : other).push_back(&v);
  }
  same.insert(same.end(), other.begin(), other.end());
  return same;
}

// ---- Subscription entries ----------------------------------------------------------------

std::optional<std::string_view> channel_id_of_link(std::string_view entry) {
  // Only the exact canonical prefix counts; other hosts must be normalized first. The returned
  // view points into the caller's text.
  if (!entry.starts_with(kCanonicalLinkPrefix)) return std::nullopt;
  entry.remove_prefix(kCanonicalLinkPrefix.size());
  if (!entry.starts_with(kChannelIdLinkStem)) return std::nullopt;
  entry.remove_prefix(kChannelIdLinkStem.size());
  // Only one trailing '/' is removed: an entry ending in "id//" keeps a '/', which fails
  // `id_char`.
  if (entry.ends_with('/')) entry.remove_suffix(1);
  if (entry.empty() || !std::ranges::all_of(entry, id_char)) return std::nullopt;
  return entry;
}

bool entry_stands_for(std::string_view entry, std::string_view channel_id, const Channel* channel) {
  // The cheap forms that need no record are checked first, so a channel the model lacks still
  // matches by its id or id link.
  if (entry == channel_id) return true;
  if (channel_id_of_link(entry) == channel_id) return true;
  if (channel == nullptr) return false;
  if (entry == channel->handle) return true;
  if (!entry.starts_with(kCanonicalLinkPrefix)) return false;
  // Leading '/' characters are stripped from the handle, so a handle "/@x" matches the canonical
  // prefix followed by "@x".
  std::string_view handle = channel->handle;
  while (handle.starts_with('/')) handle.remove_prefix(1);
  return entry.substr(kCanonicalLinkPrefix.size()) == handle;
}

std::optional<std::string> subscription_channel_id(const AppModel& m, std::string_view entry) {
  // Normalizing first lets a channel link on any of the site's web hosts give its id. The view
  // into `*link` is copied into a string before `link` goes out of scope.
  if (const auto link = normalize_watch_link(entry)) {
    if (const auto id = channel_id_of_link(*link)) return std::string(*id);
  }
  if (const Channel* ch = channel_of_subscription(m, entry)) return ch->id;
  // A handle such as "@x" fails `id_char` because of '@', so a handle the model does not hold
  // gives none.
  const bool bare_id = !entry.empty() && std::ranges::all_of(entry, id_char);
  if (bare_id) return std::string(entry);
  return std::nullopt;
}

const Channel* channel_of_subscription(const AppModel& m, std::string_view entry) {
  // A direct id match is tried before the full scan, which also accepts id links, handles and
  // handle links.
  if (const Channel* ch = find_channel(m, entry)) return ch;
  for (const Channel& ch : m.channels) {
    if (entry_stands_for(entry, ch.id, &ch)) return &ch;
  }
  return nullptr;
}

}  // namespace orba
