// The "orba-fetch" worker's queues: starting it, submitting requests, and applying its results.

#include <algorithm>
#include <type_traits>
#include <utility>

#include "src/app/app.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/update.h"
#include "lib/text/debug.h"
#include "vesk/core/log.h"
#include "vesk/ui/instant.h"

namespace orba {

// ---- The channel ---------------------------------------------------------------------------

FetchChannel::FetchChannel(vesk::Sender<FetchRequest> requests_end, vesk::Receiver<WorkerEvent> events_end)
    : requests(std::move(requests_end)), events(std::move(events_end)) {}

void FetchChannel::begin_shutdown() noexcept {
  stop.request_stop();
  requests.reset();  // the worker's receive sees the queue closed
  events.close();    // a worker blocked on a full event queue wakes and sees it closed
}

FetchChannel::~FetchChannel() {
  begin_shutdown();
  if (thread) thread->join_for(join_bound);
}

std::unique_ptr<FetchChannel> spawn_fetch_worker(const FetchWorkerBody& body, const ThreadSpawner& spawn) {
  auto [request_tx, request_rx] = vesk::bounded<FetchRequest>(kFetchRequestCapacity);
  auto [event_tx, event_rx] = vesk::bounded<WorkerEvent>(kWorkerEventCapacity);
  auto channel = std::make_unique<FetchChannel>(std::move(request_tx), std::move(event_rx));

  // The worker's ends travel inside the thread's body; when the thread cannot start, the body
  // is dropped with them and the request queue is closed.
  struct WorkerEnds {
    vesk::Receiver<FetchRequest> requests;
    vesk::Sender<WorkerEvent> events;
  };
  auto ends = std::make_shared<WorkerEnds>(WorkerEnds{std::move(request_rx), std::move(event_tx)});
  auto started = spawn(std::string(kFetchThreadName), [body, ends, stop = channel->stop.get_token()]() mutable {
    auto mine = std::move(ends);  // the ends live exactly as long as the body runs
    body(std::move(mine->requests), std::move(mine->events), stop);
  });
  if (started) {
    channel->thread.emplace(std::move(*started));
  } else {
    vesk::log("orba::api")->error("failed to spawn the orba-fetch worker thread: {}", started.error());
  }
  return channel;
}

// ---- Submission ----------------------------------------------------------------------------

void OrbaApp::submit_request(FetchRequest request) {
  if (!fetch_) fetch_ = spawn_fetch_worker(services_->fetch_worker, services_->spawn_thread);
  if (fetch_->requests) {
    auto sent = fetch_->requests->try_send(std::move(request));
    if (sent) return;
    request = std::move(sent.error().value);
  }
  // Full or closed: the request is dropped and the user told where it was asked for.
  if (const auto* search = std::get_if<FetchRequest::Search>(&request.value)) {
    if (search->query == model_.search_query) {
      model_.search_loading = false;
      model_.search_error = std::string(kTooManyRequests);
    }
  } else if (std::holds_alternative<FetchRequest::HomeFeed>(request.value)) {
    model_.home_loading = false;
    model_.home_error = std::string(kTooManyRequests);
  } else if (const auto* stream = std::get_if<FetchRequest::Stream>(&request.value)) {
    // The player would otherwise look for it for ever.
    stream_failure_ = StreamFailure{stream->video_id, std::string(kTooManyRequests)};
  } else {
    push_notice(model_, std::string(kTooManyRequests));
  }
  dirty_ = true;
}

void OrbaApp::submit_live_request(FetchRequest request) {
  if (live_) submit_request(std::move(request));
}

void OrbaApp::request_channel_details(std::string_view channel_id) {
  if (channel_id.empty() || pending_channel_fetches_.contains(channel_id)) return;
  if (const Channel* c = find_channel(model_, channel_id); c && !c->avatar_url.empty() && c->subscribers != 0) return;
  // Kept for the whole run, whatever becomes of the request: a channel is asked for once.
  pending_channel_fetches_.emplace(channel_id);
  submit_live_request(FetchRequest::ChannelDetails{std::string(channel_id)});
}

// ---- Applying results ----------------------------------------------------------------------

namespace {

// Makes sure the model has the video's channel and gives it the video's avatar.
void register_channel(AppModel& m, const Video& v) {
  ensure_channel_stub(m, v.channel_id, v.channel_name);
  fill_channel_avatars(m, v.channel_id, v.channel_name, v.channel_avatar_url);
}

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
  m.search_loading = false;
  m.search_error.reset();
  auto video_ids = ids_of<std::vector<std::string>>(r.videos);
  auto playlist_ids = ids_of<std::vector<std::string>>(r.playlists);
  auto channel_ids = ids_of<std::vector<std::string>>(r.channels);
  for (Video& v : r.videos) {
    register_channel(m, v);
    upsert_video(m, std::move(v));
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
  if (m.route.get_if<Route::Search>()) m.route = Route::Search{r.query};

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
  register_channel(m, page.video);
  upsert_video(m, std::move(page.video));
  if (!channel_id.empty()) {
    const Channel* c = find_channel(m, channel_id);
    if (!c || c->avatar_url.empty() || c->subscribers == 0) channels_to_ask.push_back(channel_id);
  }
  std::vector<std::string> related_ids;
  related_ids.reserve(page.related.size());
  for (Video& v : page.related) {
    related_ids.push_back(v.id);
    register_channel(m, v);
    upsert_video(m, std::move(v));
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

bool apply_home_failure(AppModel& m, const WorkerEvent::Failed& f) {
  m.home_loading = false;
  m.home_error = failure_text(f.error);
  return true;
}

}  // namespace

bool OrbaApp::apply_stream(WorkerEvent::Stream& stream) {
  const auto* watch = model_.route.get_if<Route::Watch>();
  if (!watch || watch->video_id != stream.video_id) return false;  // no longer on screen

  std::optional<vesk::media::NowPlaying> now;
  if (const Video* v = find_video(model_, stream.video_id)) {
    now = vesk::media::NowPlaying{v->id, std::string(display_title(*v, dearrow_titles_on(model_.settings))),
                                  v->channel_name, v->thumbnail_url};
  }
  player_->borrow_mut()->open(stream.url);
  player_->borrow_mut()->play();
  if (now) player_->borrow_mut()->set_now_playing(std::move(*now));
  if (live_ && !media_keys_enabled_) {
    player_->borrow_mut()->enable_mpris(kMprisIdentity, kMprisName);
    media_keys_enabled_ = true;
  }
  loaded_stream_ = stream.video_id;
  held_stream_ = stream.video_id;
  stream_failure_.reset();  // it plays: whatever an earlier request met is past
  model_.stream_duration.reset();  // the new stream's is not known yet
  model_.playing = true;
  vesk::log("orba::app")->debug("stream loaded into player quality={} has_audio={}", stream.quality, stream.has_audio);
  return true;
}

bool OrbaApp::apply_stream_failure(const WorkerEvent::Failed& failed) {
  // Only the stream still asked for: one asked for earlier may fail after the page moved on.
  if (requested_stream_ != failed.query) return false;
  stream_failure_ = StreamFailure{failed.query, stream_failure_text(failed.error)};
  return true;
}

bool OrbaApp::apply_worker_event(WorkerEvent& event, std::vector<std::string>& channels_to_ask) {
  AppModel& m = model_;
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
          fill_channel_avatars(m, e.channel.id, e.channel.name, e.channel.avatar_url);
          upsert_channel(m, std::move(e.channel));
          for (Video& v : e.uploads) {
            register_channel(m, v);
            upsert_video(m, std::move(v));
          }
          share_channel_avatars(m);
          return true;
        } else if constexpr (std::is_same_v<E, WorkerEvent::Status>) {
          return apply_status(m, e);
        } else if constexpr (std::is_same_v<E, WorkerEvent::Stream>) {
          return apply_stream(e);
        } else if constexpr (std::is_same_v<E, WorkerEvent::Failed>) {
          // Each request's failure goes to the page that waits for it, and nowhere else.
          switch (e.request) {
            case WorkerEvent::Failed::Request::Search: return apply_search_failure(m, e);
            case WorkerEvent::Failed::Request::HomeFeed: return apply_home_failure(m, e);
            case WorkerEvent::Failed::Request::Stream: return apply_stream_failure(e);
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

void OrbaApp::hold_answers_after_try_again() {
  answers_held_until_ = services_->clock->now() + kTryAgainShownFor;
}

std::optional<vesk_ui::Instant> OrbaApp::next_wake_deadline() const {
  std::optional<vesk_ui::Instant> screen = screen_ ? screen_->next_wake_deadline() : std::nullopt;
  if (!answers_held_until_) return screen;
  const vesk_ui::Instant held = vesk_ui::to_instant(*answers_held_until_);
  return screen && screen->earlier_than(held) ? screen : held;
}

bool OrbaApp::handle_worker_result() {
  if (!fetch_) return false;
  if (answers_held_until_) {
    if (services_->clock->now() < *answers_held_until_) return false;
    answers_held_until_.reset();
  }
  bool changed = false;
  std::vector<std::string> channels_to_ask;
  for (std::size_t taken = 0; taken < kEventsPerDrain; ++taken) {
    auto event = fetch_->events.try_recv();
    if (!event) break;
    changed |= apply_worker_event(*event, channels_to_ask);
  }
  for (const std::string& id : channels_to_ask) request_channel_details(id);
  // A home feed may have replaced the results the Search page shows.
  if (changed) sync_search_answer();
  return changed;
}

bool OrbaApp::take_structure_dirty() {
  bool changed = std::exchange(dirty_, false);
  changed |= handle_worker_result();
  if (screen_) changed |= screen_->take_structure_dirty();
  return changed;
}

}  // namespace orba
