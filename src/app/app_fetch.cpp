// The application's use of the "orba-fetch" worker: submitting requests, draining its events
// (the model's part applied by src/fetch/apply.h, the stream's by the watch playback).

#include <utility>

#include "src/app/app.h"
#include "src/fetch/apply.h"
#include "src/model/lookup.h"
#include "vesk/ui/instant.h"

namespace orba {

// ---- Submission ----------------------------------------------------------------------------

void OrbaApp::submit_request(FetchRequest request) {
  follow_page();  // a request for the page in view carries that page's token
  std::optional<FetchRequest> dropped =
      fetch_.submit(std::move(request), services_->fetch_worker, services_->spawn_thread);
  if (!dropped) return;
  // Full or closed: the request is dropped and the user told where it was asked for.
  if (const auto* stream = std::get_if<FetchRequest::Stream>(&dropped->value)) {
    // The player would otherwise look for it for ever.
    playback_.fail_stream(StreamFailure{stream->video_id, std::string(kTooManyRequests)});
  } else {
    apply_dropped_request(model_, *dropped);
  }
  dirty_ = true;
}

void OrbaApp::submit_live_request(FetchRequest request) {
  if (live_) submit_request(std::move(request));
}

void OrbaApp::follow_page() {
  for (FetchRequest& again : fetch_.follow_page(model_.route)) submit_request(std::move(again));
}

void OrbaApp::request_channel_details(std::string_view channel_id) {
  if (channel_id.empty() || fetch_.asked_channels().contains(channel_id)) return;
  if (const Channel* c = find_channel(model_, channel_id); c && !c->avatar_url.empty() && c->subscribers != 0) return;
  fetch_.mark_channel_asked(channel_id);
  submit_live_request(FetchRequest::ChannelDetails{std::string(channel_id)});
}

// ---- Applying results ----------------------------------------------------------------------

bool OrbaApp::apply_worker_event(WorkerEvent& event, std::vector<std::string>& channels_to_ask) {
  if (auto* stream = std::get_if<WorkerEvent::Stream>(&event.value)) return playback_.apply_stream(*stream, live_, model_);
  if (auto* stopped = std::get_if<WorkerEvent::Stopped>(&event.value)) {
    // The Search page and the player ask for their own answers whenever they are shown; the
    // other pages' requests are asked again here.
    const FetchRequest::Value& asked = stopped->request.value;
    // A channel's details serve every page that shows the channel, not only its own.
    if (const auto* details = std::get_if<FetchRequest::ChannelDetails>(&asked))
      fetch_.forget_channel_asked(details->channel_id);
    if (!std::holds_alternative<FetchRequest::Search>(asked) && !std::holds_alternative<FetchRequest::Stream>(asked)) {
      if (auto again = fetch_.keep_stopped(std::move(stopped->request))) submit_request(std::move(*again));
      return false;
    }
  }
  if (const auto* failed = std::get_if<WorkerEvent::Failed>(&event.value)) {
    if (failed->request == WorkerEvent::Failed::Request::Stream) return playback_.apply_stream_failure(*failed);
    // Details that did not come may be asked for again by the next page that shows the channel.
    if (failed->request == WorkerEvent::Failed::Request::Channel) fetch_.forget_channel_asked(failed->query);
  }
  return orba::apply_worker_event(model_, event, channels_to_ask);
}

void OrbaApp::hold_answers_after_try_again() { fetch_.hold_answers(*services_->clock); }

std::optional<vesk_ui::Instant> OrbaApp::next_wake_deadline() const {
  std::optional<vesk_ui::Instant> screen = screen_ ? screen_->next_wake_deadline() : std::nullopt;
  // A history save the disk refused is tried again at its time, without input.
  if (const auto retry = history_.save_retry_at()) {
    const vesk_ui::Instant at = vesk_ui::to_instant(*retry);
    if (!screen || at.earlier_than(*screen)) screen = at;
  }
  if (!fetch_.held_until()) return screen;
  const vesk_ui::Instant held = vesk_ui::to_instant(*fetch_.held_until());
  return screen && screen->earlier_than(held) ? screen : held;
}

bool OrbaApp::handle_worker_result() {
  follow_page();  // the route may have changed since (going back, an answer)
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
