#pragma once
// The two data operations on a connected, authorized session: pulling a device's state
// (subscriptions and watch history) and pushing this device's subscriptions.

#include <chrono>
#include <cstdint>
#include <expected>
#include <vector>

#include "src/sync/error.h"
#include "src/sync/framing.h"
#include "src/sync/records.h"
#include "src/sync/snapshot.h"
#include "vesk/core/clock.h"

namespace orba {

// How long a pull may wait, on the clock it is given.
struct PullTimes {
  // The whole collection, from the request on.
  std::chrono::milliseconds deadline{20'000};
  // Once subscriptions have arrived, reading stops after a message that leaves no more than
  // this before the deadline.
  std::chrono::milliseconds settle_margin{500};
  // After the device's last package before its history (206), how long to wait for more: a
  // device with no history sends none and keeps the connection open.
  std::chrono::milliseconds after_last_package{1'000};
};

// Asks for the device's full state (150) and collects its answers: the last 202 gives the
// subscriptions and removals (one that does not parse changes nothing), the last 203 the
// history (one that does not parse empties it). The pull ends once the device has answered:
// at its 203 (its subscriptions come first), or `after_last_package` after its 206 with
// nothing further; at the latest at the deadline. Pings are answered meanwhile; packages
// nothing reads are discarded unread. A failed request is an error, and so is a 202 or 203
// beyond its 8 MiB bound (named); after the request, a failed receive just ends the
// collection with what arrived.
std::expected<SyncSnapshot, SyncError> pull_state(SyncSession& session, const PullTimes& times,
                                                  const vesk::Clock& clock = vesk::system_clock());

// What a device's history items are to this side: the video site's videos with the device's
// watch times, in order, and how many items are of other platforms (left out). The id comes
// from the item's id value when its plugin is the site's, else from its watch address.
struct WatchedVideos {
  std::vector<WatchedVideo> videos;
  std::size_t other_platforms = 0;
};
WatchedVideos watched_videos_of(std::vector<HistoryItem> items);

// Sends the snapshot's subscriptions and their removals as one 202, then closes in order
// (close_session_in_order, lingering on `clock`): the push counts only when nothing reset it.
std::expected<void, SyncError> push_state(SyncSession& session, const SyncSnapshot& snapshot,
                                          std::chrono::milliseconds linger,
                                          const vesk::Clock& clock = vesk::system_clock());

// Closes a session whose last bytes must arrive. A plain close with unread input makes the
// kernel answer with a reset, which can make the peer discard what we sent. So: shut down
// our sending side, discard the peer's input until it closes or `linger` passes (on `clock`),
// then close. `linger` is a deadline whatever the peer sends. A reset or another I/O failure
// meanwhile is an "io: " error.
std::expected<void, SyncError> close_session_in_order(SyncSession& session, std::chrono::milliseconds linger,
                                                      const vesk::Clock& clock = vesk::system_clock());

}  // namespace orba
