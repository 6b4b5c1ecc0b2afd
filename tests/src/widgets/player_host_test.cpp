// PlayerHost over the shared player cell, on the synthesized engine: hosts come and go with the
// screen tree while the player keeps playing, every call borrows the cell only for itself, and
// a nested borrow stops the program naming the host.

#include <gtest/gtest.h>

#include "src/widgets/mod.h"
#include "src/widgets/player_host.h"
#include "tests/src/widgets/support.h"
#include "vesk/core/clock.h"
#include "vesk/media/player_cell.h"

namespace orba {
namespace {

using vesk::media::MediaEngine;
using vesk::media::PlayerCell;
using vesk::media::PlaybackStatus;
using vesk::media::VideoPlayer;
using vesk_ui::Rect;

constexpr std::string_view kClip = "http://127.0.0.1:9/clip.mp4";

// Rig holds one manual clock that drives a synthesized engine inside a shared player cell. The
// cell outlives every PlayerHost built over it, so screens can be dropped and rebuilt while
// playback goes on.
struct Rig {
  vesk::ManualClock clock;
  vesk::media::SharedPlayer player = PlayerCell::make(VideoPlayer().with_engine(MediaEngine::new_synthesized(clock)));
  vesk_ui::State state;
  vesk_ui::TextRenderer text;
  layout::Tree tree;

  void sync(vesk_ui::Widget& w) {
    const auto ns = clock.now().time_since_epoch().count();
    // The clock's nanoseconds since the epoch are split into seconds and the remaining
    // nanoseconds; for example, 2 500 000 000 ns becomes {2, 500000000}.
    vesk_ui::SyncCtx ctx{{ns / 1'000'000'000, static_cast<std::uint32_t>(ns % 1'000'000'000)}, 0, nullptr, nullptr};
    w.sync(state, ctx);
  }
  // The watch screen's shape: a column with a heading and the host.
  Flex screen(float height) {
    return Flex::column()
        .width(SizeSpec::fill())
        .with_child(fixed_size_row(100, 40))
        .with_child(PlayerHost(player, height));
  }
  // The host is child 1 because child 0 is the 40-pixel heading row. The cast holds only for
  // screens built by screen().
  PlayerHost& host(Flex& screen) { return static_cast<PlayerHost&>(screen.child(1)); }
  // free() is true only when no exclusive borrow and no shared borrow is outstanding. It checks
  // that every host call gave its borrow back.
  bool free() const { return !player->is_borrowed_mut() && player->shared_borrows() == 0; }
};

TEST(PlayerHost, HostsRebuiltAroundOnePlayerKeepItsPlayback) {
  Rig r;
  {
    // The exclusive borrow lives only inside this block; a host call made while it is held would
    // abort.
    auto p = r.player->borrow_mut();
    p->open(kClip);
    p->seek_to_ms(30'000);
    p->play();
  }
  Flex first = r.screen(360);
  EXPECT_TRUE(r.host(first).bounds().is_zero());  // not laid out yet
  orba_test::lay_out(first, r.tree, 640, 800, r.text);
  // At 640 wide, the host sits below the 40-pixel heading and is 360 tall, so it spans y 40 to
  // 400. Layout passes the same rect on to the player.
  EXPECT_EQ(r.host(first).bounds(), (Rect{0, 40, 640, 400}));
  EXPECT_EQ(r.player->borrow()->bounds(), (Rect{0, 40, 640, 400}));
  r.sync(first);
  r.clock.advance(std::chrono::seconds(2));
  r.sync(first);
  // After two seconds on the manual clock, playback started at 30 000 ms has reached 32 000 ms.
  EXPECT_EQ(r.player->borrow()->position_ms(), 32'000u);
  EXPECT_TRUE(r.free());

  // Two rebuilds in a row: each drops the old tree and its host.
  for (int rebuild = 0; rebuild < 2; ++rebuild) {
    Flex next = r.screen(300);
    EXPECT_TRUE(r.host(next).bounds().is_zero());
    orba_test::lay_out(next, r.tree, 800, 800, r.text);
    // Assigning next to first drops the previous tree and its host, but the player cell is
    // untouched.
    first = std::move(next);
  }
  // Rebuilt at 800 wide with height 300, the host spans {0, 40, 800, 340}. The position goes on
  // from 32 000 to 33 000 ms, so the rebuilds neither reset nor paused the player.
  EXPECT_EQ(r.host(first).bounds(), (Rect{0, 40, 800, 340}));
  r.clock.advance(std::chrono::seconds(1));
  r.sync(first);
  EXPECT_EQ(r.player->borrow()->position_ms(), 33'000u);
  EXPECT_EQ(r.player->borrow()->playback_status(), PlaybackStatus::Playing);
  EXPECT_TRUE(first.needs_animation_frame());

  vesk_ui::Scene scene;
  first.draw(scene, vesk_ui::Theme::dark(), r.text, r.state, {});
  EXPECT_FALSE(scene.commands().empty());
  EXPECT_TRUE(r.free());
}

// The host presents itself as its own PlayerHostView through both the const and the mutable
// accessor. Focus is forwarded to the player, and accessibility is read from the player.
TEST(PlayerHost, ForwardsTheViewFocusAndRedraw) {
  Rig r;
  PlayerHost host(r.player, 200);
  EXPECT_EQ(host.widget_id(), "watch_video_surface");
  EXPECT_EQ(host.type_name(), "PlayerHost");
  EXPECT_TRUE(host.is_focusable());
  EXPECT_FALSE(host.is_layout_dirty());

  vesk_ui::PlayerHostView* view = static_cast<vesk_ui::Widget&>(host).player_host_view_mut();
  ASSERT_EQ(view, static_cast<vesk_ui::PlayerHostView*>(&host));
  EXPECT_EQ(static_cast<const vesk_ui::Widget&>(host).player_host_view(), view);
  EXPECT_EQ(view->player_counter(), (vesk_ui::PlayerCounter{1, false}));
  EXPECT_FALSE(view->player_choice());

  // mark_drawn clears the redraw flag, so the following checks see only what set_player_choice
  // changed after it.
  host.mark_drawn();
  EXPECT_FALSE(host.needs_redraw());
  view->set_player_choice(true);
  EXPECT_EQ(view->player_choice(), true);
  EXPECT_TRUE(host.needs_redraw());
  host.mark_drawn();
  view->set_player_choice(true);  // the same value: no second redraw
  EXPECT_FALSE(host.needs_redraw());
  view->set_player_choice(false);
  EXPECT_TRUE(host.needs_redraw());

  host.set_focus(true);
  EXPECT_TRUE(host.is_focused());
  EXPECT_TRUE(r.player->borrow()->is_focused());
  EXPECT_EQ(host.accessibility(), r.player->borrow()->accessibility());
  EXPECT_TRUE(r.free());
}

TEST(PlayerHost, SharedBorrowsStackAndEndWithTheirCall) {
  Rig r;
  // The host's read-only calls take shared borrows on top of the two held here and return them, so
  // the count is back to 2.
  PlayerHost host(r.player, 200);
  {
    auto a = r.player->borrow();
    auto b = r.player->borrow();
    EXPECT_EQ(r.player->shared_borrows(), 2u);
    EXPECT_FALSE(host.needs_redraw() && host.is_focused());  // shared inside shared is fine
    EXPECT_EQ(r.player->shared_borrows(), 2u);
  }
  EXPECT_TRUE(r.free());
}

using PlayerHostDeathTest = ::testing::Test;

TEST_F(PlayerHostDeathTest, ANestedExclusiveBorrowStopsNamingTheHost) {
  // The threadsafe style re-executes the test binary for each death statement, so every case
  // starts from a fresh Rig.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The held exclusive borrow collides with the exclusive borrow taken by draw. The message names
  // both sites: the host's call and the test's borrow_mut.
  EXPECT_DEATH(
      {
        Rig r;
        PlayerHost host(r.player, 200);
        auto held = r.player->borrow_mut();
        vesk_ui::Scene scene;
        host.draw(scene, vesk_ui::Theme::dark(), r.text, r.state, {});
      },
      "player cell: an exclusive borrow at .*player_host\\.cpp:[0-9]+ .*exclusively borrowed at "
      ".*player_host_test\\.cpp");
  // A shared borrow taken by needs_redraw also collides with a held exclusive borrow.
  EXPECT_DEATH(
      {
        Rig r;
        PlayerHost host(r.player, 200);
        auto held = r.player->borrow_mut();
        (void)host.needs_redraw();
      },
      "a shared borrow at .*player_host\\.cpp:[0-9]+");
  // An exclusive borrow taken by mark_drawn is refused while one shared borrow is out, and the
  // message reports that count.
  EXPECT_DEATH(
      {
        Rig r;
        PlayerHost host(r.player, 200);
        auto reading = r.player->borrow();
        host.mark_drawn();
      },
      "an exclusive borrow at .*player_host\\.cpp:[0-9]+.*1 shared borrows are out");
}

}  // namespace
}  // namespace orba
