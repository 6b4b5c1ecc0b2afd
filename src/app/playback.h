#pragma once
// `WatchPlayback`: the Watch page's playback, held by the application: the player, the stream
// asked for, loaded and held, the failure of a stream, the demo clip, the skip segment on
// screen; and the steps that keep them in step with the route and the player: dropping another
// video's stream, playing the demo clip, following the position (segment skips, the segment
// marker), taking a found stream or its failure, asking again. The steps that change what is
// shown set the `dirty` flag they are handed. It is also the player host the platform reaches
// through the root.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/app/state.h"
#include "src/model/messages.h"
#include "src/model/route.h"
#include "src/screens/watch.h"
#include "vesk/media/player_cell.h"
#include "vesk/ui/widget.h"

namespace orba {

struct AppModel;
struct Video;

// The player's settings entry whose choices are the preferred qualities, in this order (the
// watch page hands it to the player).
inline constexpr std::string_view kResolutionSetting = kQualitySettingKey;

// Seconds as whole milliseconds for a seek: NaN and negatives give 0, +infinity and values
// past the 64-bit range give the largest value; checked before any conversion.
std::uint64_t seconds_to_ms(double seconds) noexcept;

// What the player says of a stream that failed as it played, in the form of a failed lookup's
// reason: what failed, as a sentence ("The stream's server refused the connection."), then the
// detail (at most 200 bytes) after " Details: ".
std::string playback_failure_text(std::string_view what, std::string_view detail);

// The Watch route's video when the model knows it.
const Video* watched_video(const AppModel& model);
// The Watch video's duration in seconds (the stream's once known) when the model knows it.
std::optional<double> current_video_duration(const AppModel& model);

class WatchPlayback : public vesk_ui::PlayerHostView {
 public:
  WatchPlayback() = default;
  explicit WatchPlayback(vesk::media::SharedPlayer player) : player_(std::move(player)) {}

  const vesk::media::SharedPlayer& player() const noexcept { return player_; }
  void set_player(vesk::media::SharedPlayer player) { player_ = std::move(player); }
  const std::optional<std::string>& requested_stream() const noexcept { return requested_stream_; }
  const std::optional<std::string>& loaded_stream() const noexcept { return loaded_stream_; }
  void set_loaded_stream(std::optional<std::string> video_id) {
    held_stream_ = video_id;
    loaded_stream_ = std::move(video_id);
  }
  // The video whose stream the player holds, playing or not (kept when the page is left).
  const std::optional<std::string>& held_stream() const noexcept { return held_stream_; }
  const std::optional<StreamFailure>& stream_failure() const noexcept { return stream_failure_; }
  // A stream request that could not be handed over: the player would otherwise look for it for ever.
  void fail_stream(StreamFailure failure) { stream_failure_ = std::move(failure); }
  // The demo video and its clip, which then plays whenever that video is shown.
  void set_demo_clip(DemoClip clip) { demo_clip_ = std::move(clip); }
  const SegmentMarker& segment_marker() const noexcept { return segment_marker_; }
  bool media_keys_enabled() const noexcept { return media_keys_enabled_; }

  // Keeps the stream in step with the Watch route `watch` (none elsewhere): another video's
  // stream is dropped (`engine` makes the empty player); offline, the demo clip plays for its
  // video; live, the route's video is returned when its stream is to be asked for.
  std::optional<std::string> follow_route(const Route::Watch* watch, bool live,
                                          const std::function<vesk::media::MediaEngine()>& engine,
                                          AppModel& model, bool& dirty);
  // Forgets the Watch video's failed stream so that it is asked for again.
  void retry(bool& dirty);
  // The position, duration and skip segment of the video whose stream is loaded; true when the
  // stream is at its end.
  bool follow(const std::string& video_id, AppModel& model, bool& dirty);
  // Skips the skip segment the position is in (with a notice); true when it did.
  bool skip_current_segment(AppModel& model);
  // The stream the worker found, when its video is still on screen; true when taken.
  bool apply_stream(WorkerEvent::Stream& stream, bool live, AppModel& model);
  // The failure of the stream still asked for; true when taken.
  bool apply_stream_failure(const WorkerEvent::Failed& failed);
  // What the player of the Watch page of this video says, if anything: the stream is being
  // looked for, or why there is none or it failed, with "Try again".
  PlayerNote player_note(std::string_view video_id, bool live, const AppModel& model) const;
  // Whether the player holds a stream it can play (the play-pause control is bound only then).
  bool can_play() const;

  std::optional<bool> player_choice() const override;
  vesk_ui::PlayerCounter player_counter() const override;
  void set_player_choice(bool value) override;

 private:
  // Drops the stream the player holds: an empty player.
  void stop_player(const std::function<vesk::media::MediaEngine()>& engine);
  // Opens the demo clip for its video on a generated engine, from the start, playing.
  void play_demo_clip(AppModel& model, bool& dirty);
  bool update_segment_marker(const Video& video, const AppModel& model);
  // Rebuilds the page when the player's stream failed (its note shows) and tells, once a run,
  // that videos play without sound; true when either happened.
  bool follow_player_news(AppModel& model);

  vesk::media::SharedPlayer player_;
  std::optional<std::string> requested_stream_;
  std::optional<std::string> loaded_stream_;
  std::optional<std::string> held_stream_;
  std::optional<StreamFailure> stream_failure_;
  std::optional<DemoClip> demo_clip_;
  SegmentMarker segment_marker_;
  std::optional<std::string> shown_playback_failure_;  // the failure the page last showed
  bool told_no_sound_ = false;
  bool media_keys_enabled_ = false;
};

}  // namespace orba
