// The per-frame sync: documents into the model, device sync, the first live request, the
// stream in step with the Watch route, media keys, the player's settings and playback
// following (the watch playback's own steps, then autoplay). Also opening a video.

#include <algorithm>
#include <utility>

#include "lib/automerge/document.h"
#include "lib/text/unicode.h"
#include "src/app/app.h"
#include "src/app/texts.h"
#include "src/model/lookup.h"
#include "src/model/route_table.h"
#include "src/model/update.h"
#include "src/actions/typed_dispatch.h"
#include "vesk/ui/wake_set.h"

namespace orba {

void OrbaApp::sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) {
  automerge::AutoCommit* document = ctx.document;
  if (ctx.clipboard) window_clipboard_ = ctx.clipboard;  // where a shared link is copied to
  if (image_store_ && ctx.wakes && !store_wake_adopted_) {
    // A finished picture wakes the loop, so it is drawn without waiting for input.
    ctx.wakes->adopt(image_store_->wake_handle());
    store_wake_adopted_ = true;
  }
  history_.follow_load(ctx.document, ctx.wakes, drawn_, model_, dirty_);

  // 1. The shared library document, and whether its changes reach the disk.
  if (document && library_.read(*document, model_, document_host_)) dirty_ = true;
  std::optional<std::string> library_problem;
  if (ctx.document_state == vesk_ui::DocumentSaveState::Retrying) library_problem = std::string(kLibrarySaveRetrying);
  if (ctx.document_state == vesk_ui::DocumentSaveState::NotSaved) library_problem = std::string(kLibraryNotSaved);
  if (library_problem != model_.library_problem) {
    model_.library_problem = std::move(library_problem);
    dirty_ = true;
  }

  // 2. The first frame hands the sync worker this device's state; without a worker the send
  //    fails, which is of no consequence. The state holds the history list, so with a history
  //    still loading this waits for the first frame after the load.
  if (!first_frame_done_ && !history_.loading()) {
    first_frame_done_ = true;
    send_sync_command(device_sync_, SyncCommand::Sync{sync_snapshot_from_state(model_)});
  }

  // 3. Device-sync events, and what the devices pulled.
  SyncDrain drained = drain_sync_events(device_sync_);
  if (drained.changed) dirty_ = true;
  for (SyncEvent::Pulled& pulled : drained.pulled) {
    // Applied, the devices' lists become theirs, so what they list again is not brought back.
    // Not applied (or the worker too busy to hear), the next pass brings the same texts again.
    if (import_pulled_snapshot(document, pulled.snapshot) && !pulled.remember.empty()) {
      (void)send_sync_command(device_sync_, SyncCommand::Remember{std::move(pulled.remember)});
    }
  }

  // 4. The imports changed the document (without any, it is as step 1 read it).
  if (document && !drained.pulled.empty() && library_.read(*document, model_, document_host_)) dirty_ = true;

  // 5. The legacy shared history moves into the owner's document once.
  if (document) history_.run_legacy_migration(*document, model_, dirty_);

  // 6. The history list from the owner-history document (once it has loaded: until then the
  //    list stays as it is), and what the disk refused saved again once its back-off is over.
  history_.rebuild_list(model_, dirty_);
  history_.retry_save(model_, dirty_);

  // 7. The first live frame asks for the home feed (its loading state is already shown).
  if (live_ && !home_requested_) {
    home_requested_ = true;
    submit_live_request(FetchRequest::HomeFeed{});
  }

  // 8. The stream follows the Watch route; a Search page has its answer.
  sync_watch_stream();
  sync_search_answer();

  // 9. The palette's query field.
  if (model_.palette_open) {
    std::string query = palette_text_->read();
    if (query != model_.palette_query) {
      model_.palette_query = std::move(query);
      dirty_ = true;
    }
  }

  // 10. The screen.
  if (screen_) screen_->sync(state, ctx);

  // 11. Desktop media keys.
  playback_.player()->borrow_mut()->pump_media_controls();

  // 12. The player's settings menu.
  apply_resolution_choices(document);

  // 13. Playback of the Watch video whose stream is loaded.
  if (const auto* watch = model_.route.get_if<Route::Watch>(); watch && playback_.loaded_stream() == watch->video_id) {
    if (playback_.follow(watch->video_id, model_, dirty_) && autoplay_next()) dirty_ = true;
  }
}

void OrbaApp::apply_resolution_choices(automerge::AutoCommit* document) {
  for (const vesk::media::SettingChange& change : playback_.player()->borrow_mut()->take_setting_events()) {
    if (change.key != kResolutionSetting || change.index >= kPreferredQualities.size()) continue;
    const std::string_view quality = kPreferredQualities[change.index];
    if (quality == model_.settings.preferred_quality) continue;
    // Through the document first: stored in the model alone, the next read of a document that
    // holds a quality would take the choice back.
    if (document) {
      const OrbaAction action(OrbaAction::SetPreferredQuality{std::string(quality)});
      dispatch_with_context(document_host_, *document, kOrbaActionKind, action,
                            action_context_for(kOrbaApplicationId, kOrbaContextLabel, action));
    }
    model_.settings.preferred_quality = std::string(quality);
    dirty_ = true;
  }
}

void OrbaApp::sync_watch_stream() {
  const auto* watch = model_.route.get_if<Route::Watch>();
  if (auto video_id = playback_.follow_route(watch, live_, services_->media_engine, model_, dirty_)) {
    submit_request(FetchRequest::Stream{std::move(*video_id)});
  }
}

void OrbaApp::sync_search_answer() {
  if (!live_) return;  // the offline catalogue answers from the model itself
  const auto* search = model_.route.get_if<Route::Search>();
  if (!search || text::trim(search->query).empty()) return;
  if (model_.search_loading || model_.search_error || model_.results_query == search->query) return;
  model_.search_query = search->query;
  model_.search_loading = true;
  dirty_ = true;
  submit_request(FetchRequest::Search{search->query});
}

// ---- History -------------------------------------------------------------------------------

bool OrbaApp::record_watched(std::string_view video_id) {
  return history_.record_watched(video_id, services_->unix_ms(), model_, dirty_);
}

bool OrbaApp::remove_watched(std::string_view video_id) {
  return history_.remove_watched(video_id, services_->unix_ms(), model_, dirty_);
}

bool OrbaApp::clear_watch_history() { return history_.clear(services_->unix_ms(), model_, dirty_); }

// ---- Autoplay ------------------------------------------------------------------------------

bool OrbaApp::autoplay_next() {
  if (!model_.settings.autoplay) return false;
  const Video* v = watched_video(model_);
  if (!v) return false;
  // The catalogue gives whole seconds, and the stream may end a little before that length;
  // without its own end counting, such a video would never move on.
  double end = static_cast<double>(v->duration);
  if (const auto duration_ms = playback_.player()->borrow()->duration_ms(); duration_ms && *duration_ms > 0) {
    end = std::min(end, static_cast<double>(*duration_ms) / 1000.0);
  }
  if (model_.playback_position < end - 0.001) return false;
  const VideoRefs related = related_result_videos(model_, v->id);
  if (related.empty() || related.front()->id == v->id) return false;
  const std::string next = related.front()->id;  // opening changes the lists the pointer is in
  open_video(next);
  // The stream follows at once: this runs after the frame's own step for it, and the ended
  // stream must not stay held (to end again) under the next video.
  sync_watch_stream();
  return true;
}

// ---- Opening a video -----------------------------------------------------------------------

void OrbaApp::open_video(std::string_view video_id_view) {
  const std::string video_id(video_id_view);  // the view may point into the model
  record_watched(video_id);
  // A video opened anew starts at the top of its page, with the player in view; only going
  // back returns to where a page was left.
  *scroll_offset(route_scroll_key(Route::Watch{video_id})) = vesk_ui::ScrollOffset{};
  navigate(Route::Watch{video_id});
  model_.playback_position = 0;
  model_.stream_duration.reset();
  model_.playing = true;
  // The stream first: the player waits for it, and an idle worker takes the first request
  // it is given (the worker puts a stream ahead of the rest only of what is still queued).
  sync_watch_stream();
  submit_request(FetchRequest::Enrich{video_id});
  if (const Video* v = find_video(model_, video_id); v && !v->channel_id.empty()) {
    const std::string channel_id = v->channel_id;
    request_channel_details(channel_id);
  }
  submit_live_request(FetchRequest::VideoPage{video_id});
}

}  // namespace orba
