#pragma once
// The JSON records of a state exchange with a Grayjay device: what this device asks for
// (150), the subscriptions both sides send (202) and the watch history a device sends (203).
//
// Written compact, members in the order below, absent optional values as null. Read
// strictly: unknown members skipped, a listed member given twice or a required one missing
// fails the whole message, integers of exactly their kind; null counts as absent.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orba {

// Data sub-opcodes of the state exchange.
inline constexpr std::uint8_t kStateExchangeSub = 150;
inline constexpr std::uint8_t kSubscriptionsSub = 202;
inline constexpr std::uint8_t kHistorySub = 203;

// Sent only: "publicKey", "lastHistory", "lastSubscription".
struct StateExchange {
  std::string public_key;
  std::int64_t last_history = -1;
  std::int64_t last_subscription = -1;
};

struct PlatformID {
  std::string platform;
  std::optional<std::string> value;
  std::optional<std::string> plugin_id;
  std::int32_t claim_type = 0;
  std::int32_t claim_field_type = 0;

  bool operator==(const PlatformID&) const = default;
};

struct SerializedChannel {
  PlatformID id;
  std::string name;
  std::optional<std::string> thumbnail;
  std::optional<std::string> banner;
  std::int64_t subscribers = 0;
  std::optional<std::string> description;
  std::string url;  // the text that sync exchanges
  std::vector<std::pair<std::string, std::string>> links;
  std::vector<std::string> url_alternatives;

  bool operator==(const SerializedChannel&) const = default;
};

struct Subscription {
  SerializedChannel channel;
  std::int64_t creation_time = 0;  // Unix seconds

  bool operator==(const Subscription&) const = default;
};

struct SyncSubscriptionsPackage {
  std::vector<Subscription> subscriptions;
  // Always sent empty; skipped unread when reading, so an odd map never costs a device its
  // subscriptions.
  std::vector<std::pair<std::string, std::int64_t>> subscription_removals;

  bool operator==(const SyncSubscriptionsPackage&) const = default;
};

std::string write_state_exchange(const StateExchange& message);
std::string write_subscriptions_package(const SyncSubscriptionsPackage& package);

std::expected<SyncSubscriptionsPackage, std::string> read_subscriptions_package(std::string_view json_text);
// The "url" of every item's "video", in order; items without one contribute nothing.
std::expected<std::vector<std::string>, std::string> read_history_urls(std::string_view json_text);
// The same two for a received payload: read where it lies when the vector's spare capacity
// leaves the parser room to read past its end, else as a text.
std::expected<SyncSubscriptionsPackage, std::string> read_subscriptions_package(const std::vector<std::uint8_t>& payload);
std::expected<std::vector<std::string>, std::string> read_history_urls(const std::vector<std::uint8_t>& payload);

// The channel that stands for one subscription text: platform "YouTube", the text as id
// value, name and address, claim field kind -1, nothing else.
SerializedChannel serialized_channel_from_id(std::string_view text);
std::vector<Subscription> subscriptions_from_channels(std::span<const std::string> texts, std::int64_t creation_time);

}  // namespace orba
