// The synthesized and non-decoding engines, and the player widget on a manual clock: the demo
// sequences, settings, marks, seeking, status, redraw and animation flags, clicks on the
// controls, and a still of the player drawn offscreen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string_view>
#include <utility>

#include "tests/support/place_fixed.h"
#include "vesk/layout/tree.h"
#include "vesk/media/engine.h"
#include "vesk/media/video_player.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace vesk::media {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDemoClip = "https://demo.invalid/clip.mp4";
constexpr std::uint64_t kTenMinutes = 600'000;

template <class T>
bool has_event(const std::vector<EngineEvent>& events) {
  return std::any_of(events.begin(), events.end(), [](const EngineEvent& e) { return std::holds_alternative<T>(e); });
}

TEST(EngineAddresses, OnlyHttpAndHttps) {
  struct Case {
    std::string_view url;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.com/a.mp4", true},  {"http://127.0.0.1:8080/v", true},
      {"HTTPS://EXAMPLE.COM/", true},        {"file:///etc/passwd", false},
      {"data:video/mp4;base64,AAAA", false}, {"javascript:alert(1)", false},
      {"ftp://example.com/a", false},        {"https://a/b c", false},
      {"https://a/\nb", false},              {"//example.com/a.mp4", false},
      {"", false},                           {"http:/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_streamable_address(c.url), c.ok) << c.url;
  EXPECT_EQ(ms_to_ns_saturating(1), 1'000'000u);
  EXPECT_EQ(ms_to_ns_saturating(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());
}

TEST(SynthesizedEngine, FollowsTheClockAndIsDeterministic) {
  vesk::ManualClock clock;
  auto a = MediaEngine::new_synthesized(clock);
  auto b = MediaEngine::new_synthesized(clock);
  EXPECT_EQ(a.kind(), EngineKind::Synthesized);
  EXPECT_EQ(a.position_ms(), 0u);
  EXPECT_FALSE(a.duration_ms());
  for (auto* e : {&a, &b}) e->open(kDemoClip);
  const auto events = a.poll();
  b.poll();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::get<event::DurationKnown>(events[0]).ms, kTenMinutes);
  ASSERT_TRUE(a.current_picture());
  EXPECT_EQ(a.current_picture()->pts_ms, 0u);

  for (auto* e : {&a, &b}) e->play();
  clock.advance(1500ms);
  EXPECT_EQ(a.position_ms(), 1500u);
  a.poll();
  b.poll();
  // Same time, same picture, byte for byte.
  const auto pa = a.current_picture()->bytes(), pb = b.current_picture()->bytes();
  ASSERT_EQ(pa.size(), pb.size());
  EXPECT_TRUE(std::equal(pa.begin(), pa.end(), pb.begin()));
  EXPECT_EQ(a.current_picture()->pts_ms, 1480u);  // 25 pictures a second

  a.pause();
  clock.advance(5s);
  EXPECT_EQ(a.position_ms(), 1500u);
  EXPECT_FALSE(a.is_playing());

  // Seek near the end, play past it: the end is reported once and the position stays there.
  a.seek_ms(kTenMinutes - 100);
  a.play();
  clock.advance(1s);
  const auto end = a.poll();
  EXPECT_TRUE(has_event<event::EndOfStream>(end));
  EXPECT_EQ(a.position_ms(), kTenMinutes);
  EXPECT_FALSE(a.is_playing());
  EXPECT_FALSE(has_event<event::EndOfStream>(a.poll()));
  // Seeking beyond the duration lands on it.
  a.seek_ms(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(a.position_ms(), kTenMinutes);
}

// An address from outside names its scheme in the failure only when it is one: the failure is
// shown, and what stands before a colon may be any text.
TEST(Engines, ARefusedAddressNamesOnlyARealScheme) {
  constexpr std::string_view kRefused = "only http and https addresses can be played";
  const std::pair<std::string_view, std::string> cases[] = {
      {"file:///etc/passwd", std::string(kRefused) + ", not file:"},
      {"svn+ssh://host/x", std::string(kRefused) + ", not svn+ssh:"},
      {"no colon at all", std::string(kRefused)},
      {"line\nbreak:x", std::string(kRefused)},
      {"\u202Eevil:x", std::string(kRefused)},
      {"two words:x", std::string(kRefused)},
      {"1digit:x", std::string(kRefused)},
      {":x", std::string(kRefused)},
  };
  vesk::ManualClock clock;
  for (const auto& [url, message] : cases) {
    auto engine = MediaEngine::new_synthesized(clock);
    engine.open(url);
    const auto events = engine.poll();
    ASSERT_EQ(events.size(), 1u) << url;
    EXPECT_EQ(std::get<event::Error>(events[0]).message, message) << url;
  }
}

TEST(Engines, RefuseOtherSchemesAndReportMissingDecoding) {
  vesk::ManualClock clock;
  auto synth = MediaEngine::new_synthesized(clock);
  synth.open("file:///etc/passwd");
  synth.play();
  const auto events = synth.poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<event::Error>(events[0]).message, "only http and https addresses can be played, not file:");
  EXPECT_FALSE(synth.current_picture());
  EXPECT_FALSE(synth.is_playing());

  auto none = MediaEngine::new_non_decoding("GStreamer is missing");
  EXPECT_EQ(none.kind(), EngineKind::NonDecoding);
  none.open(kDemoClip);
  const auto failed = none.poll();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(std::get<event::Error>(failed[0]).message, "media decoding is unavailable: GStreamer is missing");
  EXPECT_EQ(none.position_ms(), 0u);
}

// A player laid out at 640 × 360 on a manual clock.
struct Rig {
  vesk::ManualClock clock;
  VideoPlayer player = VideoPlayer().with_engine(MediaEngine::new_synthesized(clock));
  vesk_ui::State state;
  layout::Tree tree;

  Rig() { orba_test::place_fixed(player, tree, 640, 360); }
  vesk_ui::Instant now() const {
    const auto ns = clock.now().time_since_epoch().count();
    return {ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000)};
  }
  void sync() {
    vesk_ui::SyncCtx ctx{now(), 0, nullptr, nullptr};
    player.sync(state, ctx);
  }
  void click(vesk_ui::Point p) {
    vesk_ui::EventCtx ctx;
    ctx.now = now();
    vesk_ui::Event down{vesk_ui::ev::PointerDown{p.x, p.y}, {}, false};
    player.handle_event(down, ctx);
    EXPECT_TRUE(down.handled);
  }
};

PlayerSetting resolution(std::size_t selected) {
  return {"resolution", "Resolution", {"1080p", "720p", "480p", "auto"}, selected, 1, 9};
}

TEST(VideoPlayer, DemoSequencesShowAPictureAfterOneSync) {
  {  // open, seek to 45 s, play, show the controls, one sync
    Rig r;
    r.player.open(kDemoClip);
    r.player.seek_to_ms(45'000);
    r.player.play();
    r.player.reveal_controls();
    EXPECT_FALSE(r.player.playback_status());
    r.sync();
    EXPECT_EQ(r.player.playback_status(), PlaybackStatus::Playing);
    ASSERT_TRUE(r.player.engine()->current_picture());
    EXPECT_EQ(r.player.engine()->current_picture()->pts_ms, 45'000u);
    EXPECT_EQ(r.player.duration_ms(), kTenMinutes);
    EXPECT_TRUE(r.player.needs_animation_frame());
  }
  {  // open, seek to 30 s, one sync, pause
    Rig r;
    r.player.open(kDemoClip);
    r.player.seek_to_ms(30'000);
    r.sync();
    r.player.pause();
    ASSERT_TRUE(r.player.engine()->current_picture());
    EXPECT_EQ(r.player.playback_status(), PlaybackStatus::Paused);
    EXPECT_EQ(r.player.position_ms(), 30'000u);
    EXPECT_TRUE(r.player.needs_animation_frame());  // one frame for the new picture
    r.player.mark_drawn();
    EXPECT_FALSE(r.player.needs_animation_frame());
  }
}

TEST(VideoPlayer, StatusWaitsForAPictureOrAnError) {
  Rig r;
  r.player.mark_drawn();
  EXPECT_FALSE(r.player.needs_animation_frame());  // nothing open
  r.player.open(kDemoClip);
  EXPECT_FALSE(r.player.playback_status());
  EXPECT_TRUE(r.player.needs_animation_frame());  // opening
  r.sync();
  EXPECT_EQ(r.player.playback_status(), PlaybackStatus::Paused);
  r.player.mark_drawn();
  EXPECT_FALSE(r.player.needs_animation_frame());  // paused, its picture drawn
  r.player.toggle_play();
  EXPECT_EQ(r.player.playback_status(), PlaybackStatus::Playing);
  EXPECT_TRUE(r.player.needs_animation_frame());

  r.player.open("file:///etc/passwd");
  EXPECT_FALSE(r.player.playback_status());
  r.sync();
  EXPECT_EQ(r.player.playback_status(), PlaybackStatus::Failed);
  EXPECT_EQ(r.player.error_message(), "only http and https addresses can be played, not file:");
  r.player.mark_drawn();
  EXPECT_FALSE(r.player.needs_animation_frame());

  VideoPlayer bare;  // no engine: nothing plays, nothing fails
  bare.open(kDemoClip);
  bare.play();
  EXPECT_FALSE(bare.is_playing());
  EXPECT_FALSE(bare.needs_animation_frame());
  EXPECT_EQ(bare.position_ms(), 0u);
}

// Playing, the player asks for the next frame after every drawn one, with nothing else
// changing in between: the pictures come from the clock, not from a redraw anybody asked for.
TEST(VideoPlayer, PlayingAsksForFramesAfterEachDrawnOne) {
  Rig r;
  r.player.open(kDemoClip);
  r.player.play();
  r.sync();
  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    r.player.mark_drawn();
    EXPECT_TRUE(r.player.needs_animation_frame());
    r.clock.advance(40ms);
    r.sync();
    r.player.mark_drawn();
    EXPECT_TRUE(r.player.needs_animation_frame());
    ASSERT_TRUE(r.player.engine()->current_picture());
    EXPECT_EQ(r.player.engine()->current_picture()->pts_ms, 40u * frame);
  }
  r.player.pause();
  r.player.mark_drawn();
  EXPECT_FALSE(r.player.needs_animation_frame());
}

// A seek while paused brings its picture at a later sync; when that sync is not part of a frame
// (a waiting window's idle tick), the player asks for one frame to show it, and no more.
TEST(VideoPlayer, AChangeBetweenFramesAsksForOneFrame) {
  Rig r;
  r.player.open(kDemoClip);
  r.sync();
  r.player.mark_drawn();
  EXPECT_FALSE(r.player.needs_animation_frame());
  r.player.seek_to_ms(5'000);
  r.player.mark_drawn();  // the frame of the key press, before the picture came
  EXPECT_FALSE(r.player.needs_animation_frame());
  r.sync();
  EXPECT_EQ(r.player.engine()->current_picture()->pts_ms, 5'000u);
  EXPECT_TRUE(r.player.needs_animation_frame());
  r.player.mark_drawn();
  EXPECT_FALSE(r.player.needs_animation_frame());
  r.sync();
  EXPECT_FALSE(r.player.needs_animation_frame());

  // A pause pumped in from the media keys between frames shows too.
  r.player.play();
  r.player.mark_drawn();
  r.player.pause();
  EXPECT_TRUE(r.player.needs_animation_frame());
  r.player.mark_drawn();
  EXPECT_FALSE(r.player.needs_animation_frame());
}

// Desktop media controls and the accessible name read the now-playing metadata: another stream
// must not go on showing (and answering seeks for) the one before it.
TEST(VideoPlayer, OpeningAnotherStreamDropsTheOldMetadata) {
  Rig r;
  r.player.open(kDemoClip);
  r.player.set_now_playing({"abc-1", "First video", "A channel", "https://img.invalid/a.jpg"});
  r.sync();
  EXPECT_EQ(r.player.accessibility()->name, "First video");
  r.player.open("https://demo.invalid/other.mp4");
  EXPECT_FALSE(r.player.now_playing());
  r.sync();
  EXPECT_EQ(r.player.accessibility()->name, "Video player");
}

TEST(VideoPlayer, SeekingClampsToTheDuration) {
  Rig r;
  r.player.open(kDemoClip);
  r.sync();
  r.player.seek_to_ms(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(r.player.position_ms(), kTenMinutes);
  r.player.seek_to_ms(1234);
  EXPECT_EQ(r.player.position_ms(), 1234u);
}

TEST(VideoPlayer, SettingsAreSilentAndOnlyMenuChoicesQueueEvents) {
  Rig r;
  r.player.open(kDemoClip);
  r.sync();
  r.player.mark_drawn();
  r.player.set_setting(resolution(9));
  ASSERT_EQ(r.player.settings().size(), 1u);
  EXPECT_EQ(r.player.settings()[0].selected, 3u);  // clamped to the last choice
  EXPECT_EQ(r.player.settings()[0].section, 1u);
  EXPECT_EQ(r.player.settings()[0].presentation, 9);
  EXPECT_TRUE(r.player.needs_redraw());
  r.player.mark_drawn();
  r.player.set_setting(resolution(3));  // the same again
  EXPECT_FALSE(r.player.needs_redraw());
  EXPECT_TRUE(r.player.take_setting_events().empty());

  // Settings button, then the "480p" row: one event, and the entry shows the choice.
  auto g = r.player.geometry();
  r.click(g.settings_button.center());
  ASSERT_TRUE(r.player.menu_open());
  g = r.player.geometry();
  const auto row = std::find_if(g.menu_rows.begin(), g.menu_rows.end(), [](const auto& x) { return x.choice == 2u; });
  ASSERT_NE(row, g.menu_rows.end());
  r.click(row->rect.center());
  EXPECT_FALSE(r.player.menu_open());
  EXPECT_EQ(r.player.take_setting_events(), (std::vector<SettingChange>{{"resolution", 2}}));
  EXPECT_TRUE(r.player.take_setting_events().empty());
  EXPECT_EQ(r.player.settings()[0].selected, 2u);
  // The program confirms the choice: still silent.
  r.player.set_setting(resolution(2));
  EXPECT_TRUE(r.player.take_setting_events().empty());
}

TEST(VideoPlayer, ClicksOnTheControls) {
  Rig r;
  r.player.open(kDemoClip);
  r.sync();
  const auto g = r.player.geometry();
  r.click({g.timeline.x0 + g.timeline.width() * 0.5, g.timeline.center().y});
  EXPECT_EQ(r.player.position_ms(), kTenMinutes / 2);
  r.click(g.play_button.center());
  EXPECT_TRUE(r.player.is_playing());
  r.click(g.video.center());  // the picture itself toggles too
  EXPECT_FALSE(r.player.is_playing());

  // A click outside the player is left to others.
  vesk_ui::Event outside{vesk_ui::ev::PointerDown{700, 10}, {}, false};
  r.player.handle_event(outside, {});
  EXPECT_FALSE(outside.handled);
}

// Without a stream to play (none open yet, or the one open failed) the player shows no play
// button, timeline or time, and its clicks, keys and accessible action play nothing; the
// settings stay. Once a stream is open, all of it is there.
TEST(VideoPlayer, WithoutAStreamNothingOffersToPlay) {
  Rig r;
  r.player.set_setting(resolution(1));
  const auto drawn = [&r] {
    vesk_ui::Scene scene;
    vesk_ui::TextRenderer text;
    r.player.draw(scene, vesk_ui::Theme::dark(), text, r.state, {});
    int play = 0, texts = 0;
    for (const auto& c : scene.commands()) {
      const auto* fill = std::get_if<vesk_ui::cmd::Fill>(&c);
      play += fill && std::holds_alternative<vesk_ui::Path>(fill->shape);  // the play triangle
      texts += std::holds_alternative<vesk_ui::cmd::Text>(c);                // the time
    }
    return std::pair{play, texts};
  };
  const auto nothing_plays = [&r] {
    const auto g = r.player.geometry();
    for (const vesk_ui::Point p : {g.play_button.center(), g.timeline.center(), g.video.center()}) r.click(p);
    vesk_ui::Event space = {vesk_ui::ev::KeyDown{vesk_ui::Key{vesk_ui::NamedKey::MediaPlayPause}, false}, {}};
    r.player.handle_event(space, {});
    EXPECT_FALSE(space.handled);
    EXPECT_FALSE(r.player.perform_action(vesk_ui::AccessAction::Click, {}, {}));
    EXPECT_TRUE(r.player.accessibility()->actions.empty());
    EXPECT_FALSE(r.player.is_playing());
    EXPECT_FALSE(r.player.menu_open());
  };

  SCOPED_TRACE("nothing open");
  EXPECT_FALSE(r.player.can_play());
  EXPECT_EQ(drawn(), std::pair(0, 0));
  nothing_plays();
  // The settings still open their menu.
  r.click(r.player.geometry().settings_button.center());
  EXPECT_TRUE(r.player.menu_open());
  r.click(r.player.geometry().settings_button.center());

  r.player.open(kDemoClip);
  r.sync();
  EXPECT_TRUE(r.player.can_play());
  EXPECT_EQ(drawn(), std::pair(1, 1));

  SCOPED_TRACE("failed");
  r.player.open("file:///etc/passwd");
  r.sync();
  ASSERT_EQ(r.player.playback_status(), PlaybackStatus::Failed);
  EXPECT_FALSE(r.player.can_play());
  EXPECT_EQ(drawn(), std::pair(0, 0));
  nothing_plays();
}

TEST(VideoPlayer, MarksKeptAsGivenAndClampedWhenDrawn) {
  Rig r;
  r.player.open(kDemoClip);
  r.sync();
  r.player.set_sponsor_marks({{0.5f, 1.5f, 0, 212 / 255.0f, 0, 1}, {10.0f, 20.0f, 1, 1, 0, 1}});
  EXPECT_FLOAT_EQ(r.player.sponsor_marks()[0].end, 1.5f);
  EXPECT_FLOAT_EQ(r.player.sponsor_marks()[1].start, 10.0f);

  vesk_ui::Scene scene;
  vesk_ui::TextRenderer text;
  r.player.draw(scene, vesk_ui::Theme::dark(), text, r.state, {});
  const auto track = r.player.geometry().timeline;
  int marks = 0;
  for (const auto& c : scene.commands()) {
    const auto* fill = std::get_if<vesk_ui::cmd::Fill>(&c);
    if (!fill) continue;
    const auto* colour = std::get_if<vesk::Color>(&fill->brush);
    const auto* rect = std::get_if<vesk_ui::Rect>(&fill->shape);
    if (!colour || !rect || *colour != vesk::Color::rgba(0, 212 / 255.0f, 0, 1)) continue;
    ++marks;
    EXPECT_DOUBLE_EQ(rect->x0, track.x0 + track.width() * 0.5);
    EXPECT_DOUBLE_EQ(rect->x1, track.x1);
  }
  EXPECT_EQ(marks, 1);  // the mark from 10 to 20 lies wholly past the end: nothing drawn
}

// Tab stops on the player; a ring in the theme's emphasis colour shows it, only while the
// keyboard put the focus there.
TEST(VideoPlayer, KeyboardFocusShowsARing) {
  Rig r;
  r.player.open(kDemoClip);
  r.sync();
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  auto rings = [&](bool focused, bool focus_visible) {
    r.player.set_focus(focused);
    vesk_ui::Scene scene;
    vesk_ui::TextRenderer text;
    vesk_ui::DrawCtx ctx;
    ctx.focus_visible = focus_visible;
    r.player.draw(scene, theme, text, r.state, ctx);
    int n = 0;
    for (const auto& c : scene.commands()) {
      const auto* stroke = std::get_if<vesk_ui::cmd::StrokeShape>(&c);
      const auto* colour = stroke ? std::get_if<vesk::Color>(&stroke->brush) : nullptr;
      if (colour && *colour == theme.emphasis_color) ++n;
    }
    return n;
  };
  EXPECT_EQ(rings(true, true), 1);
  EXPECT_EQ(rings(true, false), 0);  // a click focused it
  EXPECT_EQ(rings(false, true), 0);
}

TEST(VideoPlayer, RedrawFlags) {
  Rig r;
  r.player.mark_drawn();
  EXPECT_FALSE(r.player.host_choice());
  r.player.set_host_choice(true);
  EXPECT_TRUE(r.player.needs_redraw());
  r.player.mark_drawn();
  r.player.set_host_choice(true);
  EXPECT_FALSE(r.player.needs_redraw());
  EXPECT_EQ(r.player.host_choice(), true);

  // A new picture is a redraw; a paused player with nothing new is not.
  r.player.open(kDemoClip);
  r.sync();
  r.player.mark_drawn();
  r.sync();
  EXPECT_FALSE(r.player.needs_redraw());
  r.player.play();
  r.clock.advance(100ms);
  r.player.mark_drawn();
  r.sync();
  EXPECT_TRUE(r.player.needs_redraw());
  EXPECT_GT(r.player.host_counter(), 1u);
}

TEST(VideoPlayer, StillOfThePlayerWithControlsAndMenu) {
  Rig r;
  r.player.open(kDemoClip);
  r.player.seek_to_ms(45'000);
  r.player.set_setting(resolution(1));
  r.player.set_sponsor_marks({{0.1f, 0.2f, 0, 212 / 255.0f, 0, 1}, {0.6f, 0.65f, 1, 1, 0, 1}});
  r.player.reveal_controls();
  r.sync();
  r.click(r.player.geometry().settings_button.center());
  vesk_ui::Scene scene;
  vesk_ui::TextRenderer text;
  r.player.draw(scene, vesk_ui::Theme::dark(), text, r.state, {});
  EXPECT_EQ(scene.open_layers(), 0u);
  const auto img = vesk_ui::OffscreenRenderer(640, 360).render_resilient(scene);
  // The picture fills the player; the shade darkens the bottom.
  EXPECT_EQ(img.at(320, 10)[3], 255);
  if (const char* dir = std::getenv("ORBA_STILLS_DIR")) {
    auto png = vesk_ui::encode_png(img.width, img.height, img.pixels);
    ASSERT_TRUE(png);
    std::ofstream(std::filesystem::path(dir) / "player.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
}

}  // namespace
}  // namespace vesk::media
