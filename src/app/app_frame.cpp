// The per-frame sync: documents into the model, device sync, the first live request, the
// stream in step with the Watch route, media keys, the player's settings and playback
// following (segment skips, the segment marker, autoplay). Also opening a video.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "lib/automerge/document.h"
#include "lib/text/unicode.h"
#include "src/app/app.h"
#include "src/app/texts.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/route_table.h"
#include "src/model/update.h"
#include "src/screens/watch.h"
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
  //    list stays as it is).
  history_.rebuild_list(model_, dirty_);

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
  player_->borrow_mut()->pump_media_controls();

  // 12. The player's settings menu.
  apply_resolution_choices(document);

  // 13. Playback of the Watch video whose stream is loaded.
  if (const auto* watch = model_.route.get_if<Route::Watch>(); watch && loaded_stream_ == watch->video_id) {
    follow_playback(watch->video_id);
  }
}

void OrbaApp::apply_resolution_choices(automerge::AutoCommit* document) {
  for (const vesk::media::SettingChange& change : player_->borrow_mut()->take_setting_events()) {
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

void OrbaApp::stop_player() {
  // The player has no way to close what it holds; a fresh engine in place of the old one drops
  // it, picture and all.
  auto player = player_->borrow_mut();
  player->set_engine(services_->media_engine());
  player->set_sponsor_marks({});
}

void OrbaApp::play_demo_clip() {
  {
    auto player = player_->borrow_mut();
    player->set_engine(vesk::media::MediaEngine::new_synthesized());
    player->open(demo_clip_->address);
    player->play();
  }
  held_stream_ = demo_clip_->video_id;
  loaded_stream_ = demo_clip_->video_id;
  model_.stream_duration.reset();
  model_.playing = true;
  dirty_ = true;
}

void OrbaApp::sync_watch_stream() {
  const auto* watch = model_.route.get_if<Route::Watch>();
  if (watch && held_stream_ && *held_stream_ != watch->video_id) {
    // Another video's stream never plays, or stays on screen, under this page's title; nor do
    // the notices of its playback (its skips), which a later playback would not repeat.
    stop_player();
    if (model_.video_notices_for == *held_stream_) model_.video_notices.clear();
    held_stream_.reset();
    loaded_stream_.reset();
    model_.stream_duration.reset();
    model_.playing = false;
    dirty_ = true;
  }
  if (!live_) {
    if (watch && demo_clip_ && demo_clip_->video_id == watch->video_id && !held_stream_) play_demo_clip();
    return;
  }
  if (watch) {
    if (requested_stream_ == watch->video_id) return;
    requested_stream_ = watch->video_id;
    loaded_stream_.reset();
    stream_failure_.reset();
    player_->borrow_mut()->pause();
    submit_request(FetchRequest::Stream{watch->video_id});
    return;
  }
  if (requested_stream_) {
    requested_stream_.reset();
    loaded_stream_.reset();
    player_->borrow_mut()->pause();
  }
}

void OrbaApp::retry_stream() {
  stream_failure_.reset();
  requested_stream_.reset();  // asked for again by the next `sync_watch_stream`
  dirty_ = true;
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

// ---- Playback following --------------------------------------------------------------------

void OrbaApp::follow_playback(const std::string& video_id) {
  const std::uint64_t position_ms = player_->borrow()->position_ms();
  const std::uint64_t duration_ms = player_->borrow()->duration_ms().value_or(0);
  model_.playback_position = static_cast<double>(position_ms) / 1000.0;
  model_.playing = player_->borrow()->is_playing();

  bool changed = false;
  if (duration_ms > 0) {
    // From here on the marks and the timeline's seeks measure by the stream.
    const double seconds = static_cast<double>(duration_ms) / 1000.0;
    if (model_.stream_duration != seconds) {
      model_.stream_duration = seconds;
      changed = true;
    }
    if (position_ms > 0) {
      model_.played_video = video_id;
      model_.played_fraction = std::min(1.0, model_.playback_position / seconds);
    }
  }
  changed |= skip_current_segment();
  if (const Video* v = find_video(model_, video_id)) {
    changed |= update_segment_marker(*v, model_.playback_position);
  } else if (segment_marker_.present) {
    segment_marker_ = SegmentMarker{};
    changed = true;
  }
  // Near the end: position + 250 > duration - 1, written so that nothing wraps.
  const bool at_end = duration_ms > 0 && (position_ms >= duration_ms || duration_ms - position_ms < 251);
  if (at_end) changed |= autoplay_next();
  if (changed) dirty_ = true;
}

bool OrbaApp::update_segment_marker(const Video& video, double position) {
  // The segment whose skip button the watch page shows: the page is rebuilt when it changes.
  SegmentMarker marker;
  if (const Segment* s = current_skip_segment(model_.settings, video, position)) marker = SegmentMarker{true, s->end};
  if (marker == segment_marker_) return false;
  segment_marker_ = marker;
  return true;
}

const Video* OrbaApp::watched_video() const {
  const auto* watch = model_.route.get_if<Route::Watch>();
  return watch ? find_video(model_, watch->video_id) : nullptr;
}

bool OrbaApp::skip_current_segment() {
  if (!model_.settings.sponsorblock) return false;
  const Video* v = watched_video();
  if (!v) return false;
  const double position = model_.playback_position;
  const auto found = std::ranges::find_if(v->sponsor, [&](const Segment& s) {
    return category_segment_action(model_.settings, s.category) == SegmentAction::Skip && s.start <= position &&
           position < s.end;
  });
  if (found == v->sponsor.end()) return false;
  const Segment segment = *found;

  // The target is the segment's end, but never past the end of the stream: a segment that runs
  // past it would otherwise be skipped (and announced) again on every frame at the end.
  double target = segment.end;
  if (const auto duration_ms = player_->borrow()->duration_ms(); duration_ms && *duration_ms > 0) {
    target = std::min(target, static_cast<double>(*duration_ms) / 1000.0);
  } else if (v->duration > 0) {
    target = std::min(target, static_cast<double>(v->duration));
  }
  if (!(target > position)) return false;

  model_.playback_position = target;
  player_->borrow_mut()->seek_to_ms(seconds_to_ms(target));
  push_video_notice(model_, v->id, fmt::format("Skipped {} ({}\u2013{})", sponsor_category_label(segment.category),
                                  format_timecode(segment.start), format_timecode(segment.end)));
  return true;
}

bool OrbaApp::autoplay_next() {
  if (!model_.settings.autoplay) return false;
  const Video* v = watched_video();
  if (!v) return false;
  // The catalogue gives whole seconds, and the stream may end a little before that length;
  // without its own end counting, such a video would never move on.
  double end = static_cast<double>(v->duration);
  if (const auto duration_ms = player_->borrow()->duration_ms(); duration_ms && *duration_ms > 0) {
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

std::optional<double> OrbaApp::current_video_duration() const {
  const Video* v = watched_video();
  if (!v) return std::nullopt;
  if (model_.stream_duration) return *model_.stream_duration;
  return static_cast<double>(v->duration);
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
  submit_request(FetchRequest::Enrich{video_id});
  if (const Video* v = find_video(model_, video_id); v && !v->channel_id.empty()) {
    const std::string channel_id = v->channel_id;
    request_channel_details(channel_id);
  }
  submit_live_request(FetchRequest::VideoPage{video_id});
}

}  // namespace orba
