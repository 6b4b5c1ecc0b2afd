// Updates of the data model: each merge rule a short helper named for it.
#include "src/model/update.h"

#include <algorithm>
#include <utility>

#include "lib/text/unicode.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"

namespace orba {
namespace {

// Appends a record with a new id; a known id's record is replaced in place by the new one after
// `keep` has moved over what the stored record keeps.
template <class T, class Keep>
void upsert_by_id(std::vector<T>& list, T fresh, Keep keep) {
  // The pointer points into `list`. It is used only on the branch that does not grow the list, so
  // the push_back cannot leave it dangling.
  T* stored = find_by_id(list, fresh.id);
  if (stored == nullptr) {
    list.push_back(std::move(fresh));
    return;
  }
  // `keep` runs before the assignment so it can move the stored fields worth keeping into `fresh`.
  // Every field it does not move is replaced wholesale by the fresh value.
  keep(fresh, *stored);
  *stored = std::move(fresh);
}

}  // namespace

// Each stored field survives only when the fresh one is empty or unset. A list item with no
// comments keeps a page's 20 stored comments, but a fresh record with 1 comment replaces all 20.
void upsert_video(AppModel& m, Video v) {
  upsert_by_id(m.videos, std::move(v), [](Video& fresh, Video& stored) {
    if (fresh.sponsor.empty()) fresh.sponsor = std::move(stored.sponsor);
    if (fresh.comments.empty()) fresh.comments = std::move(stored.comments);
    // An optional that holds a title, even an empty one, counts as present and wins over the
    // stored title.
    if (!fresh.dearrow_title) fresh.dearrow_title = std::move(stored.dearrow_title);
    if (fresh.thumbnail_url.empty()) fresh.thumbnail_url = std::move(stored.thumbnail_url);
    // A list item does not know the likes its video's page gave.
    if (!fresh.likes) fresh.likes = stored.likes;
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

// A later upsert_channel with the real record overwrites these placeholder fields. Only an avatar
// or banner the new record lacks is kept.
void ensure_channel_stub(AppModel& m, std::string_view channel_id, std::string_view name) {
  if (channel_id.empty() || find_channel(m, channel_id) != nullptr) return;
  Channel c;
  c.id = channel_id;
  c.name = name;
  c.handle = channel_id;
  c.seed = channel_id;
  m.channels.push_back(std::move(c));
}

// Matches by id only and never overwrites an avatar that is already set.
void set_channel_avatar_if_missing(AppModel& m, std::string_view channel_id, std::string_view url) {
  if (channel_id.empty() || url.empty()) return;
  Channel* c = find_channel(m, channel_id);
  if (c != nullptr && c->avatar_url.empty()) c->avatar_url = url;
}

// Returns true when at least one channel received the address.
bool fill_channel_avatars(AppModel& m, std::string_view channel_id, std::string_view name,
                          std::string_view url) {
  if (url.empty()) return false;
  const std::string key = fold(name);
  bool changed = false;
  for (Channel& c : m.channels) {
    // The `key.empty()` test keeps a video with no channel name from handing its avatar to every
    // channel whose name folds to empty.
    const bool matches =
        (!channel_id.empty() && c.id == channel_id) || (!key.empty() && fold(c.name) == key);
    if (matches && c.avatar_url.empty()) {
      c.avatar_url = url;
      changed = true;
    }
  }
  return changed;
}

// Folded names map to the avatar of the first channel in list order, because try_emplace ignores
// later ones. With channels X(url1), Y(url2), Z(none), where all three names fold alike, Z gets
// url1.
void share_channel_avatars(AppModel& m) {
  std::map<std::string, std::string> by_name;
  for (const Channel& c : m.channels) {
    if (!c.avatar_url.empty()) by_name.try_emplace(fold(c.name), c.avatar_url);
  }
  // Nothing to share, so the second pass is skipped.
  if (by_name.empty()) return;
  for (Channel& c : m.channels) {
    if (!c.avatar_url.empty()) continue;
    auto it = by_name.find(fold(c.name));
    if (it != by_name.end()) c.avatar_url = it->second;
  }
}

void register_video_channel(AppModel& m, const Video& v) {
  ensure_channel_stub(m, v.channel_id, v.channel_name);
  fill_channel_avatars(m, v.channel_id, v.channel_name, v.channel_avatar_url);
}

// The channel is registered before `v` is moved into the list.
void store_video(AppModel& m, Video v) {
  register_video_channel(m, v);
  upsert_video(m, std::move(v));
}

void replace_videos(AppModel& m, std::vector<Video> videos, std::string_view label) {
  // Registration happens before the move, while `videos` still holds the records.
  for (const Video& v : videos) register_video_channel(m, v);
  m.videos = std::move(videos);
  // Runs after every channel has been registered, so stubs made for this feed can take avatars
  // from channels with the same folded name.
  share_channel_avatars(m);
  m.results_query.clear();
  m.result_video_ids.clear();
  m.related_for.clear();
  m.related_ids.clear();
  m.status = SourceStatus{std::string(label), true};
}

// Moves the id to the front without duplicates, then trims to kHistoryLimit. History [a,b,c] after
// recording b becomes [b,a,c].
void record_history_id(AppModel& m, std::string_view video_id) {
  std::string id(video_id);  // the view may point into the list it changes
  std::erase(m.history, id);
  m.history.insert(m.history.begin(), std::move(id));
  if (m.history.size() > kHistoryLimit) m.history.resize(kHistoryLimit);
}

void set_history_from_entries(AppModel& m, const std::map<std::string, std::uint64_t>& entries) {
  std::vector<std::pair<std::uint64_t, const std::string*>> order;
  order.reserve(entries.size());
  // The pointers refer to the map's keys, which stay valid because `entries` is never changed
  // here.
  for (const auto& [id, watched_at] : entries) order.emplace_back(watched_at, &id);
  const std::size_t keep = std::min(order.size(), kHistoryLimit);
  // Only the first `keep` slots are sorted, since the rest are dropped. {x:5, y:9, z:5} gives y,
  // then x before z by id.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    [](const auto& a, const auto& b) {
                      if (a.first != b.first) return a.first > b.first;
                      return *a.second < *b.second;
                    });
  m.history.clear();
  for (std::size_t i = 0; i < keep; ++i) m.history.push_back(*order[i].second);
}

// The text is copied into latest_notice before it is moved into the list. Equal texts are not
// merged, and the oldest falls off past kNoticeLimit.
void push_notice(AppModel& m, std::string text) {
  m.latest_notice = text;
  m.notices.insert(m.notices.begin(), std::move(text));
  if (m.notices.size() > kNoticeLimit) m.notices.resize(kNoticeLimit);
}

void push_video_notice(AppModel& m, std::string_view video_id, std::string text) {
  // Switching to another video clears the previous video's notices. latest_notice is shared with
  // push_notice, so whichever was pushed last is shown there.
  if (m.video_notices_for != video_id) {
    m.video_notices_for = std::string(video_id);
    m.video_notices.clear();
  }
  m.latest_notice = text;
  m.video_notices.insert(m.video_notices.begin(), std::move(text));
  if (m.video_notices.size() > kNoticeLimit) m.video_notices.resize(kNoticeLimit);
}

// Searches the general notices only; video notices and latest_notice are left as they are.
bool dismiss_notice(AppModel& m, std::string_view text) {
  const auto it = std::ranges::find(m.notices, text);
  if (it == m.notices.end()) return false;
  m.notices.erase(it);
  return true;
}

void toggle_liked(AppModel& m, std::string_view video_id) {
  // Assumes at most one entry per id, since only the first match is removed.
  auto it = std::find(m.liked_videos.begin(), m.liked_videos.end(), video_id);
  if (it != m.liked_videos.end()) {
    m.liked_videos.erase(it);
  } else {
    m.liked_videos.emplace_back(video_id);
  }
}

void toggle_subscription(AppModel& m, std::string_view channel_id_view) {
  const std::string channel_id(channel_id_view);  // the view may point into the list
  const Channel* ch = find_channel(m, channel_id);
  // Every name the channel is kept under goes: one left behind would keep it subscribed.
  const auto gone = std::ranges::remove_if(
      m.subscriptions, [&](const std::string& e) { return entry_stands_for(e, channel_id, ch); });
  // remove_if has packed the matching entries at the tail. An empty tail means the channel was not
  // subscribed under any name, so it is added under its id.
  if (gone.empty()) {
    m.subscriptions.push_back(channel_id);
  } else {
    m.subscriptions.erase(gone.begin(), gone.end());
  }
}

// The transparent comparator lets `seen` be searched with a string_view without building a string.
// For ids [a, a, b] where b already has an avatar, the results are true, false, false.
bool channel_needs_details(const AppModel& m, std::string_view channel_id,
                           std::set<std::string, std::less<>>& seen) {
  if (channel_id.empty() || seen.contains(channel_id)) return false;
  const Channel* c = find_channel(m, channel_id);
  // A known channel with an avatar is not recorded in `seen`; it simply answers false every time.
  if (c != nullptr && !c->avatar_url.empty()) return false;
  seen.emplace(channel_id);
  return true;
}

}  // namespace orba
