/*
 * Drives a player offscreen until a condition holds or a deadline passes, and provides two
 * ready-made conditions for it.
 */
#include "src/modes/wait.h"

#include "vesk/core/clock.h"
#include "vesk/media/video_player.h"
#include "vesk/net/runtime.h"
#include "vesk/ui/instant.h"

namespace orba {

bool has_playback_status(const vesk::media::VideoPlayer& player) { return player.playback_status().has_value(); }

bool watched_thirty_seconds(const vesk::media::VideoPlayer& player) {
  const auto* engine = player.engine();
  // A player without an engine counts as not yet at 30 seconds.
  return engine != nullptr && engine->position_ms() >= kThirtySecondsMs;
}

void wait_until(vesk::media::VideoPlayer& player, vesk_ui::SyncCtx& ctx, const PlayerCondition& condition,
                std::chrono::seconds limit, const vesk::Clock& clock, const vesk::Sleeper& sleeper) {
  // The deadline is checked before each sync, so a zero limit returns without syncing the player
  // once.
  const auto deadline = clock.now() + limit;
  vesk_ui::State state;
  for (;;) {
    const auto now = clock.now();
    if (now >= deadline) return;
    ctx.now = vesk_ui::to_instant(now);
    ++ctx.frame;
    state.next_frame();
    player.sync(state, ctx);
    if (condition(player)) return;
    sleeper.sleep_for(kWaitStep, {});
  }
}

}  // namespace orba
