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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orba {

// Data sub-opcodes of the state exchange. A device also answers 204 to 206, which nothing
// here reads; 206 is the last before the history (203), which it sends only when it has one.
inline constexpr std::uint8_t kStateExchangeSub = 150;
inline constexpr std::uint8_t kSubscriptionsSub = 202;
inline constexpr std::uint8_t kHistorySub = 203;
inline constexpr std::uint8_t kLastBeforeHistorySub = 206;

// How a Grayjay device names the video site: its platform, and the plugin that plays it.
inline constexpr std::string_view kSitePlatform = "YouTube";
inline constexpr std::string_view kSitePluginId = "35ae969a-a7db-11ed-afa1-0242ac120002";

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

// A channel's address and the Unix seconds at which it was unsubscribed.
using SubscriptionRemovals = std::vector<std::pair<std::string, std::int64_t>>;

struct SyncSubscriptionsPackage {
  std::vector<Subscription> subscriptions;
  // Read leniently: a map that is not one of whole numbers reads as empty, so an odd map never
  // costs a device its subscriptions.
  SubscriptionRemovals subscription_removals;

  bool operator==(const SyncSubscriptionsPackage&) const = default;
};

// One item of a device's watch history as read: of its video, the plugin and id value of its
// "id" and its "url"; the item's "date" (Unix seconds of the watch). Each member is left out
// when absent or of another kind; other members are not read.
struct HistoryItem {
  std::optional<std::string> plugin_id;
  std::optional<std::string> value;
  std::optional<std::string> url;
  std::optional<std::int64_t> date;

  bool operator==(const HistoryItem&) const = default;
};

std::string write_state_exchange(const StateExchange& message);
std::string write_subscriptions_package(const SyncSubscriptionsPackage& package);

std::expected<SyncSubscriptionsPackage, std::string> read_subscriptions_package(std::string_view json_text);
// Every item of a history array, in order (an item that is not an object fails the array).
std::expected<std::vector<HistoryItem>, std::string> read_history_items(std::string_view json_text);
// The same two for a received payload: read where it lies when the vector's spare capacity
// leaves the parser room to read past its end, else as a text.
std::expected<SyncSubscriptionsPackage, std::string> read_subscriptions_package(const std::vector<std::uint8_t>& payload);
std::expected<std::vector<HistoryItem>, std::string> read_history_items(const std::vector<std::uint8_t>& payload);

}  // namespace orba
