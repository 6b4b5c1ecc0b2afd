#pragma once
// The two data operations on a connected, authorized session: pulling a device's state
// (subscriptions and watch history) and pushing this device's subscriptions.

#include <chrono>
#include <cstdint>
#include <expected>

#include "src/sync/error.h"
#include "src/sync/framing.h"
#include "src/sync/snapshot.h"
#include "vesk/core/clock.h"

namespace orba {

// Asks for the device's full state (150) and collects its answers until `exchange_deadline`
// after the request went out, tested between frames (so a peer that keeps pinging cannot
// hold the pass): the last 202 gives the subscriptions (one that does not parse changes
// nothing), the last 203 the history (one that does not parse empties it). Once
// subscriptions have arrived, reading stops after a message that leaves no more than
// `settle_margin`. A failed request is an error; after it, a failed receive just ends the
// collection with what arrived.
std::expected<SyncSnapshot, SyncError> pull_state(SyncSession& session, std::chrono::milliseconds exchange_deadline,
                                                  std::chrono::milliseconds settle_margin);

// Sends the snapshot's subscriptions as one 202, every entry created at `creation_time`,
// then closes in order (close_session_in_order, lingering on `clock`): the push counts only
// when nothing reset it.
std::expected<void, SyncError> push_state(SyncSession& session, const SyncSnapshot& snapshot,
                                          std::int64_t creation_time, std::chrono::milliseconds linger,
                                          const vesk::Clock& clock = vesk::system_clock());

// Closes a session whose last bytes must arrive. A plain close with unread input makes the
// kernel answer with a reset, which can make the peer discard what we sent. So: shut down
// our sending side, discard the peer's input until it closes or `linger` passes (on `clock`),
// then close. `linger` is a deadline whatever the peer sends. A reset or another I/O failure
// meanwhile is an "io: " error.
std::expected<void, SyncError> close_session_in_order(SyncSession& session, std::chrono::milliseconds linger,
                                                      const vesk::Clock& clock = vesk::system_clock());

}  // namespace orba
