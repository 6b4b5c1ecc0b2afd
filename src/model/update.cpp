// Lookups, derived lists and updates of the data model. Every search is a linear scan from the
// front of a list; the first match wins.
#include <algorithm>
#include <utility>

#include "lib/text/unicode.h"
#include "src/model/model.h"
#include "src/model/display.h"

namespace orba {
namespace {

// The first record with the id; const-ness follows the list.
template <class List>
auto find_by_id(List& list, std::string_view id) -> decltype(list.data()) {
  for (auto& item : list) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// Appends a record with a new id; a known id's record is replaced in place by the new one after
// `keep` has moved over what the stored record keeps.
template <class T, class Keep>
void upsert_by_id(std::vector<T>& list, T fresh, Keep keep) {
  T* stored = find_by_id(list, fresh.id);
  if (stored == nullptr) {
    list.push_back(std::move(fresh));
    return;
  }
  keep(fresh, *stored);
  *stored = std::move(fresh);
}

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

template <class T>
std::vector<const T*> resolve(const std::vector<T>& records, const std::vector<std::string>& ids) {
  std::vector<const T*> out;
  for (const std::string& id : ids) {
    if (const T* r = find_by_id(records, id)) out.push_back(r);
  }
  return out;
}

// Whether a subscription entry stands for the channel (id C, record `ch` when the model has it).
bool stands_for(std::string_view entry, std::string_view channel_id, const Channel* ch) {
  if (entry == channel_id) return true;
  if (ch == nullptr) return false;
  if (entry == ch->handle) return true;
  if (!entry.starts_with(quarnet::kCanonicalLinkPrefix)) return false;
  std::string_view handle = ch->handle;
  while (handle.starts_with('/')) handle.remove_prefix(1);
  return entry.substr(quarnet::kCanonicalLinkPrefix.size()) == handle;
}

std::vector<std::string>::const_iterator subscription_entry(const AppModel& m,
                                                            std::string_view channel_id) {
  const Channel* ch = find_channel(m, channel_id);
  return std::find_if(m.subscriptions.begin(), m.subscriptions.end(),
                      [&](const std::string& e) { return stands_for(e, channel_id, ch); });
}

}  // namespace

// ---- Lookups ----------------------------------------------------------------------------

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
  auto it = subscription_entry(m, channel_id);
  return it == m.subscriptions.end() ? nullptr : &*it;
}

bool is_subscribed(const AppModel& m, std::string_view channel_id) {
  return find_subscription(m, channel_id) != nullptr;
}

std::uint64_t like_count_with_local(const AppModel& m, const Video& v) {
  return v.likes + (is_video_liked(m, v.id) ? 1 : 0);
}

std::optional<std::uint64_t> dislike_count_for(const AppModel& m, std::string_view video_id) {
  auto it = m.dislikes.find(std::string(video_id));
  if (it == m.dislikes.end()) return std::nullopt;
  return it->second;
}

const std::string& display_thumbnail_url(const AppModel& m, const Video& v) {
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

VideoRefs subscription_feed_videos(const AppModel& m) {
  VideoRefs out;
  for (const Video& v : m.videos) {
    if (is_subscribed(m, v.channel_id)) out.push_back(&v);
  }
  return out;
}

VideoRefs history_videos(const AppModel& m) { return resolve(m.videos, m.history); }

VideoRefs search_result_videos(const AppModel& m, std::string_view query) {
  if (m.results_query == query && !m.result_video_ids.empty()) {
    VideoRefs found = resolve(m.videos, m.result_video_ids);
    if (!found.empty()) return found;
  }
  return search_videos_locally(m, query);
}

std::vector<const PlaylistRecord*> search_result_playlists(const AppModel& m,
                                                           std::string_view query) {
  if (m.results_query != query) return {};
  return resolve(m.playlists, m.result_playlist_ids);
}

std::vector<const Channel*> search_result_channels(const AppModel& m, std::string_view query) {
  if (m.results_query != query) return {};
  return resolve(m.channels, m.result_channel_ids);
}

VideoRefs search_videos_locally(const AppModel& m, std::string_view query) {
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
  if (m.related_for == video_id && !m.related_ids.empty()) {
    VideoRefs found = resolve(m.videos, m.related_ids);
    if (!found.empty()) return found;
  }
  return related_by_category(m, video_id);
}

VideoRefs related_by_category(const AppModel& m, std::string_view video_id) {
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

// ---- Updates ----------------------------------------------------------------------------

void upsert_video(AppModel& m, Video v) {
  upsert_by_id(m.videos, std::move(v), [](Video& fresh, Video& stored) {
    if (fresh.sponsor.empty()) fresh.sponsor = std::move(stored.sponsor);
    if (fresh.comments.empty()) fresh.comments = std::move(stored.comments);
    if (!fresh.dearrow_title) fresh.dearrow_title = std::move(stored.dearrow_title);
    if (fresh.thumbnail_url.empty()) fresh.thumbnail_url = std::move(stored.thumbnail_url);
  });
}

void upsert_channel(AppModel& m, Channel c) {
  upsert_by_id(m.channels, std::move(c), [](Channel& fresh, Channel& stored) {
    if (fresh.avatar_url.empty()) fresh.avatar_url = std::move(stored.avatar_url);
    if (fresh.banner_url.empty()) fresh.banner_url = std::move(stored.banner_url);
  });
}

void upsert_playlist(AppModel& m, PlaylistRecord p) {
  upsert_by_id(m.playlists, std::move(p), [](PlaylistRecord& fresh, PlaylistRecord& stored) {
    if (fresh.video_ids.empty()) fresh.video_ids = std::move(stored.video_ids);
  });
}

void ensure_channel_stub(AppModel& m, std::string_view channel_id, std::string_view name) {
  if (channel_id.empty() || find_channel(m, channel_id) != nullptr) return;
  Channel c;
  c.id = channel_id;
  c.name = name;
  c.handle = channel_id;
  c.seed = channel_id;
  m.channels.push_back(std::move(c));
}

void set_channel_avatar_if_missing(AppModel& m, std::string_view channel_id, std::string_view url) {
  if (channel_id.empty() || url.empty()) return;
  Channel* c = find_channel(m, channel_id);
  if (c != nullptr && c->avatar_url.empty()) c->avatar_url = url;
}

bool fill_channel_avatars(AppModel& m, std::string_view channel_id, std::string_view name,
                          std::string_view url) {
  if (url.empty()) return false;
  const std::string key = fold(name);
  bool changed = false;
  for (Channel& c : m.channels) {
    const bool matches =
        (!channel_id.empty() && c.id == channel_id) || (!key.empty() && fold(c.name) == key);
    if (matches && c.avatar_url.empty()) {
      c.avatar_url = url;
      changed = true;
    }
  }
  return changed;
}

void share_channel_avatars(AppModel& m) {
  std::map<std::string, std::string> by_name;
  for (const Channel& c : m.channels) {
    if (!c.avatar_url.empty()) by_name.try_emplace(fold(c.name), c.avatar_url);
  }
  if (by_name.empty()) return;
  for (Channel& c : m.channels) {
    if (!c.avatar_url.empty()) continue;
    auto it = by_name.find(fold(c.name));
    if (it != by_name.end()) c.avatar_url = it->second;
  }
}

void replace_videos(AppModel& m, std::vector<Video> videos, std::string_view label) {
  for (const Video& v : videos) {
    ensure_channel_stub(m, v.channel_id, v.channel_name);
    fill_channel_avatars(m, v.channel_id, v.channel_name, v.channel_avatar_url);
  }
  m.videos = std::move(videos);
  share_channel_avatars(m);
  m.results_query.clear();
  m.result_video_ids.clear();
  m.related_for.clear();
  m.related_ids.clear();
  m.status = SourceStatus{std::string(label), true};
}

void record_history_id(AppModel& m, std::string_view video_id) {
  std::string id(video_id);  // the view may point into the list it changes
  std::erase(m.history, id);
  m.history.insert(m.history.begin(), std::move(id));
  if (m.history.size() > kHistoryLimit) m.history.resize(kHistoryLimit);
}

void set_history_from_entries(AppModel& m, const std::map<std::string, std::uint64_t>& entries) {
  std::vector<std::pair<std::uint64_t, const std::string*>> order;
  order.reserve(entries.size());
  for (const auto& [id, watched_at] : entries) order.emplace_back(watched_at, &id);
  const std::size_t keep = std::min(order.size(), kHistoryLimit);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    [](const auto& a, const auto& b) {
                      if (a.first != b.first) return a.first > b.first;
                      return *a.second < *b.second;
                    });
  m.history.clear();
  for (std::size_t i = 0; i < keep; ++i) m.history.push_back(*order[i].second);
}

void push_notice(AppModel& m, std::string text) {
  m.notices.insert(m.notices.begin(), std::move(text));
  if (m.notices.size() > kNoticeLimit) m.notices.resize(kNoticeLimit);
}

void toggle_liked(AppModel& m, std::string_view video_id) {
  auto it = std::find(m.liked_videos.begin(), m.liked_videos.end(), video_id);
  if (it != m.liked_videos.end()) {
    m.liked_videos.erase(it);
  } else {
    m.liked_videos.emplace_back(video_id);
  }
}

void toggle_subscription(AppModel& m, std::string_view channel_id) {
  auto it = subscription_entry(m, channel_id);
  if (it != m.subscriptions.end()) {
    m.subscriptions.erase(it);
  } else {
    m.subscriptions.emplace_back(channel_id);
  }
}

bool channel_needs_details(const AppModel& m, std::string_view channel_id,
                           std::set<std::string, std::less<>>& seen) {
  if (channel_id.empty() || seen.contains(channel_id)) return false;
  const Channel* c = find_channel(m, channel_id);
  if (c != nullptr && !c->avatar_url.empty()) return false;
  seen.emplace(channel_id);
  return true;
}

}  // namespace orba
