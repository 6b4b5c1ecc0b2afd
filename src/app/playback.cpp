// The Watch page's playback: the stream in step with the route, the demo clip, playback
// following (segment skips, the segment marker), the stream the worker found or its failure,
// and what the player says meanwhile.

#include "src/app/playback.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/model/update.h"
#include "src/screens/watch.h"
#include "vesk/core/log.h"

namespace orba {

namespace {

// Who the desktop's media controls say is playing.
constexpr std::string_view kMprisIdentity = "vesk-orba";
constexpr std::string_view kMprisName = "Vesk Orba";

}  // namespace

std::uint64_t seconds_to_ms(double seconds) noexcept {
  // 2^64 as a double; every double below it converts without overflow.
  constexpr double kLimit = 18446744073709551616.0;
  if (!(seconds > 0)) return 0;  // NaN, zero and negatives
  const double ms = seconds * 1000.0;
  if (!(ms < kLimit)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

std::string playback_failure_text(std::string_view what, std::string_view detail) {
  std::string out(what);
  if (!out.empty() && out.front() >= 'a' && out.front() <= 'z') {
    out.front() = static_cast<char>(out.front() - 'a' + 'A');
  }
  if (!out.empty() && out.back() != '.') out += '.';
  // The detail holds what a server sent (an HTTP reason phrase).
  return out + failure_detail_part(detail);
}

const Video* watched_video(const AppModel& model) {
  const auto* watch = model.route.get_if<Route::Watch>();
  return watch ? find_video(model, watch->video_id) : nullptr;
}

std::optional<double> current_video_duration(const AppModel& model) {
  const Video* v = watched_video(model);
  if (!v) return std::nullopt;
  if (model.stream_duration) return *model.stream_duration;
  return static_cast<double>(v->duration);
}

// ---- The stream and the route ----------------------------------------------------------------

void WatchPlayback::stop_player(const std::function<vesk::media::MediaEngine()>& engine) {
  // The player has no way to close what it holds; a fresh engine in place of the old one drops
  // it, picture and all.
  auto player = player_->borrow_mut();
  player->set_engine(engine());
  player->set_sponsor_marks({});
}

void WatchPlayback::play_demo_clip(AppModel& model, bool& dirty) {
  {
    auto player = player_->borrow_mut();
    player->set_engine(vesk::media::MediaEngine::new_synthesized());
    player->open(demo_clip_->address);
    player->play();
  }
  held_stream_ = demo_clip_->video_id;
  loaded_stream_ = demo_clip_->video_id;
  model.stream_duration.reset();
  model.playing = true;
  dirty = true;
}

std::optional<std::string> WatchPlayback::follow_route(const Route::Watch* watch, bool live,
                                                       const std::function<vesk::media::MediaEngine()>& engine,
                                                       AppModel& model, bool& dirty) {
  if (watch && held_stream_ && *held_stream_ != watch->video_id) {
    // Another video's stream never plays, or stays on screen, under this page's title; nor do
    // the notices of its playback (its skips), which a later playback would not repeat.
    stop_player(engine);
    if (model.video_notices_for == *held_stream_) model.video_notices.clear();
    held_stream_.reset();
    loaded_stream_.reset();
    model.stream_duration.reset();
    model.playing = false;
    dirty = true;
  }
  if (!live) {
    if (watch && demo_clip_ && demo_clip_->video_id == watch->video_id && !held_stream_) play_demo_clip(model, dirty);
    return std::nullopt;
  }
  if (watch) {
    if (requested_stream_ == watch->video_id) return std::nullopt;
    requested_stream_ = watch->video_id;
    loaded_stream_.reset();
    stream_failure_.reset();
    if (held_stream_) {
      // The stream held from an earlier visit is replaced by the one asked for now: until it
      // comes, nothing offers to play the old one under "Finding a stream…" (or under a failure).
      stop_player(engine);
      held_stream_.reset();
      model.stream_duration.reset();
      model.playing = false;
      dirty = true;
    } else {
      player_->borrow_mut()->pause();
    }
    return watch->video_id;
  }
  if (requested_stream_) {
    requested_stream_.reset();
    loaded_stream_.reset();
    player_->borrow_mut()->pause();
  }
  return std::nullopt;
}

void WatchPlayback::retry(bool& dirty) {
  stream_failure_.reset();
  requested_stream_.reset();  // asked for again by the next `follow_route`
  dirty = true;
}

// ---- Playback following --------------------------------------------------------------------

bool WatchPlayback::follow(const std::string& video_id, AppModel& model, bool& dirty) {
  const std::uint64_t position_ms = player_->borrow()->position_ms();
  const std::uint64_t duration_ms = player_->borrow()->duration_ms().value_or(0);
  model.playback_position = static_cast<double>(position_ms) / 1000.0;
  model.playing = player_->borrow()->is_playing();

  bool changed = false;
  if (duration_ms > 0) {
    // From here on the marks and the timeline's seeks measure by the stream.
    const double seconds = static_cast<double>(duration_ms) / 1000.0;
    if (model.stream_duration != seconds) {
      model.stream_duration = seconds;
      changed = true;
    }
    if (position_ms > 0) {
      model.played_video = video_id;
      model.played_fraction = std::min(1.0, model.playback_position / seconds);
    }
  }
  changed |= skip_current_segment(model);
  if (const Video* v = find_video(model, video_id)) {
    changed |= update_segment_marker(*v, model);
  } else if (segment_marker_.present) {
    segment_marker_ = SegmentMarker{};
    changed = true;
  }
  changed |= follow_player_news(model);
  if (changed) dirty = true;
  // Near the end: position + 250 > duration - 1, written so that nothing wraps.
  return duration_ms > 0 && (position_ms >= duration_ms || duration_ms - position_ms < 251);
}

bool WatchPlayback::follow_player_news(AppModel& model) {
  bool changed = false;
  std::optional<std::string> failure;
  std::string sound_note;
  {
    auto player = player_->borrow();
    if (player->playback_status() == vesk::media::PlaybackStatus::Failed)
      failure = playback_failure_text(player->error_message(), player->error_detail());
    sound_note = player->sound_note();
  }
  if (failure != shown_playback_failure_) {
    shown_playback_failure_ = std::move(failure);
    changed = true;
  }
  if (!sound_note.empty() && !told_no_sound_) {
    push_notice(model, std::move(sound_note));
    told_no_sound_ = true;
    changed = true;
  }
  return changed;
}

bool WatchPlayback::update_segment_marker(const Video& video, const AppModel& model) {
  // The segment whose skip button the watch page shows: the page is rebuilt when it changes.
  SegmentMarker marker;
  if (const Segment* s = current_skip_segment(model.settings, video, model.playback_position)) {
    marker = SegmentMarker{true, s->end};
  }
  if (marker == segment_marker_) return false;
  segment_marker_ = marker;
  return true;
}

bool WatchPlayback::skip_current_segment(AppModel& model) {
  if (!model.settings.sponsorblock) return false;
  const Video* v = watched_video(model);
  if (!v) return false;
  const double position = model.playback_position;
  const auto found = std::ranges::find_if(v->sponsor, [&](const Segment& s) {
    return category_segment_action(model.settings, s.category) == SegmentAction::Skip && s.start <= position &&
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

  model.playback_position = target;
  player_->borrow_mut()->seek_to_ms(seconds_to_ms(target));
  push_video_notice(model, v->id, fmt::format("Skipped {} ({}\u2013{})", sponsor_category_label(segment.category),
                                 format_timecode(segment.start), format_timecode(segment.end)));
  return true;
}

// ---- The worker's answers ------------------------------------------------------------------

bool WatchPlayback::apply_stream(WorkerEvent::Stream& stream, bool live, AppModel& model) {
  const auto* watch = model.route.get_if<Route::Watch>();
  if (!watch || watch->video_id != stream.video_id) return false;  // no longer on screen

  std::optional<vesk::media::NowPlaying> now;
  if (const Video* v = find_video(model, stream.video_id)) {
    now = vesk::media::NowPlaying{v->id, std::string(display_title(*v, dearrow_titles_on(model.settings))),
                                  v->channel_name, v->thumbnail_url};
  }
  player_->borrow_mut()->open(stream.url);
  player_->borrow_mut()->play();
  if (now) player_->borrow_mut()->set_now_playing(std::move(*now));
  if (live && !media_keys_enabled_) {
    player_->borrow_mut()->enable_mpris(kMprisIdentity, kMprisName);
    media_keys_enabled_ = true;
  }
  loaded_stream_ = stream.video_id;
  held_stream_ = stream.video_id;
  stream_failure_.reset();  // it plays: whatever an earlier request met is past
  model.stream_duration.reset();  // the new stream's is not known yet
  model.playing = true;
  vesk::log("orba::app")->debug("stream loaded into player quality={} has_audio={}", stream.quality, stream.has_audio);
  return true;
}

bool WatchPlayback::apply_stream_failure(const WorkerEvent::Failed& failed) {
  // Only the stream still asked for: one asked for earlier may fail after the page moved on.
  if (requested_stream_ != failed.query) return false;
  stream_failure_ = StreamFailure{failed.query, stream_failure_text(failed.error)};
  return true;
}

// ---- What the player says ------------------------------------------------------------------

// Never a player that says nothing while it has nothing to play: the offline sample says it has
// no stream (and, beside the demo clip, which video plays it); the live application says that
// it is looking for one, or why it found none.
PlayerNote WatchPlayback::player_note(std::string_view video_id, bool live, const AppModel& model) const {
  if (!live) {
    if (held_stream_ == video_id) return {};
    if (!demo_clip_) return {std::string(kSampleNoStream), {}, false};
    const Video* demo = find_video(model, demo_clip_->video_id);
    const std::string title = demo ? std::string(display_title(*demo, dearrow_titles_on(model.settings)))
                                   : demo_clip_->video_id;
    return {fmt::format(fmt::runtime(kSampleNoStreamBesideDemo), title), {}, false};
  }
  if (stream_failure_ && stream_failure_->video_id == video_id) {
    return {std::string(kNoStreamTitle), stream_failure_->text, true};
  }
  // The stream was found and failed as it played: the same look, and trying again looks for the
  // stream anew (its address may be the very thing that went stale).
  if (loaded_stream_ == video_id) {
    auto player = player_->borrow();
    if (player->playback_status() == vesk::media::PlaybackStatus::Failed) {
      return {std::string(kNoStreamTitle), playback_failure_text(player->error_message(), player->error_detail()),
              true};
    }
  }
  if (requested_stream_ == video_id && loaded_stream_ != video_id) return {std::string(kFindingStream), {}, false};
  return {};
}

bool WatchPlayback::can_play() const { return player_ && player_->borrow()->can_play(); }

// ---- The player host -----------------------------------------------------------------------

std::optional<bool> WatchPlayback::player_choice() const { return player_->borrow()->host_choice(); }

vesk_ui::PlayerCounter WatchPlayback::player_counter() const { return {player_->borrow()->host_counter(), false}; }

void WatchPlayback::set_player_choice(bool value) {
  auto player = player_->borrow_mut();
  if (player->host_choice() != value) player->set_host_choice(value);
}

}  // namespace orba
