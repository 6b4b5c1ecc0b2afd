/*
 * Applies the launch presets and builds the watch-page states used by other modes.
 * apply_launch_preset checks the flags in a fixed priority and applies only the first that
 * matches. The other helpers reset the model, set a route or set up the playback player. After
 * opening and seeking, a player gets one sync against a throwaway document before the application
 * is returned. Each player is borrowed mutably only inside a block, and the playback setters are
 * called after that block ends.
 */
#include "src/modes/presets.h"

#include "lib/automerge/document.h"
#include "src/modes/route_arg.h"
#include "src/modes/wait.h"
#include "src/sync/handle.h"
#include "vesk/net/runtime.h"
#include "vesk/ui/instant.h"

namespace orba {
namespace {

// One widget sync of the player with a context over a new, empty shared document.
void sync_once(vesk::media::VideoPlayer& player) {
  automerge::AutoCommit document;
  vesk_ui::SyncCtx ctx{vesk_ui::to_instant(vesk::system_clock().now()), 0, &document, nullptr};
  vesk_ui::State state;
  player.sync(state, ctx);
}

OrbaApp with_empty_model(OrbaApp app) {
  // The whole model is replaced by the initial one, and the route goes to Home. Both the empty and
  // loading presets start from here.
  app.model_mut() = initial_model();
  return with_route(std::move(app), Route::Home{});
}

}  // namespace

OrbaApp apply_launch_preset(OrbaApp app, const vesk_ui::launch::LaunchArgs& args) {
  // The priority is empty, loading, device sync, palette, play demo, narrow, then route. For
  // example, "--narrow --route x" only forces the sidebar open, and the route is ignored.
  if (args.has("--empty")) return apply_empty_preset(std::move(app));
  if (args.has("--loading")) return apply_loading_preset(std::move(app));
  if (args.has("--device-sync")) return apply_device_sync_preset(std::move(app));
  if (args.has("--palette")) {
    return apply_palette_preset(std::move(app),
                                args.value("--palette-query").value_or(std::string(kDefaultPaletteQuery)));
  }
  if (args.has("--play-demo")) return apply_play_demo_preset(std::move(app));
  if (args.has("--narrow")) {
    // Only the sidebar is set here; the narrow width itself comes from initial_window_size.
    app.window_form_mut().set_sidebar_forced_open(true);
    return app;
  }
  // "--route" is used only when no flag preset matched.
  if (auto route = args.value("--route")) return with_route(std::move(app), parse_route_value(*route));
  return app;
}

OrbaApp apply_empty_preset(OrbaApp app) {
  app = with_empty_model(std::move(app));
  // The empty model is labelled as having no network, unlike the loading preset, which marks the
  // home feed as loading.
  app.model_mut().status.label = kNetworkUnavailableLabel;
  return app;
}

OrbaApp apply_loading_preset(OrbaApp app) {
  app = with_empty_model(std::move(app));
  app.model_mut().home_loading = true;
  return app;
}

OrbaApp apply_device_sync_preset(OrbaApp app) {
  app = with_route(std::move(app), Route::Settings{});
  app.set_device_sync(demo_device_sync_state());
  // The application's current width decides which offset is used, so the width must be set before
  // this preset runs.
  const float y = app.bounds().width() < kDevicesNarrowBelow ? kDevicesOffsetNarrow : kDevicesOffsetWide;
  *app.scroll_offset(kSettingsScreen) = vesk_ui::ScrollOffset{0, y};
  return app;
}

OrbaApp apply_palette_preset(OrbaApp app, std::string query) {
  AppModel& model = app.model_mut();
  model.palette_open = true;
  model.palette_query = query;
  // The query is written to the model and also published to the palette's text.
  app.palette_text()->publish(std::move(query));
  return app;
}

OrbaApp apply_play_demo_preset(OrbaApp app) {
  // With no videos in the model, the fallback demo id is used so the Watch route still has a
  // target.
  const std::string id = app.model().videos.empty() ? std::string(kFallbackDemoVideoId) : app.model().videos.front().id;
  app = with_route(std::move(app), Route::Watch{id});
  {
    auto player = app.playback().player()->borrow_mut();
    // The existing player gets a synthesized engine. with_paused_demo_player instead replaces the
    // player.
    player->set_engine(vesk::media::MediaEngine::new_synthesized());
    player->open(kDemoClipAddress);
    player->seek_to_ms(kPlayDemoSeekMs);
    player->play();
    player->reveal_controls();
    // Opening, seeking to kPlayDemoSeekMs and playing all happen before the one sync.
    sync_once(*player);
  }
  app.playback_mut().set_loaded_stream(id);
  app.playback_mut().set_demo_clip(DemoClip{id, std::string(kDemoClipAddress)});
  return app;
}

OrbaApp with_paused_demo_player(OrbaApp app, std::string video_id) {
  app = with_route(std::move(app), Route::Watch{video_id});
  // A new player with a synthesized engine replaces whatever player the playback held.
  app.playback_mut().set_player(vesk::media::PlayerCell::make(
      vesk::media::VideoPlayer().with_engine(vesk::media::MediaEngine::new_synthesized())));
  {
    auto player = app.playback().player()->borrow_mut();
    player->open(kDemoClipAddress);
    player->seek_to_ms(kPausedDemoSeekMs);
    sync_once(*player);
    // The pause comes after the sync, so the sync sees the opened player at kPausedDemoSeekMs.
    player->pause();
  }
  app.playback_mut().set_loaded_stream(std::move(video_id));
  return app;
}

OrbaApp with_streamed_watch_player(OrbaApp app, std::string video_id, std::string stream, const vesk::Clock& clock,
                                   const vesk::Sleeper& sleeper, std::chrono::seconds status_limit,
                                   std::chrono::seconds seek_limit) {
  app = with_route(std::move(app), Route::Watch{video_id});
  {
    auto player = app.playback().player()->borrow_mut();
    player->open(stream);
    player->play();
    player->reveal_controls();
    automerge::AutoCommit document;
    vesk_ui::SyncCtx ctx{vesk_ui::to_instant(clock.now()), 0, &document, nullptr};
    // This waits for a playback status, for at most status_limit, on the given clock and sleeper.
    wait_until(*player, ctx, has_playback_status, status_limit, clock, sleeper);
    // An unknown duration counts as 0, so the seek and its second wait are skipped. They also
    // happen only when the stream is longer than kStreamedSeekAfterMs.
    if (player->duration_ms().value_or(0) > kStreamedSeekAfterMs) {
      player->seek_to_ms(kStreamedSeekMs);
      wait_until(*player, ctx, watched_thirty_seconds, seek_limit, clock, sleeper);
    }
  }
  // The stream is recorded as loaded whether or not either wait succeeded.
  app.playback_mut().set_loaded_stream(std::move(video_id));
  return app;
}

}  // namespace orba
