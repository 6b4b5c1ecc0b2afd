// The application's use of the "orba-fetch" worker: submitting requests, draining its events
// (the model's part applied by src/fetch/apply.h), and the stream the player is given.

#include <utility>

#include "src/app/app.h"
#include "src/fetch/apply.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "vesk/core/log.h"
#include "vesk/ui/instant.h"

namespace orba {

namespace {

// Who the desktop's media controls say is playing.
constexpr std::string_view kMprisIdentity = "vesk-orba";
constexpr std::string_view kMprisName = "Vesk Orba";

}  // namespace

// ---- Submission ----------------------------------------------------------------------------

void OrbaApp::submit_request(FetchRequest request) {
  std::optional<FetchRequest> dropped =
      fetch_.submit(std::move(request), services_->fetch_worker, services_->spawn_thread);
  if (!dropped) return;
  // Full or closed: the request is dropped and the user told where it was asked for.
  if (const auto* stream = std::get_if<FetchRequest::Stream>(&dropped->value)) {
    // The player would otherwise look for it for ever.
    stream_failure_ = StreamFailure{stream->video_id, std::string(kTooManyRequests)};
  } else {
    apply_dropped_request(model_, *dropped);
  }
  dirty_ = true;
}

void OrbaApp::submit_live_request(FetchRequest request) {
  if (live_) submit_request(std::move(request));
}

void OrbaApp::request_channel_details(std::string_view channel_id) {
  if (channel_id.empty() || fetch_.asked_channels().contains(channel_id)) return;
  if (const Channel* c = find_channel(model_, channel_id); c && !c->avatar_url.empty() && c->subscribers != 0) return;
  fetch_.mark_channel_asked(channel_id);
  submit_live_request(FetchRequest::ChannelDetails{std::string(channel_id)});
}

// ---- Applying results ----------------------------------------------------------------------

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
  if (auto* stream = std::get_if<WorkerEvent::Stream>(&event.value)) return apply_stream(*stream);
  if (const auto* failed = std::get_if<WorkerEvent::Failed>(&event.value);
      failed && failed->request == WorkerEvent::Failed::Request::Stream) {
    return apply_stream_failure(*failed);
  }
  return orba::apply_worker_event(model_, event, channels_to_ask);
}

void OrbaApp::hold_answers_after_try_again() { fetch_.hold_answers(*services_->clock); }

std::optional<vesk_ui::Instant> OrbaApp::next_wake_deadline() const {
  std::optional<vesk_ui::Instant> screen = screen_ ? screen_->next_wake_deadline() : std::nullopt;
  if (!fetch_.held_until()) return screen;
  const vesk_ui::Instant held = vesk_ui::to_instant(*fetch_.held_until());
  return screen && screen->earlier_than(held) ? screen : held;
}

bool OrbaApp::handle_worker_result() {
  std::vector<std::string> channels_to_ask;
  const bool changed = fetch_.drain(
      *services_->clock, [&](WorkerEvent& event) { return apply_worker_event(event, channels_to_ask); });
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
