/*
 * Converts the state-exchange records between their structs and JSON text. Each Form type either
 * derives from a record struct without adding members or stands alone for history, and lists a
 * table of member, JSON key, codec and presence that json::decode_text reads and
 * json::write_record writes, all under kMessageRules. Writers build the text member by member with
 * json::Writer. Readers decode a whole package or history array, then either slice the form back
 * to its base struct or flatten the nested history forms into HistoryItem.
 */
#include "src/sync/records.h"

#include <tuple>

#include "lib/json/decode.h"
#include "lib/json/write.h"
#include "lib/json/write_record.h"

namespace orba {

namespace {

// ---- Tables -------------------------------------------------------------------------------
// What is read from a peer, and the keys of what is written to it. A peer's message: null
// counts as absent, faults are found in the table's order, and a failure names the field,
// never what the peer sent in it.
constexpr json::RecordRules kMessageRules{.null_is_absent = true, .table_order = true};

// Unmarked members such as platform are required, while claimType and claimFieldType may be
// missing and keep the struct's 0; value and pluginId may be absent or null.
struct PlatformIdForm : PlatformID {
  using Base = PlatformID;
  static constexpr std::string_view kName = "PlatformID";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules = kMessageRules;
  static constexpr auto fields() {
    using json::field;
    using json::Presence;
    // The tuple's order decides which fault is reported, e.g. a message with no platform and a
    // string claimType reports the missing platform.
    return std::tuple{field<&PlatformIdForm::platform>("platform"),
                      field<&PlatformIdForm::value, json::StringOrNullCodec>("value", Presence::Optional),
                      field<&PlatformIdForm::plugin_id, json::StringOrNullCodec>("pluginId", Presence::Optional),
                      field<&PlatformIdForm::claim_type>("claimType", Presence::Defaulted),
                      field<&PlatformIdForm::claim_field_type>("claimFieldType", Presence::Defaulted)};
  }
};

// id nests PlatformIdForm through FormCodec, so a faulty id fails the whole channel; name and url
// are the other required members.
struct ChannelForm : SerializedChannel {
  using Base = SerializedChannel;
  static constexpr std::string_view kName = "SerializedChannel";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules = kMessageRules;
  static constexpr auto fields() {
    using json::field;
    using json::Presence;
    using T = ChannelForm;
    return std::tuple{field<&T::id, json::FormCodec<PlatformIdForm>>("id"),
                      field<&T::name>("name"),
                      field<&T::thumbnail, json::StringOrNullCodec>("thumbnail", Presence::Optional),
                      field<&T::banner, json::StringOrNullCodec>("banner", Presence::Optional),
                      field<&T::subscribers>("subscribers", Presence::Defaulted),
                      field<&T::description, json::StringOrNullCodec>("description", Presence::Optional),
                      field<&T::url>("url"),
                      field<&T::links, json::StringMapCodec>("links", Presence::Defaulted),
                      field<&T::url_alternatives, json::StringListCodec>("urlAlternatives", Presence::Defaulted)};
  }
};

// A missing creationTime leaves the struct's 0.
struct SubscriptionForm : Subscription {
  using Base = Subscription;
  static constexpr std::string_view kName = "Subscription";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules = kMessageRules;
  static constexpr auto fields() {
    using json::field;
    return std::tuple{field<&SubscriptionForm::channel, json::FormCodec<ChannelForm>>("channel"),
                      field<&SubscriptionForm::creation_time>("creationTime", json::Presence::Defaulted)};
  }
};

// A package without subscriptions fails, while subscriptionRemovals may be missing and keeps an
// empty vector.
struct PackageForm : SyncSubscriptionsPackage {
  using Base = SyncSubscriptionsPackage;
  static constexpr std::string_view kName = "SyncSubscriptionsPackage";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules = kMessageRules;
  static constexpr auto fields() {
    using json::Presence;
    using Subscriptions = json::ListCodec<json::FormCodec<SubscriptionForm>>;
    using Removals = json::DefaultOnError<json::MemberListCodec<json::IntCodec<std::int64_t>>>;
    // The removals are read as a member list of int64 values, each member giving a channel address
    // and its time, wrapped in DefaultOnError.
    return std::tuple{json::field<&PackageForm::subscriptions, Subscriptions>("subscriptions"),
                      json::field<&PackageForm::subscription_removals, Removals>("subscriptionRemovals",
                                                                                Presence::Defaulted)};
  }
};

// A history item as far as it is read; a member of another kind counts as absent, so one odd
// item never costs a device its list.
using LenientText = json::DefaultOnError<json::StringOrNullCodec>;

// A read-only form with no public struct behind it: both keys are DefaultedNone and read through
// LenientText, so a missing pluginId or value ends as nullopt.
struct HistoryIdForm {
  std::optional<std::string> plugin_id;
  std::optional<std::string> value;

  static constexpr std::string_view kName = "HistoryVideoId";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules = kMessageRules;
  static constexpr auto fields() {
    using json::Presence;
    return std::tuple{json::field<&HistoryIdForm::plugin_id, LenientText>("pluginId", Presence::DefaultedNone),
                      json::field<&HistoryIdForm::value, LenientText>("value", Presence::DefaultedNone)};
  }
};

// id nests HistoryIdForm through OptCodec inside DefaultOnError, so an id of the wrong kind drops
// only the id and keeps the url.
struct HistoryVideoForm {
  std::optional<HistoryIdForm> id;
  std::optional<std::string> url;

  static constexpr std::string_view kName = "HistoryVideo";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules = kMessageRules;
  static constexpr auto fields() {
    using json::Presence;
    using Id = json::DefaultOnError<json::OptCodec<json::RecordCodec<HistoryIdForm>>>;
    return std::tuple{json::field<&HistoryVideoForm::id, Id>("id", Presence::DefaultedNone),
                      json::field<&HistoryVideoForm::url, LenientText>("url", Presence::DefaultedNone)};
  }
};

// Both members are lenient, so an item whose video and date are both odd still counts as an item,
// with every member empty.
struct HistoryItemForm {
  std::optional<HistoryVideoForm> video;
  std::optional<std::int64_t> date;

  static constexpr std::string_view kName = "HistoryItem";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules = kMessageRules;
  static constexpr auto fields() {
    using json::Presence;
    using Video = json::DefaultOnError<json::OptCodec<json::RecordCodec<HistoryVideoForm>>>;
    using Date = json::DefaultOnError<json::OptCodec<json::IntCodec<std::int64_t>>>;
    return std::tuple{json::field<&HistoryItemForm::video, Video>("video", Presence::DefaultedNone),
                      json::field<&HistoryItemForm::date, Date>("date", Presence::DefaultedNone)};
  }
};

}  // namespace

// StateExchange has no form table, so its keys are spelled here; both counters default to -1
// unless the caller sets them.
std::string write_state_exchange(const StateExchange& message) {
  json::Writer w;
  w.begin_object();
  w.key("publicKey").string(message.public_key);
  w.key("lastHistory").number(message.last_history);
  w.key("lastSubscription").number(message.last_subscription);
  w.end_object();
  return std::move(w).take();
}

// Keys come from PackageForm through key_of, so reading and writing share one spelling.
std::string write_subscriptions_package(const SyncSubscriptionsPackage& package) {
  json::Writer w;
  w.begin_object();
  w.key(json::key_of<PackageForm, &PackageForm::subscriptions>()).begin_array();
  // Each subscription is written through SubscriptionForm's table.
  for (const Subscription& s : package.subscriptions) json::write_record<SubscriptionForm>(w, s);
  w.end_array();
  w.key(json::key_of<PackageForm, &PackageForm::subscription_removals>()).begin_object();
  // The removals are written by hand in vector order, one member per pair, e.g. {"a", 5} becomes
  // "a":5.
  for (const auto& [url, when] : package.subscription_removals) w.key(url).number(when);
  w.end_object();
  w.end_object();
  return std::move(w).take();
}

namespace {

// A view over the payload without a copy; it is valid only while the vector lives unchanged.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A template so the same decoding serves both a string_view and a PaddedText.
template <class Text>
std::expected<SyncSubscriptionsPackage, std::string> subscriptions_package_of(Text text) {
  auto package = json::decode_text<PackageForm>(text, json::Wording::Fields);
  if (!package) return std::unexpected(std::move(package).error());
  // PackageForm adds no members, so moving it down to its base loses nothing.
  return static_cast<SyncSubscriptionsPackage&&>(*package);
}

template <class Text>
std::expected<std::vector<HistoryItem>, std::string> history_items_of(Text text) {
  // Decodes into the lenient forms first; flattening follows.
  auto items = json::decode_text<std::vector<HistoryItemForm>>(text, json::Wording::Fields);
  if (!items) return std::unexpected(std::move(items).error());
  std::vector<HistoryItem> out;
  out.reserve(items->size());
  for (HistoryItemForm& item : *items) {
    // The entry is added before any check, so out keeps one item per input item, in input order.
    HistoryItem& h = out.emplace_back();
    h.date = item.date;
    // Without a video, only the date is set, e.g. {"date":5} gives date 5 and the other members
    // nullopt.
    if (!item.video) continue;
    h.url = std::move(item.video->url);
    // A video without an id still keeps its url.
    if (!item.video->id) continue;
    h.plugin_id = std::move(item.video->id->plugin_id);
    h.value = std::move(item.video->id->value);
  }
  return out;
}

}  // namespace

std::expected<SyncSubscriptionsPackage, std::string> read_subscriptions_package(std::string_view json_text) {
  return subscriptions_package_of(json_text);
}

std::expected<std::vector<HistoryItem>, std::string> read_history_items(std::string_view json_text) {
  return history_items_of(json_text);
}

std::expected<SyncSubscriptionsPackage, std::string> read_subscriptions_package(
    const std::vector<std::uint8_t>& payload) {
  // Both branches read the same bytes; only how the parser reaches them differs.
  if (auto padded = json::PaddedText::of(payload)) return subscriptions_package_of(*padded);
  return subscriptions_package_of(as_text(payload));
}

std::expected<std::vector<HistoryItem>, std::string> read_history_items(const std::vector<std::uint8_t>& payload) {
  if (auto padded = json::PaddedText::of(payload)) return history_items_of(*padded);
  return history_items_of(as_text(payload));
}

}  // namespace orba
