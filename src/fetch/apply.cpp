// Applying the fetch worker's answers to the model: each kind of answer a short step, and the
// merge rules of a search, a video page and a channel's uploads side by side.
#include "src/fetch/apply.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "lib/text/debug.h"
#include "src/fetch/worker.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/model/update.h"
#include "vesk/core/log.h"

namespace orba {

namespace {

void merge_search_channel(AppModel& m, Channel c) {
  fill_channel_avatars(m, c.id, c.name, c.avatar_url);
  Channel* known = find_channel(m, c.id);
  if (!known) {
    m.channels.push_back(std::move(c));
    return;
  }
  if (known->avatar_url.empty()) known->avatar_url = std::move(c.avatar_url);
  if (known->subscribers == 0) known->subscribers = c.subscribers;
  // A stub's handle is its id; a real handle replaces it.
  if (known->handle == known->id && !c.handle.empty()) known->handle = std::move(c.handle);
  known->verified = known->verified || c.verified;
}

template <class Ids, class Items>
Ids ids_of(const Items& items) {
  Ids ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

}  // namespace

bool apply_search_results(AppModel& m, WorkerEvent::SearchResults& r, std::vector<std::string>& channels_to_ask) {
  // Only the answer to the search the page waits for ends its wait and names the page: one for
  // a search the user has since moved on from (answered just before) is kept as its results.
  const bool awaited = r.query == m.search_query;
  if (awaited) {
    m.search_loading = false;
    m.search_error.reset();
  }
  auto video_ids = ids_of<std::vector<std::string>>(r.videos);
  auto playlist_ids = ids_of<std::vector<std::string>>(r.playlists);
  auto channel_ids = ids_of<std::vector<std::string>>(r.channels);
  for (Video& v : r.videos) {
    store_video(m, std::move(v));
  }
  for (PlaylistRecord& p : r.playlists) {
    ensure_channel_stub(m, p.channel_id, p.channel_name);
    upsert_playlist(m, std::move(p));
  }
  for (Channel& c : r.channels) merge_search_channel(m, std::move(c));
  share_channel_avatars(m);
  m.results_query = r.query;
  m.result_video_ids = std::move(video_ids);
  m.result_playlist_ids = std::move(playlist_ids);
  m.result_channel_ids = std::move(channel_ids);
  if (awaited && m.route.get_if<Route::Search>()) m.route = Route::Search{r.query};

  std::vector<std::string> asked;
  for (const std::string& id : m.result_video_ids) {
    if (asked.size() == kSearchChannelFetches) break;
    const Video* v = find_video(m, id);
    if (!v || std::ranges::find(asked, v->channel_id) != asked.end()) continue;
    asked.push_back(v->channel_id);
  }
  channels_to_ask.insert(channels_to_ask.end(), asked.begin(), asked.end());
  return true;
}

namespace {

bool apply_video_page(AppModel& m, WorkerEvent::VideoPage& page, std::vector<std::string>& channels_to_ask) {
  const std::string video_id = page.video.id;
  const std::string channel_id = page.video.channel_id;
  store_video(m, std::move(page.video));
  if (!channel_id.empty()) {
    const Channel* c = find_channel(m, channel_id);
    if (!c || c->avatar_url.empty() || c->subscribers == 0) channels_to_ask.push_back(channel_id);
  }
  std::vector<std::string> related_ids;
  related_ids.reserve(page.related.size());
  for (Video& v : page.related) {
    related_ids.push_back(v.id);
    store_video(m, std::move(v));
  }
  share_channel_avatars(m);
  if (!related_ids.empty()) {
    m.related_for = video_id;
    m.related_ids = std::move(related_ids);
  }
  return true;
}

bool apply_branding(AppModel& m, WorkerEvent::Branding& b) {
  if (Video* v = find_video(m, b.video_id)) {
    if (b.title) v->dearrow_title = *b.title;
    v->dearrow_thumb = b.thumbnail_url.has_value();
  }
  if (b.thumbnail_url && !b.thumbnail_url->empty()) m.dearrow_thumbnails[b.video_id] = std::move(*b.thumbnail_url);
  return true;
}

// An offline source ends the home feed's wait. A search waits for its own answer or failure,
// which always comes: the home feed's failure is not the search's.
bool apply_status(AppModel& m, const WorkerEvent::Status& s) {
  if (!s.live && fold(s.label).find("offline") != std::string::npos) m.home_loading = false;
  if (s.live == m.status.live && s.label == m.status.label) return false;
  m.status = SourceStatus{s.label, s.live};
  return true;
}

// The page that waits for the answer says that it failed and why. A failed search other than
// the one the page waits for changes nothing.
bool apply_search_failure(AppModel& m, const WorkerEvent::Failed& f) {
  if (f.query != m.search_query) return false;
  m.search_loading = false;
  m.search_error = failure_text(f.error);
  return true;
}

// Only the channel whose page waits for its uploads shows their failure: the details asked for
// other channels (their avatars on a results page) fail unseen.
bool apply_channel_failure(AppModel& m, const WorkerEvent::Failed& f) {
  if (f.query != m.channel_asked || !m.channel_loading) return false;
  m.channel_loading = false;
  m.channel_error = failure_text(f.error);
  return true;
}

bool apply_channel(AppModel& m, WorkerEvent::Channel& c) {
  if (c.channel.id == m.channel_asked) {
    m.channel_loading = false;
    m.channel_error.reset();
  }
  fill_channel_avatars(m, c.channel.id, c.channel.name, c.channel.avatar_url);
  upsert_channel(m, std::move(c.channel));
  for (Video& v : c.uploads) {
    store_video(m, std::move(v));
  }
  share_channel_avatars(m);
  return true;
}

bool apply_home_failure(AppModel& m, const WorkerEvent::Failed& f) {
  m.home_loading = false;
  m.home_error = failure_text(f.error);
  return true;
}

// A search stopped because the user left its page: nothing is on its way for it any more, so
// its page asks again when it is shown (`OrbaApp::sync_search_answer`). The other pages'
// stopped requests change nothing here: the page keeps its loading state until asked again.
bool apply_stopped(AppModel& m, const WorkerEvent::Stopped& s) {
  const auto* search = std::get_if<FetchRequest::Search>(&s.request.value);
  if (!search || search->query != m.search_query || !m.search_loading) return false;
  m.search_loading = false;
  return true;
}

}  // namespace

bool apply_worker_event(AppModel& m, WorkerEvent& event, std::vector<std::string>& channels_to_ask) {
  return std::visit(
      [&](auto& e) -> bool {
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (std::is_same_v<E, WorkerEvent::Segments>) {
          Video* v = find_video(m, e.video_id);
          if (!v) return false;
          v->sponsor = std::move(e.segments);
          return true;
        } else if constexpr (std::is_same_v<E, WorkerEvent::Branding>) {
          return apply_branding(m, e);
        } else if constexpr (std::is_same_v<E, WorkerEvent::Dislikes>) {
          m.dislikes[e.video_id] = e.count;
          return true;
        } else if constexpr (std::is_same_v<E, WorkerEvent::SearchResults>) {
          return apply_search_results(m, e, channels_to_ask);
        } else if constexpr (std::is_same_v<E, WorkerEvent::Playlist>) {
          for (Video& v : e.videos) {
            ensure_channel_stub(m, v.channel_id, v.channel_name);
            set_channel_avatar_if_missing(m, v.channel_id, v.channel_avatar_url);
            upsert_video(m, std::move(v));
          }
          ensure_channel_stub(m, e.playlist.channel_id, e.playlist.channel_name);
          upsert_playlist(m, std::move(e.playlist));
          return true;
        } else if constexpr (std::is_same_v<E, WorkerEvent::HomeFeed>) {
          replace_videos(m, std::move(e.videos), kLiveLabel);
          m.home_loading = false;
          m.home_error.reset();
          return true;
        } else if constexpr (std::is_same_v<E, WorkerEvent::VideoPage>) {
          return apply_video_page(m, e, channels_to_ask);
        } else if constexpr (std::is_same_v<E, WorkerEvent::Comments>) {
          Video* v = find_video(m, e.video_id);
          if (!v) return false;
          v->comments = std::move(e.comments);
          return true;
        } else if constexpr (std::is_same_v<E, WorkerEvent::Channel>) {
          return apply_channel(m, e);
        } else if constexpr (std::is_same_v<E, WorkerEvent::Status>) {
          return apply_status(m, e);
        } else if constexpr (std::is_same_v<E, WorkerEvent::Stream>) {
          return false;  // the player's
        } else if constexpr (std::is_same_v<E, WorkerEvent::Stopped>) {
          return apply_stopped(m, e);
        } else if constexpr (std::is_same_v<E, WorkerEvent::Failed>) {
          // Each request's failure goes to the page that waits for it, and nowhere else.
          switch (e.request) {
            case WorkerEvent::Failed::Request::Search: return apply_search_failure(m, e);
            case WorkerEvent::Failed::Request::HomeFeed: return apply_home_failure(m, e);
            case WorkerEvent::Failed::Request::Channel: return apply_channel_failure(m, e);
            case WorkerEvent::Failed::Request::Stream: return false;  // the player's
          }
          return false;
        } else {
          static_assert(std::is_same_v<E, WorkerEvent::Note>);
          // Notes carry ids and the services' own messages: quoted, a line end in one cannot forge
          // a log line.
          vesk::log("orba::app")->debug("orba worker note note={}", text::debug_quote(e.text));
          return false;
        }
      },
      event.value);
}

void apply_dropped_request(AppModel& m, const FetchRequest& request) {
  if (const auto* search = std::get_if<FetchRequest::Search>(&request.value)) {
    if (search->query == m.search_query) {
      m.search_loading = false;
      m.search_error = std::string(kTooManyRequests);
    }
  } else if (std::holds_alternative<FetchRequest::HomeFeed>(request.value)) {
    m.home_loading = false;
    m.home_error = std::string(kTooManyRequests);
  } else if (const auto* channel = std::get_if<FetchRequest::ChannelDetails>(&request.value);
             channel && channel->channel_id == m.channel_asked && m.channel_loading) {
    m.channel_loading = false;
    m.channel_error = std::string(kTooManyRequests);
  } else if (!std::holds_alternative<FetchRequest::Stream>(request.value)) {
    push_notice(m, std::string(kTooManyRequests));
  }
}

}  // namespace orba
