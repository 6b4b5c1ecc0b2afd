#pragma once
// What the interface thread and the sync worker exchange: subscriptions, their removals,
// history and settings. Owned and copied freely.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/model/settings.h"
#include "src/sync/records.h"

namespace orba {

// A video watched on a device.
struct WatchedVideo {
  std::string video_id;
  std::int64_t watched_at = 0;  // Unix seconds of the watch on the device; 0 when it did not say
  // The device's watch address, by which what it listed is remembered between pulls (its
  // video id when it gave none).
  std::string address;

  bool operator==(const WatchedVideo&) const = default;
};

struct SyncSnapshot {
  // The subscribed channels as Grayjay devices store them, each with the Unix seconds at which
  // it was subscribed (0 when that is not known).
  std::vector<Subscription> subscriptions;
  // Channels unsubscribed: the address a device stores the channel under, and when.
  SubscriptionRemovals subscription_removals;
  std::vector<WatchedVideo> history;
  std::optional<AppSettings> settings;
  // What was left out, for the sync status to say: pulled history entries of other platforms;
  // subscriptions not pushed because their channel's id is not known yet.
  std::size_t other_platform_history = 0;
  std::size_t held_back_subscriptions = 0;

  bool empty() const noexcept {
    return subscriptions.empty() && subscription_removals.empty() && history.empty() && !settings;
  }
  bool operator==(const SyncSnapshot&) const = default;
};

}  // namespace orba
