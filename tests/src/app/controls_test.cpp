// Control invocations through the frame loop's own step: the loop takes what the root queued,
// resolves it in the published tree and hands operations back to the root.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/app/texts.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/log_capture.h"

namespace orba_test {
namespace {

using orba::AppAction;
using orba::Route;

// Drives an offline application through the frame loop that Rooted wraps around it, and checks how
// queued actions become control invocations that the loop takes and resolves. watching() puts the
// application on the Watch route with a paused clip, so play-pause and share controls exist. The
// tests then check four things: toggling through the loop, the cap on the invocation backlog, that
// watch controls vanish off the Watch route, and the order in which the root hands out
// invocations. Two pairing tests check what the loop invokes and what the device-sync link
// receives.
constexpr std::string_view kClip = "https://clips.test/clip.mp4";

// The offline application on the Watch route of v1 with a paused clip in its player.
orba::OrbaApp watching(World& world) {
  orba::OrbaApp app = orba::with_route(world.offline_with(small_model()), Route::Watch{"v1"});
  auto player = app.playback().player()->borrow_mut();
  // The clip is opened and then paused, so every test starts with is_playing() false and the first
  // toggle plays.
  player->open(kClip);
  player->pause();
  return app;
}

TEST(RootControls, PlayOrPauseTogglesThePlayerThroughTheLoop) {
  World world;
  Rooted r(world, watching(world));
  ASSERT_TRUE(r.app->controls().play_pause_control());
  ASSERT_FALSE(r.app->playback().player()->borrow()->is_playing());

  // The run leaves pending() at 0, which shows the loop took the invocation; model().playing is
  // checked to follow the player itself.
  r.run(AppAction::TogglePlayback{});
  EXPECT_TRUE(r.app->playback().player()->borrow()->is_playing());
  EXPECT_TRUE(r.app->model().playing);
  EXPECT_EQ(r.app->controls().play_pause_control()->pending(), 0u);

  r.run(AppAction::TogglePlayback{});
  EXPECT_FALSE(r.app->playback().player()->borrow()->is_playing());
  EXPECT_FALSE(r.app->model().playing);
}

TEST(RootControls, SeventyPressesKeepTheNewestSixtyFour) {
  World world;
  Rooted r(world, watching(world));
  LogCapture log("vesk::actions");
  // Seventy intents are queued against a backlog that keeps 64, so the six oldest are evicted with
  // one warning each: 70 - 64 = 6.
  for (int i = 0; i < 70; ++i) orba::push_app_action(r.app->actions(), AppAction::TogglePlayback{});
  r.handle(vesk_ui::Event{vesk_ui::ev::FocusLost{}, {}});  // runs the 70 without the loop taking any
  EXPECT_EQ(r.app->controls().play_pause_control()->pending(), 64u);
  EXPECT_EQ(log.count(spdlog::level::warn, "control invocation backlog full; evicting oldest intent"), 6u);

  // One frame takes all 64: an even number of toggles leaves the player paused.
  r.loop.run_frame();
  // 64 toggles starting from paused pair up and cancel, so the player ends paused again.
  EXPECT_EQ(r.loop.stats().invocations, 64u);
  EXPECT_EQ(r.app->controls().play_pause_control()->pending(), 0u);
  EXPECT_FALSE(r.app->playback().player()->borrow()->is_playing());
}

TEST(RootControls, TheWatchControlsLiveOnlyOnTheWatchRoute) {
  World world;
  Rooted r(world, watching(world));
  const auto bindings = r.app->control_action_bindings();
  ASSERT_GE(bindings.size(), 2u);
  EXPECT_EQ(bindings[0].name, "orba.watch.play-pause");
  EXPECT_EQ(bindings[1].name, "orba.watch.share");
  // Whatever follows the two watch bindings belongs to the current screen; that count is checked
  // to be non-zero.
  const std::size_t screens = bindings.size() - 2;

  r.run(AppAction::Navigate{Route::Home{}});
  EXPECT_FALSE(r.app->controls().play_pause_control());
  EXPECT_FALSE(r.app->controls().share_control());
  const auto after = r.app->control_action_bindings();
  for (const auto& b : after) EXPECT_FALSE(b.name.starts_with("orba.watch."));
  // Off the Watch route, the root's bindings are exactly the screen's own.
  EXPECT_EQ(after.size(), r.app->screen()->control_action_bindings().size());
  EXPECT_GT(screens, 0u);
}

TEST(RootControls, TheRootsOwnQueueIsTakenFirst) {
  World world;
  // There is no loop here, so the watch controls are bound by hand and invocations are pulled with
  // take_control_invocation().
  orba::OrbaApp app = watching(world);
  app.set_device_sync(orba::demo_device_sync_state());
  app.controls_mut().bind_watch_controls(app.model(), app.playback().can_play());
  ASSERT_TRUE(app.controls().play_pause_control() && app.controls().share_control());
  orba::push_app_action(app.actions(), AppAction::Share{"v1"});
  orba::push_app_action(app.actions(), AppAction::TogglePlayback{});
  orba::push_app_action(app.actions(), AppAction::SyncDevices{});
  vesk_ui::Event e{vesk_ui::ev::FocusLost{}, {}};
  app.handle_event(e, vesk_ui::EventCtx{});

  std::vector<std::string> order;
  while (auto inv = app.take_control_invocation()) order.push_back(inv->resource + " " + inv->action);
  EXPECT_EQ(order, (std::vector<std::string>{"orba.device-sync sync", "orba.current:v1 play-pause",
                                             "orba.current:v1 share"}));
}

TEST(RootControls, PairingWithTheDemoHandleIsRefusedByTheMissingWorker) {
  World world;
  orba::OrbaApp app = world.offline_with(small_model());
  app.set_device_sync(orba::demo_device_sync_state());
  Rooted r(world, std::move(app));
  // The surrounding spaces show that the invite is trimmed before use.
  r.app->device_sync().pairing_invite->assign("  grayjay://pair/SECRET  ");
  LogCapture log("vesk::actions");

  r.run(AppAction::PairDevice{});
  EXPECT_EQ(r.app->model().notices, std::vector<std::string>{std::string(orba::kPairingBusyNotice)});
  EXPECT_EQ(r.app->device_sync().pairing_invite->read(), "");  // taken and wiped
  // Exactly one invocation reaches the loop, and no warning is logged even though the pairing is
  // refused.
  EXPECT_EQ(r.loop.stats().invocations, 1u);
  EXPECT_TRUE(log.at(spdlog::level::warn).empty());

  // With nothing pasted, the action says so and nothing is invoked.
  r.run(AppAction::PairDevice{});
  EXPECT_EQ(r.app->model().notices.front(), orba::kPairInviteMissingNotice);
  // With the field already wiped, the second press invokes nothing, so the count stays at 1.
  EXPECT_EQ(r.loop.stats().invocations, 1u);
}

TEST(RootControls, PairingReachesALinkedWorkerWithTheTrimmedInvite) {
  World world;
  SyncLink link;
  orba::OrbaApp app = world.offline_with(small_model());
  app.set_device_sync(linked_sync_handle(link));
  Rooted r(world, std::move(app));
  r.app->device_sync().pairing_invite->assign(" grayjay://pair/abc\n");
  r.run(AppAction::PairDevice{});
  EXPECT_TRUE(r.app->model().notices.empty());
  // After the first frame's snapshot, the pairing.
  std::vector<std::string> invites;
  // The link's queue is drained and only Pair commands are kept; the expected invite has lost its
  // leading space and trailing newline.
  while (auto command = link.commands->try_recv()) {
    if (const auto* pair = std::get_if<orba::SyncCommand::Pair>(&command->value)) {
      invites.emplace_back(pair->invite.view());
    }
  }
  EXPECT_EQ(invites, std::vector<std::string>{"grayjay://pair/abc"});
}

}  // namespace
}  // namespace orba_test
