/*
 * Implements the player widget around an optional media engine. Public calls (open, play, pause,
 * seek, settings) forward to the engine and mark a redraw, while sync, once per frame, stamps the
 * frame time, drains engine events into the status and error fields and counts new pictures by
 * serial. draw and handle_click both take their rectangles from geometry, so drawing and hit
 * testing move together. The status stays empty after open until the first picture or an error.
 * pump_media_controls applies queued MPRIS requests through the same methods as the on-screen
 * controls, then publishes a snapshot.
 */
#include "vesk/media/video_player.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vesk/core/format.h"
#include "vesk/ui/icons.h"
#include "vesk/ui/instant.h"
#include "vesk/ui/wake_set.h"
#include "vesk/layout/tree.h"
#include "vesk/media/mpris.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/placement.h"

namespace vesk::media {

using vesk_ui::Point;
using vesk_ui::Rect;

namespace {

constexpr double kBarHeight = 44;        // the row of buttons and time
constexpr double kTrackHeight = 4;
constexpr double kTrackInset = 12;
constexpr double kButtonSize = 32;
constexpr double kShadeHeight = 96;      // the darkening behind the controls
constexpr double kMenuWidth = 200;
constexpr double kMenuRow = 28;
constexpr double kMenuPadding = 6;
constexpr float kTimeTextSize = 13;
constexpr float kMenuTextSize = 13;
constexpr std::uint32_t kSettingsGlyph = 26;
constexpr std::uint32_t kTickGlyph = 73;

// Truncates the sub-millisecond part: 2 s and 1,999,999 ns give 2001 ms.
std::int64_t instant_ms(const vesk_ui::Instant& t) noexcept {
  return t.secs * 1000 + static_cast<std::int64_t>(t.nanos / 1'000'000);
}

// The picture scaled to fit inside `box`, centred.
Rect letterbox(const Rect& box, double w, double h) {
  // Non-positive or NaN sizes fall back to the whole box, since the negated comparisons also
  // reject NaN, and nothing is divided by zero.
  if (!(w > 0) || !(h > 0) || !(box.width() > 0) || !(box.height() > 0)) return box;
  // The smaller ratio keeps the whole picture visible: 1920×1080 in a 400×400 box scales by about
  // 0.208, giving 400×225 placed 87.5 below the box top.
  const double s = std::min(box.width() / w, box.height() / h);
  const double dw = w * s, dh = h * s;
  const double x = box.x0 + (box.width() - dw) * 0.5, y = box.y0 + (box.height() - dh) * 0.5;
  return {x, y, x + dw, y + dh};
}

// A non-finite fraction maps to 0, so it cannot spread NaN into the drawing arithmetic.
float clamp01(float v) noexcept { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

std::string time_text(std::uint64_t position_ms, std::optional<std::uint64_t> duration_ms) {
  // Both values are cut to whole seconds before formatting; the total is appended only when the
  // duration is known.
  std::string s = vesk::format::timecode(position_ms / 1000);
  if (duration_ms) s += " / " + vesk::format::timecode(*duration_ms / 1000);
  return s;
}

}  // namespace

VideoPlayer::VideoPlayer() = default;
VideoPlayer::~VideoPlayer() = default;
VideoPlayer::VideoPlayer(VideoPlayer&&) noexcept = default;
VideoPlayer& VideoPlayer::operator=(VideoPlayer&&) noexcept = default;

// Rvalue-qualified builder for use on a temporary, as in VideoPlayer().with_engine(engine).
VideoPlayer VideoPlayer::with_engine(MediaEngine engine) && {
  set_engine(std::move(engine));
  return std::move(*this);
}

void VideoPlayer::set_engine(MediaEngine engine) {
  // Taking the engine's current serial as seen means pictures made before it was attached are
  // neither counted nor treated as the first picture.
  engine_.emplace(std::move(engine));
  opening_ = false;
  status_.reset();
  error_.clear();
  error_detail_.clear();
  sound_note_.clear();
  seen_serial_ = engine_->picture_serial();
  mark_redraw();
}

MediaEngine* VideoPlayer::engine() noexcept { return engine_ ? &*engine_ : nullptr; }
const MediaEngine* VideoPlayer::engine() const noexcept { return engine_ ? &*engine_ : nullptr; }

void VideoPlayer::open(std::string_view url) {
  // Everything describing the previous stream is cleared even without an engine, so a stale error
  // or title never outlives the call; only with an engine is a stream opened and loading entered.
  status_.reset();
  error_.clear();
  error_detail_.clear();
  sound_note_.clear();
  now_playing_.reset();
  menu_open_ = false;
  mark_redraw();
  if (!engine_) return;
  engine_->open(url);
  // Resynchronising the serial here means only pictures made after this open end the loading state
  // in sync.
  seen_serial_ = engine_->picture_serial();
  opening_ = true;
}

void VideoPlayer::play() {
  if (!engine_) return;
  engine_->play();
  // Restarting the picture clock lets needs_animation_frame ask for frames at once; otherwise a
  // pause longer than kPictureGapMs would stop frames until a new picture arrived.
  last_picture_ms_ = now_ms_;
  refresh_status();
}

void VideoPlayer::pause() {
  if (!engine_) return;
  engine_->pause();
  refresh_status();
}

void VideoPlayer::toggle_play() {
  if (is_playing()) {
    pause();
  } else {
    play();
  }
}

void VideoPlayer::seek_to_ms(std::uint64_t ms) {
  if (!engine_) return;
  // A target past a known duration lands on the end; with no duration the value goes to the engine
  // unchanged.
  if (const auto d = engine_->duration_ms()) ms = std::min(ms, *d);
  engine_->seek_ms(ms);
  // Recorded so the next MPRIS snapshot reports a seek.
  seeked_since_pump_ = true;
  // Lets refresh_status leave Ended, which it keeps only while paused at or past the duration.
  if (status_ == PlaybackStatus::Ended) refresh_status();
  mark_redraw();
}

void VideoPlayer::reveal_controls() {
  reveal_pending_ = true;
  // max keeps a later deadline already set; the pending flag makes the next sync restart the
  // linger from that frame's time.
  controls_until_ms_ = std::max(controls_until_ms_, now_ms_ + kControlsLingerMs);
  mark_redraw();
}

std::uint64_t VideoPlayer::position_ms() const { return engine_ ? engine_->position_ms() : 0; }
std::optional<std::uint64_t> VideoPlayer::duration_ms() const {
  return engine_ ? engine_->duration_ms() : std::nullopt;
}
bool VideoPlayer::is_playing() const { return engine_ && engine_->is_playing(); }
bool VideoPlayer::can_play() const { return engine_ && engine_->is_open() && status_ != PlaybackStatus::Failed; }

// Once the status is known it follows play, pause and the end; before that it stays empty.
void VideoPlayer::refresh_status() {
  // Empty and Failed are never changed here; only sync, open and set_engine set or clear them.
  if (!status_ || status_ == PlaybackStatus::Failed) return;
  const auto next = is_playing() ? PlaybackStatus::Playing : PlaybackStatus::Paused;
  // Ended is held while paused at or past a known duration, e.g. 60,000 of 60,000 ms; without a
  // duration it turns into Paused.
  if (status_ == PlaybackStatus::Ended && next == PlaybackStatus::Paused && engine_ &&
      engine_->duration_ms() && engine_->position_ms() >= *engine_->duration_ms())
    return;  // still at the end
  if (status_ != next) {
    status_ = next;
    mark_redraw();
  }
}

void VideoPlayer::set_now_playing(NowPlaying now) {
  // Identical values return early, so repeated updates from the host cause no redraw.
  if (now_playing_ == now) return;
  now_playing_ = std::move(now);
  mark_redraw();
}

void VideoPlayer::set_sponsor_marks(std::vector<SponsorMark> marks) {
  if (marks_ == marks) return;
  marks_ = std::move(marks);
  mark_redraw();
}

void VideoPlayer::set_setting(PlayerSetting setting) {
  // Keeps the index within the choices: with 3 choices a selected of 7 becomes 2; an empty list
  // forces 0.
  if (setting.choices.empty()) {
    setting.selected = 0;
  } else {
    setting.selected = std::min(setting.selected, setting.choices.size() - 1);
  }
  // Entries are matched by key; an identical entry returns without a redraw, and a new key is
  // appended, so menu order is the order keys first arrived.
  for (auto& s : settings_) {
    if (s.key != setting.key) continue;
    if (s == setting) return;
    s = std::move(setting);
    mark_redraw();
    return;
  }
  settings_.push_back(std::move(setting));
  mark_redraw();
}

std::vector<SettingChange> VideoPlayer::take_setting_events() { return std::exchange(setting_events_, {}); }

void VideoPlayer::choose(std::size_t setting, std::size_t choice) {
  // Out-of-range indices are ignored.
  if (setting >= settings_.size() || choice >= settings_[setting].choices.size()) return;
  settings_[setting].selected = choice;
  // The selection changes locally at once, so the tick moves before the host collects the change
  // with take_setting_events.
  setting_events_.push_back({settings_[setting].key, choice});
  menu_open_ = false;
  mark_redraw();
}

void VideoPlayer::enable_mpris(std::string_view identity, std::string_view name) {
  // A running service makes later calls no-ops.
  if (mpris_) return;
  mpris_ = Mpris::start(identity, name);
}

void VideoPlayer::pump_media_controls() {
  if (!mpris_) return;
  // Commands are applied in arrival order through the same methods as the on-screen controls, so
  // status and redraw follow as for a click; Stop is handled as a pause.
  for (const MprisCommand& c : mpris_->take_commands()) {
    switch (c.kind) {
      case MprisCommand::Kind::Play:
        play();
        break;
      case MprisCommand::Kind::Pause:
      case MprisCommand::Kind::Stop:
        pause();
        break;
      case MprisCommand::Kind::PlayPause:
        toggle_play();
        break;
      case MprisCommand::Kind::Seek:
      case MprisCommand::Kind::SetPosition:
        // An empty result from mpris_target_ms skips the seek.
        if (const auto target = mpris_target_ms(c, position_ms(), duration_ms(), now_playing_)) seek_to_ms(*target);
        break;
    }
  }
  MprisSnapshot snap;
  // The status stays at its default unless the same condition as can_play holds.
  if (engine_ && engine_->is_open() && status_ != PlaybackStatus::Failed)
    snap.status = is_playing() ? MprisSnapshot::Status::Playing : MprisSnapshot::Status::Paused;
  snap.track = now_playing_;
  if (const auto d = duration_ms()) snap.length_us = *d * 1000;
  // The position is capped at UINT64_MAX / 1000 ms before multiplying, so the microsecond value
  // cannot wrap.
  snap.position_us = std::min<std::uint64_t>(position_ms(), UINT64_MAX / 1000) * 1000;
  // Reports a seek once per pump and clears the flag for the next one.
  snap.seeked = std::exchange(seeked_since_pump_, false);
  mpris_->publish(snap);
}

void VideoPlayer::set_host_choice(bool value) {
  if (host_choice_ == value) return;
  host_choice_ = value;
  mark_redraw();
}

// ---- Widget operations ----

void VideoPlayer::sync(vesk_ui::State&, vesk_ui::SyncCtx& ctx) {
  // The frame's time is the clock used by controls_visible, needs_animation_frame and the linger
  // deadlines.
  now_ms_ = instant_ms(ctx.now);
  if (reveal_pending_) {
    reveal_pending_ = false;
    // A pending reveal is timed from this frame, not from the older now_ms_ seen when it was
    // requested.
    controls_until_ms_ = now_ms_ + kControlsLingerMs;
  }
  if (engine_) {
    if (ctx.wakes) ctx.wakes->adopt(engine_->wake_handle());
    for (const EngineEvent& ev : engine_->poll()) {
      if (const auto* e = std::get_if<event::Error>(&ev)) {
        // An error ends loading, closes the menu and pins the status at Failed, which
        // refresh_status never leaves.
        status_ = PlaybackStatus::Failed;
        error_ = e->message;
        error_detail_ = e->detail;
        opening_ = false;
        menu_open_ = false;
        mark_redraw();
      } else if (const auto* quiet = std::get_if<event::NoSoundOutput>(&ev)) {
        // Stored without a redraw: the note is for the host to read through sound_note.
        sound_note_ = quiet->message;
      } else if (std::holds_alternative<event::EndOfStream>(ev)) {
        status_ = PlaybackStatus::Ended;
        mark_redraw();
      } else if (std::holds_alternative<event::DurationKnown>(ev)) {
        // A newly known duration changes the time text and timeline, so it needs a redraw though
        // no field changes here.
        mark_redraw();
      }
    }
    const std::uint64_t serial = engine_->picture_serial();
    if (serial != seen_serial_) {
      // The serial may jump by more than one between syncs: seen 10 and now 13 add 3 pictures.
      pictures_ += serial - seen_serial_;
      seen_serial_ = serial;
      last_picture_ms_ = now_ms_;
      opening_ = false;
      // The first picture makes the status known, from whether the engine is playing at that
      // moment.
      if (!status_) status_ = is_playing() ? PlaybackStatus::Playing : PlaybackStatus::Paused;
      mark_redraw();
    }
    // Ended is left for seek_to_ms to clear; otherwise the status follows the engine's play state
    // each frame.
    if (status_ && status_ != PlaybackStatus::Ended) refresh_status();
  }
  // The controls going away when the pointer has been still is a change on screen too.
  if (const bool visible = controls_visible(); visible != controls_shown_) {
    controls_shown_ = visible;
    mark_redraw();
  }
}

layout::NodeId VideoPlayer::build_layout(vesk_ui::LayoutCtx& ctx) {
  layout::Style style;
  // Fills its parent in both directions; the actual rectangle comes back through apply_layout.
  style.size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
  return ctx.tree.new_leaf(style);
}

void VideoPlayer::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  // Redraws only when the laid-out rectangle changes; a node without a rectangle keeps the old
  // bounds.
  if (const auto r = vesk_ui::node_rect(tree, node, x, y); r && *r != bounds_) {
    bounds_ = *r;
    mark_redraw();
  }
}

bool VideoPlayer::controls_visible() const {
  // Controls stay while the menu is open, the pointer is over the player, the host chose true or
  // nothing plays; only during playback do they hide after the linger deadline.
  if (menu_open_ || hovered_ || host_choice_ == true) return true;
  if (!is_playing()) return true;
  return now_ms_ < controls_until_ms_;
}

VideoPlayer::Geometry VideoPlayer::geometry() const {
  Geometry g;
  const Rect& b = bounds_;
  const Picture* pic = engine_ ? engine_->current_picture() : nullptr;
  // Without a picture the whole bounds count as the video area.
  g.video = pic ? letterbox(b, pic->width, pic->height) : b;
  const double bar_top = b.y1 - kBarHeight;
  // The track sits above the button bar: for a 360-tall player at y 0 the bar starts at 316 and
  // the track spans 308 to 312.
  const double track_y = bar_top - kTrackHeight - 4;
  // The right edge is held at or past the left, so a player narrower than 24 gets a zero-width
  // track rather than an inverted one.
  g.timeline = {b.x0 + kTrackInset, track_y, std::max(b.x0 + kTrackInset, b.x1 - kTrackInset), track_y + kTrackHeight};
  // The hit area reaches 8 beyond each side of the 4-high track, making it easier to click.
  g.timeline_hit = {g.timeline.x0, track_y - 8, g.timeline.x1, track_y + kTrackHeight + 8};
  const double button_y = bar_top + (kBarHeight - kButtonSize) * 0.5;
  g.play_button = Rect::from_origin_size(b.x0 + kTrackInset - 4, button_y, kButtonSize, kButtonSize);
  g.settings_button = Rect::from_origin_size(b.x1 - kTrackInset + 4 - kButtonSize, button_y, kButtonSize, kButtonSize);
  // Text is centred in the bar from an estimated line height of 1.3 times the text size.
  g.time_text = {g.play_button.x1 + 8, bar_top + (kBarHeight - kTimeTextSize * 1.3) * 0.5};
  if (menu_open_ && !settings_.empty()) {
    std::size_t rows = 0;
    // Each setting takes a heading row plus one row per choice: settings with 3 and 2 choices give
    // 7 rows, 7 × 28 + 12 = 208 tall.
    for (const auto& s : settings_) rows += 1 + s.choices.size();
    const double h = static_cast<double>(rows) * kMenuRow + 2 * kMenuPadding;
    const double x1 = g.settings_button.x1, y1 = g.timeline_hit.y0 - 4;
    // The menu sits above the timeline's hit area, right-aligned to the settings button, with its
    // left and top edges held inside the bounds.
    g.menu = {std::max(b.x0, x1 - kMenuWidth), std::max(b.y0, y1 - h), x1, y1};
    double y = g.menu.y0 + kMenuPadding;
    for (std::size_t i = 0; i < settings_.size(); ++i) {
      // A heading row has no choice index, which draw and handle_click use to tell it from
      // selectable rows.
      g.menu_rows.push_back({{g.menu.x0, y, g.menu.x1, y + kMenuRow}, i, std::nullopt});
      y += kMenuRow;
      for (std::size_t c = 0; c < settings_[i].choices.size(); ++c) {
        g.menu_rows.push_back({{g.menu.x0, y, g.menu.x1, y + kMenuRow}, i, c});
        y += kMenuRow;
      }
    }
  }
  return g;
}

void VideoPlayer::draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
                       vesk_ui::State&, const vesk_ui::DrawCtx& ctx) {
  const Rect& b = bounds_;
  // Updated here as well as in sync, so a draw without a sync still matches what is visible.
  controls_shown_ = controls_visible();
  if (!(b.width() > 0) || !(b.height() > 0)) return;
  const auto white = vesk::Color::rgba(1, 1, 1);
  scene.push_layer(1.0f, vesk_ui::Affine::identity(), b);
  scene.fill(b, vesk::Color::rgba(0, 0, 0));
  const Geometry g = geometry();

  const Picture* pic = engine_ ? engine_->current_picture() : nullptr;
  if (pic) {
    // g.video keeps the picture's aspect ratio, so one scale factor from the widths serves both
    // axes.
    const double s = g.video.width() / pic->width;
    scene.draw_image(pic->image, vesk_ui::Affine::translate(g.video.x0, g.video.y0) * vesk_ui::Affine::scale(s));
  }
  // A failed stream's last picture is dimmed, so that it does not look paused; what failed is
  // the host's to write over it.
  if (status_ == PlaybackStatus::Failed && pic) scene.fill(b, vesk::Color::rgba(0, 0, 0, 0.6f));
  // The loading text shows only before the first picture of a stream that has not failed.
  if (opening_ && !pic && status_ != PlaybackStatus::Failed) {
    const std::string_view line = "Loading\u2026";
    const auto size = text.measure(line, 14);
    // The width is capped at the bounds minus 24 when centring, so a too-wide line starts 12 from
    // the left edge.
    const Point at{b.center().x - std::min<double>(size.width, b.width() - 24) * 0.5, b.center().y - size.height * 0.5};
    text.draw_text(scene, line, 14, theme.muted_text_color, at);
  }

  // Without a stream to play, only the settings stay: a play button or a timeline would be
  // controls that do nothing.
  const bool playable = can_play();
  // The shade appears whenever any control does, including the settings button alone.
  if (controls_shown_ && (playable || !settings_.empty())) {
    // A shade that keeps white controls readable over bright pictures.
    const double shade_top = std::max(b.y0, b.y1 - kShadeHeight);
    vesk_ui::LinearGradient shade{{b.x0, shade_top}, {b.x0, b.y1},
                                  {{0.0f, vesk::Color::rgba(0, 0, 0, 0)}, {1.0f, vesk::Color::rgba(0, 0, 0, 0.72f)}}};
    scene.fill(vesk_ui::FillRule::NonZero, vesk_ui::Affine::identity(), shade, Rect{b.x0, shade_top, b.x1, b.y1});
  }
  if (controls_shown_ && playable) {
    // Timeline: the track, the skip marks, the part played, the knob.
    const Rect& t = g.timeline;
    const double radius = kTrackHeight * 0.5;
    scene.fill(vesk_ui::RoundedRect{t, radius}, white.with_alpha(0.3f));
    for (const SponsorMark& m : marks_) {
      // Fractions become track positions; spans are filled only with positive width, so reversed
      // or empty marks are not drawn.
      const double x0 = t.x0 + t.width() * clamp01(m.start), x1 = t.x0 + t.width() * clamp01(m.end);
      if (x1 > x0) scene.fill(Rect{x0, t.y0, x1, t.y1}, vesk::Color::rgba(m.r, m.g, m.b, m.a));
    }
    const auto d = duration_ms();
    // The played fraction is 0 without a positive duration and capped at 1: 30,000 of 120,000 ms
    // fills a quarter of the track.
    const double played = d && *d > 0 ? std::min(1.0, static_cast<double>(position_ms()) / static_cast<double>(*d)) : 0.0;
    const double px = t.x0 + t.width() * played;
    const auto accent = vesk::Color::rgba8(255, 0, 51);
    // The knob is always drawn, even at the start; the filled part only once it has width.
    if (px > t.x0) scene.fill(vesk_ui::RoundedRect{{t.x0, t.y0, px, t.y1}, radius}, accent);
    scene.fill(vesk_ui::Circle{{px, t.center().y}, 6}, accent);

    // Play or pause.
    const Rect& p = g.play_button;
    const Point c = p.center();
    if (is_playing()) {
      scene.fill(Rect{c.x - 7, c.y - 8, c.x - 2, c.y + 8}, white);
      scene.fill(Rect{c.x + 2, c.y - 8, c.x + 7, c.y + 8}, white);
    } else {
      vesk_ui::Path tri;
      tri.move_to(c.x - 6, c.y - 9).line_to(c.x - 6, c.y + 9).line_to(c.x + 9, c.y).close();
      scene.fill(vesk_ui::FillRule::NonZero, vesk_ui::Affine::identity(), white, tri);
    }
    // Uses the duration read above, so the text agrees with the fill.
    text.draw_text(scene, time_text(position_ms(), d), kTimeTextSize, white, g.time_text);
  }
  if (controls_shown_ && !settings_.empty()) {
    const Rect& s = g.settings_button;
    vesk_ui::draw_icon(scene, kSettingsGlyph, vesk_ui::Affine::identity(), {s.x0 + 6, s.y0 + 6}, 20,
                       vesk_ui::kIconStrokeWidth, white);
  }

  // menu_rows is filled only while the menu is open with settings, so this tests both.
  if (!g.menu_rows.empty()) {
    scene.fill(vesk_ui::RoundedRect{g.menu, theme.radius_small}, vesk::Color::rgba(0.08f, 0.08f, 0.08f, 0.94f));
    for (const auto& row : g.menu_rows) {
      const PlayerSetting& s = settings_[row.setting];
      const double ty = row.rect.y0 + (kMenuRow - kMenuTextSize * 1.3) * 0.5;
      // Headings are dimmed and have no tick; choice rows leave room at the left for the selected
      // one's tick.
      if (!row.choice) {
        text.draw_text(scene, s.label, kMenuTextSize, white.with_alpha(0.6f), {row.rect.x0 + 12, ty});
        continue;
      }
      if (*row.choice == s.selected)
        vesk_ui::draw_icon(scene, kTickGlyph, vesk_ui::Affine::identity(), {row.rect.x0 + 10, row.rect.y0 + 6}, 16,
                           vesk_ui::kIconStrokeWidth, white);
      text.draw_text(scene, s.choices[*row.choice], kMenuTextSize, white, {row.rect.x0 + 34, ty});
    }
  }
  // Tab stops on the player (Space, K and the arrows act on it then): show that it has the keys.
  if (focused_ && ctx.focus_visible) {
    scene.stroke(vesk_ui::Stroke::round(2.0), vesk_ui::Affine::identity(), theme.emphasis_color,
                 vesk_ui::RoundedRect{b.inset(2), 4});
  }
  scene.pop_layer();
}

void VideoPlayer::handle_click(Point p) {
  const Geometry g = geometry();
  // Clicks go to the open menu first: a choice row picks it, a click outside closes the menu, and
  // a heading or padding does nothing.
  if (menu_open_) {
    for (const auto& row : g.menu_rows) {
      if (row.choice && row.rect.contains(p)) return choose(row.setting, *row.choice);
    }
    if (!g.menu.contains(p)) {
      menu_open_ = false;
      mark_redraw();
    }
    return;
  }
  if (controls_visible()) {
    // The settings button is checked before playability, so settings still open when nothing can
    // play.
    if (!settings_.empty() && g.settings_button.contains(p)) {
      menu_open_ = true;
      mark_redraw();
      return;
    }
    if (!can_play()) return;  // nothing to play: the click is the player's, and does nothing
    if (g.play_button.contains(p)) return toggle_play();
    if (g.timeline_hit.contains(p)) {
      if (const auto d = duration_ms(); d && g.timeline.width() > 0) {
        // The x position maps linearly onto the duration: a quarter along a 120,000 ms track seeks
        // to 30,000 ms; clicks in the margin past an end clamp to it.
        const double f = std::clamp((p.x - g.timeline.x0) / g.timeline.width(), 0.0, 1.0);
        seek_to_ms(static_cast<std::uint64_t>(std::llround(f * static_cast<double>(*d))));
      }
      // A hit on the timeline area never falls through to the play toggle, even without a
      // duration.
      return;
    }
  }
  // A click on the picture away from the controls toggles playback.
  if (can_play()) toggle_play();
}

void VideoPlayer::handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) {
  // Event coordinates are divided by the scale factor to match bounds_; a non-positive factor
  // counts as 1.
  const double scale = ctx.scale_factor > 0 ? ctx.scale_factor : 1.0;
  // max keeps the clock from going backwards when an event carries an earlier time than the last
  // frame.
  now_ms_ = std::max(now_ms_, instant_ms(ctx.now));
  if (const auto* m = event.get<vesk_ui::ev::PointerMove>()) {
    const bool inside = bounds_.contains({m->x / scale, m->y / scale});
    if (inside != hovered_) mark_redraw();
    hovered_ = inside;
    // Moving inside restarts the linger, so controls stay 3000 ms past the last movement.
    if (inside) controls_until_ms_ = now_ms_ + kControlsLingerMs;
  } else if (event.get<vesk_ui::ev::PointerLeave>()) {
    if (hovered_) mark_redraw();
    hovered_ = false;
  } else if (const auto* d = event.get<vesk_ui::ev::PointerDown>()) {
    const Point p{d->x / scale, d->y / scale};
    // Presses already handled, with other buttons, or outside the player are not the player's; an
    // unhandled one still closes an open menu.
    if (event.handled || d->button != vesk_ui::PointerButton::Primary || !bounds_.contains(p)) {
      if (menu_open_ && !event.handled) {
        menu_open_ = false;
        mark_redraw();
      }
      return;
    }
    // Restarting the linger first makes controls_visible true in handle_click during playback, so
    // a press reaches the controls instead of only toggling.
    controls_until_ms_ = now_ms_ + kControlsLingerMs;
    handle_click(p);
    event.handled = true;
  } else if (const auto* k = event.get<vesk_ui::ev::KeyDown>()) {
    if (event.handled) return;
    // Escape closes the menu only for the focused player, and is consumed then.
    if (k->key.is(vesk_ui::NamedKey::Escape) && menu_open_ && focused_) {
      menu_open_ = false;
      mark_redraw();
      event.handled = true;
      return;
    }
    // Without a stream to play, the keys that play and seek are left to others.
    if (!can_play()) return;
    // The media play/pause key acts even without focus, as long as something can play.
    if (k->key.is(vesk_ui::NamedKey::MediaPlayPause)) {
      toggle_play();
      event.handled = true;
      return;
    }
    if (!focused_) return;
    if (k->key.is(vesk_ui::NamedKey::Space) || k->key.is_char("k")) {
      // Key repeats are consumed without toggling, so holding the key does not flip between play
      // and pause.
      if (!k->repeat) toggle_play();
      event.handled = true;
    } else if (k->key.is(vesk_ui::NamedKey::ArrowLeft)) {
      const std::uint64_t pos = position_ms();
      // Stops at 0 instead of wrapping: from 3000 ms it seeks to 0.
      seek_to_ms(pos > kKeySeekMs ? pos - kKeySeekMs : 0);
      event.handled = true;
    } else if (k->key.is(vesk_ui::NamedKey::ArrowRight)) {
      const std::uint64_t pos = position_ms();
      // Saturates at UINT64_MAX; seek_to_ms then clamps to a known duration.
      seek_to_ms(pos > UINT64_MAX - kKeySeekMs ? UINT64_MAX : pos + kKeySeekMs);
      event.handled = true;
    }
  }
}

std::optional<vesk_ui::CursorShape> VideoPlayer::cursor_shape(double x, double y) const {
  const Point p{x, y};
  if (!bounds_.contains(p)) return std::nullopt;
  // The pointer cursor shows anywhere over the player, whether or not controls are shown.
  return vesk_ui::CursorShape::Pointer;
}

void VideoPlayer::set_focus(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  mark_redraw();
}

std::optional<vesk_ui::AccessNode> VideoPlayer::accessibility() const {
  // Falls back to a generic label when no title is set or it is empty.
  std::optional<std::string> name = now_playing_ && !now_playing_->title.empty()
                                        ? std::optional<std::string>(now_playing_->title)
                                        : std::optional<std::string>("Video player");
  auto node = vesk_ui::AccessNode::with_optional_name(vesk_ui::Role::Video, std::move(name));
  node.value = time_text(position_ms(), duration_ms());
  if (status_ == PlaybackStatus::Failed) {
    // The plain message is followed by the detail in parentheses when there is one.
    node.description = "Playback failed: " + error_ + (error_detail_.empty() ? "" : " (" + error_detail_ + ")");
  }
  node.bounds = bounds_;
  node.focusable = true;
  node.focused = focused_;
  node.busy = opening_;
  node.toggled = is_playing();
  // Click is offered only when it would act, matching perform_action.
  if (can_play()) node.actions = {vesk_ui::AccessAction::Click};
  return node;
}

bool VideoPlayer::perform_action(vesk_ui::AccessAction action, const vesk_ui::ActionData&, const vesk_ui::EventCtx&) {
  // Click and Default both toggle; any other action, or nothing to play, reports not handled.
  if (action != vesk_ui::AccessAction::Click && action != vesk_ui::AccessAction::Default) return false;
  if (!can_play()) return false;
  toggle_play();
  return true;
}

bool VideoPlayer::needs_animation_frame() const {
  if (!engine_) return false;
  // Frames continue while a stream with known status plays and the last picture is under
  // kPictureGapMs old; after a longer gap the engine's wake or stall deadline takes over. A
  // pending redraw asks for one frame too.
  return redraw_ || (engine_->is_playing() && status_ && now_ms_ - last_picture_ms_ < kPictureGapMs);
}

std::optional<vesk_ui::Instant> VideoPlayer::next_wake_deadline() const {
  if (!engine_) return std::nullopt;
  // The engine's stall deadline, when it has one, is the only wake time the player sets.
  const auto deadline = engine_->stall_deadline();
  if (!deadline) return std::nullopt;
  return vesk_ui::to_instant(*deadline);
}

}  // namespace vesk::media
