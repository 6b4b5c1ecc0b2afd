#pragma once
// Interface presets and demo states: fixed states the launch factory can put the fresh, offline
// application in ("--empty", "--loading", "--device-sync", "--palette", "--play-demo",
// "--narrow", "--route"), and the demo players of the scroll bench and the live stills. None of
// them starts a request, a thread or device sync; a borrow of the player cell or a scroll
// offset ends before the function returns.

#include <chrono>
#include <string>
#include <string_view>

#include "src/app/app.h"
#include "src/model/route_table.h"
#include "vesk/ui/launch.h"

namespace vesk {
class Sleeper;
}

namespace orba {

// A clip address on a reserved host: the synthesized engine never fetches it, it only gives the
// player a source to open.
inline constexpr std::string_view kDemoClipAddress = "https://clips.test/clip.mp4";
// The demo video of "--play-demo" when the model has none.
inline constexpr std::string_view kFallbackDemoVideoId = "vid_donut";
inline constexpr std::string_view kNetworkUnavailableLabel = "offline — network unavailable";
inline constexpr std::string_view kDefaultPaletteQuery = "rust";
// The settings screen's scroll key.
inline constexpr std::string_view kSettingsScreen = route_row<Route::Settings>().key;
// Where "--device-sync" scrolls the settings screen to show the devices: narrow, wide.
inline constexpr float kDevicesOffsetNarrow = 1330;
inline constexpr float kDevicesOffsetWide = 930;
inline constexpr double kDevicesNarrowBelow = 760;
inline constexpr std::uint64_t kPlayDemoSeekMs = 45'000;
inline constexpr std::uint64_t kPausedDemoSeekMs = 30'000;
inline constexpr std::uint64_t kStreamedSeekMs = 32'000;
inline constexpr std::uint64_t kStreamedSeekAfterMs = 40'000;

// The first preset the launch arguments name, in the order "--empty", "--loading",
// "--device-sync", "--palette", "--play-demo", "--narrow", "--route"; at most one is applied.
OrbaApp apply_launch_preset(OrbaApp app, const vesk_ui::launch::LaunchArgs& args);

// The empty model, labelled "offline — network unavailable", at Home.
OrbaApp apply_empty_preset(OrbaApp app);
// The empty model loading its home feed, at Home.
OrbaApp apply_loading_preset(OrbaApp app);
// Settings with two demo devices, scrolled to them.
OrbaApp apply_device_sync_preset(OrbaApp app);
// The command palette open with `query`.
OrbaApp apply_palette_preset(OrbaApp app, std::string query);
// The first video (else "vid_donut") playing the demo clip at 0:45 on the synthesized engine.
OrbaApp apply_play_demo_preset(OrbaApp app);

// Watch `video_id` with a new player on the synthesized engine, paused at 0:30 with a picture.
OrbaApp with_paused_demo_player(OrbaApp app, std::string video_id);
// Watch `video_id` playing `stream` on the application's own engine: waits up to 25 s for a
// status, then, for a stream longer than 40 s, seeks to 0:32 and waits up to 15 s to be 30 s in.
OrbaApp with_streamed_watch_player(OrbaApp app, std::string video_id, std::string stream, const vesk::Clock& clock,
                                   const vesk::Sleeper& sleeper, std::chrono::seconds status_limit = std::chrono::seconds(25),
                                   std::chrono::seconds seek_limit = std::chrono::seconds(15));

}  // namespace orba
