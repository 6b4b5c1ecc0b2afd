#pragma once
// The one loop that drives a player offscreen: sync it every 15 ms until a condition on it
// holds or a time limit passes. The caller looks at the player afterwards.

#include <chrono>
#include <functional>

#include "vesk/ui/context.h"

namespace vesk {
class Clock;
class Sleeper;
}  // namespace vesk
namespace vesk::media {
class VideoPlayer;
}  // namespace vesk::media

namespace orba {

inline constexpr std::chrono::milliseconds kWaitStep{15};
inline constexpr std::uint64_t kThirtySecondsMs = 30'000;

using PlayerCondition = std::function<bool(const vesk::media::VideoPlayer&)>;

// The player's playback status is set (a picture or an error arrived).
bool has_playback_status(const vesk::media::VideoPlayer& player);
// The player has an engine whose position is at least 30,000 ms.
bool watched_thirty_seconds(const vesk::media::VideoPlayer& player);

// Deadline = now + limit (monotonic clock); then: deadline reached → return; sync the player
// with `ctx` (its time and frame number advanced); condition holds → return; sleep 15 ms.
void wait_until(vesk::media::VideoPlayer& player, vesk_ui::SyncCtx& ctx, const PlayerCondition& condition,
                std::chrono::seconds limit, const vesk::Clock& clock, const vesk::Sleeper& sleeper);

}  // namespace orba
