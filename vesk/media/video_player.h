#pragma once
// `VideoPlayer`: the player widget. It owns a media engine, shows its newest picture letterboxed
// in its bounds, and draws its own controls over it: play/pause, a timeline with the skip marks
// that seeks on click, elapsed and total time, and a settings menu (the stream resolution).
// Desktop media keys (MPRIS) are opt-in through `enable_mpris`; their requests are applied by
// `pump_media_controls` on the interface thread.
//
// The player keeps no clock of its own: `sync` polls the engine (never blocking) and takes the
// frame's time from the sync context.
//
// A failed stream is its host's to tell (`error_message`, `error_detail`): the player dims its
// last picture and, like a player with nothing open, offers no control that plays or seeks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/media/engine.h"
#include "vesk/ui/widget.h"

namespace vesk::media {

class Mpris;

// What the desktop shows for the open stream.
struct NowPlaying {
  std::string id;
  std::string title;
  std::string channel;
  std::string thumbnail_url;
  bool operator==(const NowPlaying&) const = default;
};

// One coloured span of the timeline: fractions of the duration (kept as given; clamped to 0..1
// only when drawn) and a colour of 0..1 channels.
struct SponsorMark {
  float start = 0, end = 0;
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const SponsorMark&) const = default;
};

// One single-choice entry of the settings menu.
struct PlayerSetting {
  std::string key;
  std::string label;
  std::vector<std::string> choices;
  std::size_t selected = 0;
  // The menu section the entry belongs to, and its presentation kind (9: a list of exclusive
  // choices). Kept as given.
  std::uint32_t section = 1;
  std::uint8_t presentation = 9;
  bool operator==(const PlayerSetting&) const = default;
};

// A choice the user made in the settings menu.
struct SettingChange {
  std::string key;
  std::size_t index = 0;
  bool operator==(const SettingChange&) const = default;
};

enum class PlaybackStatus : std::uint8_t { Playing, Paused, Ended, Failed };

class VideoPlayer : public vesk_ui::Widget {
 public:
  // How long a playing stream may go without a new picture before the player stops asking for
  // animation frames and waits for the engine to wake it.
  static constexpr std::int64_t kPictureGapMs = 1000;
  // How long the controls stay after the pointer last moved while playing.
  static constexpr std::int64_t kControlsLingerMs = 3000;
  // The step of the arrow keys.
  static constexpr std::uint64_t kKeySeekMs = 5000;

  // The default state: no engine, nothing open.
  VideoPlayer();
  ~VideoPlayer() override;
  VideoPlayer(VideoPlayer&&) noexcept;
  VideoPlayer& operator=(VideoPlayer&&) noexcept;

  VideoPlayer with_engine(MediaEngine engine) &&;
  // Replaces the engine (dropping the old one and what it had open).
  void set_engine(MediaEngine engine);
  MediaEngine* engine() noexcept;
  const MediaEngine* engine() const noexcept;

  // Opens a stream address; the status is empty until a picture or an error arrives. The
  // now-playing metadata described the previous stream and is dropped: the caller sets the new
  // one after opening.
  void open(std::string_view url);
  void play();
  void pause();
  void toggle_play();
  // Clamped to a known duration; any 64-bit value is accepted.
  void seek_to_ms(std::uint64_t ms);
  // Shows the controls as if the pointer had just moved over the player.
  void reveal_controls();

  std::uint64_t position_ms() const;
  std::optional<std::uint64_t> duration_ms() const;
  bool is_playing() const;
  std::optional<PlaybackStatus> playback_status() const noexcept { return status_; }
  // Whether there is a stream to play: one is open and has not failed. Otherwise play, pause and
  // seeks do nothing, and the player shows no control for them.
  bool can_play() const;
  // What failed, in plain words, after a failure; empty otherwise.
  const std::string& error_message() const noexcept { return error_; }
  // What else is known of the failure (the decoding library's text, an HTTP status); may be empty.
  const std::string& error_detail() const noexcept { return error_detail_; }
  // Why the open stream plays without sound, when it does; empty otherwise.
  const std::string& sound_note() const noexcept { return sound_note_; }

  void set_now_playing(NowPlaying now);
  const std::optional<NowPlaying>& now_playing() const noexcept { return now_playing_; }
  void set_sponsor_marks(std::vector<SponsorMark> marks);
  const std::vector<SponsorMark>& sponsor_marks() const noexcept { return marks_; }
  // Adds or replaces the entry of `setting.key`; the index is clamped to the last choice. Queues
  // no event: only a choice in the menu does.
  void set_setting(PlayerSetting setting);
  const std::vector<PlayerSetting>& settings() const noexcept { return settings_; }
  std::vector<SettingChange> take_setting_events();

  // Publishes the player on the session bus under "org.mpris.MediaPlayer2.<identity>". Once;
  // later calls change nothing. Without a session bus: one warning, playback unaffected.
  void enable_mpris(std::string_view identity, std::string_view name);
  bool mpris_enabled() const noexcept { return mpris_ != nullptr; }
  // Applies the media-key requests that arrived since the last call and publishes the current
  // state to the desktop. Nothing while MPRIS is off.
  void pump_media_controls();

  // The host's two-state choice: whether the controls stay shown while playing. Absent until
  // set; a different value marks a redraw.
  std::optional<bool> host_choice() const noexcept { return host_choice_; }
  void set_host_choice(bool value);
  // Pictures taken from the engine so far.
  std::uint64_t host_counter() const noexcept { return pictures_; }

  bool menu_open() const noexcept { return menu_open_; }

  // Widget operations.
  void sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) override;
  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text, vesk_ui::State& state,
            const vesk_ui::DrawCtx& ctx) override;
  void handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) override;
  std::string_view type_name() const override { return "VideoPlayer"; }
  std::optional<std::string_view> widget_id() const override { return "video_player"; }
  vesk_ui::Rect bounds() const override { return bounds_; }
  std::optional<vesk_ui::CursorShape> cursor_shape(double x, double y) const override;
  bool is_focusable() const override { return true; }
  void set_focus(bool focused) override;
  bool is_focused() const override { return focused_; }
  std::optional<vesk_ui::AccessNode> accessibility() const override;
  bool perform_action(vesk_ui::AccessAction action, const vesk_ui::ActionData& data,
                      const vesk_ui::EventCtx& ctx) override;
  // While playing and pictures keep coming; and once more for a change a sync outside a frame
  // (a waiting window's idle tick, or a wake-up from the engine) brought: the first picture, the
  // picture of a seek while paused, a pause from the media keys. A stream that loads or stalls
  // asks for nothing: the engine wakes the window when there is something new, and the stall
  // deadline wakes it to end the wait.
  bool needs_animation_frame() const override;
  std::optional<vesk_ui::Instant> next_wake_deadline() const override;
  bool needs_redraw() const override { return redraw_; }
  void mark_drawn() override { redraw_ = false; }
  bool is_layout_dirty() const override { return bounds_.is_zero(); }

  // Where the controls sit inside `bounds` (shared by drawing and hit testing).
  struct Geometry {
    vesk_ui::Rect video;      // the picture, letterboxed
    vesk_ui::Rect timeline;   // the track
    vesk_ui::Rect timeline_hit;
    vesk_ui::Rect play_button;
    vesk_ui::Rect settings_button;
    vesk_ui::Point time_text;
    vesk_ui::Rect menu;       // empty while the menu is closed
    struct Row {
      vesk_ui::Rect rect;
      std::size_t setting = 0;
      std::optional<std::size_t> choice;  // none: the entry's heading
    };
    std::vector<Row> menu_rows;
  };
  Geometry geometry() const;

 private:
  bool controls_visible() const;
  void mark_redraw() noexcept { redraw_ = true; }
  void handle_click(vesk_ui::Point p);
  void choose(std::size_t setting, std::size_t choice);
  void refresh_status();

  std::optional<MediaEngine> engine_;
  bool opening_ = false;
  std::optional<PlaybackStatus> status_;
  std::string error_;
  std::string error_detail_;
  std::string sound_note_;
  std::uint64_t seen_serial_ = 0;
  std::uint64_t pictures_ = 0;
  std::int64_t last_picture_ms_ = 0;  // when the newest picture (or a play) came

  std::optional<NowPlaying> now_playing_;
  std::vector<SponsorMark> marks_;
  std::vector<PlayerSetting> settings_;
  std::vector<SettingChange> setting_events_;

  std::unique_ptr<Mpris> mpris_;
  bool seeked_since_pump_ = false;

  std::optional<bool> host_choice_;
  vesk_ui::Rect bounds_;
  bool focused_ = false;
  bool hovered_ = false;
  bool menu_open_ = false;
  bool reveal_pending_ = false;
  std::int64_t now_ms_ = 0;               // the last frame's time
  std::int64_t controls_until_ms_ = 0;    // controls shown until then while playing
  bool controls_shown_ = false;          // as last synced or drawn
  bool redraw_ = true;
};

}  // namespace vesk::media
