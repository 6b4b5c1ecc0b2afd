#pragma once
// The client's shared state behind `Quarnet` and every `QuarnetQuery`. Internal to the
// catalogue client.

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>

#include "quarnet/src/client/cache.h"
#include "quarnet/src/client/quarnet.h"
#include "quarnet/src/client/visitor_data.h"

namespace quarnet {

struct VersionSlot {
  // Held for writing across a whole lookup, fetch included: a second lookup of the same type
  // waits and then finds the first one's result.
  std::shared_mutex lock;
  CacheEntry<ClientData> entry;
};

struct ClientState {
  vesk::Runtime* runtime = nullptr;
  std::stop_token stop_token;  // the runtime's: shutdown ends transfers and waits
  vesk::http::Client http;
  Origins origins;
  std::uint32_t retry_limit = 2;
  QueryOptions default_options;
  std::shared_ptr<const WallClock> clock;
  std::shared_ptr<CacheStorage> storage;
  OauthClientSettings oauth;
  bool reporter = false;
  bool botguard = false;

  std::array<VersionSlot, kClientTypes.size()> versions;
  std::shared_mutex deobf_lock;
  CacheEntry<PlayerData> deobf;
  std::shared_mutex token_lock;
  std::optional<OauthToken> oauth_token;
  std::mutex refresh_lock;  // one token refresh at a time
  std::shared_mutex cookie_lock;
  std::optional<AuthCookie> auth_cookie;
  std::shared_ptr<VisitorDataCache> visitor_data;

  explicit ClientState(vesk::http::Client client) : http(std::move(client)) {}
  std::int64_t now() const { return clock->now_sec(); }
  std::stop_token stop() const { return stop_token; }
  // Sleeps on the runtime's timer; false when `stop` cut it short.
  bool sleep_ms(std::uint64_t ms, std::stop_token stop) const;
};

// Copies every part under its lock, one after another, and hands the text to the storage.
// One process-wide lock spans copy and write, so an older snapshot is never written last.
void store_cache(ClientState& state);
CacheSnapshot snapshot_cache(ClientState& state);

}  // namespace quarnet
