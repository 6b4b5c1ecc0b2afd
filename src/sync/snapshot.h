#pragma once
// What the interface thread and the sync worker exchange: subscriptions, history and
// settings. Owned and copied freely.

#include <optional>
#include <string>
#include <vector>

#include "src/model/settings.h"

namespace orba {

struct SyncSnapshot {
  std::vector<std::string> subscriptions;  // one channel link text per subscribed channel
  std::vector<std::string> history;        // watched video texts
  std::optional<AppSettings> settings;

  bool empty() const noexcept { return subscriptions.empty() && history.empty() && !settings; }
  bool operator==(const SyncSnapshot&) const = default;
};

}  // namespace orba
