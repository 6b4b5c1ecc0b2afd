#include "src/sync/records.h"

#include <array>

#include "lib/json/write.h"
#include "src/sync/json_record.h"

namespace orba {

namespace {

using Reading = std::expected<void, std::string>;

void optional_text(json::Writer& w, const std::optional<std::string>& v) {
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

void write_platform_id(json::Writer& w, const PlatformID& id) {
  w.begin_object();
  w.key("platform").string(id.platform);
  w.key("value");
  optional_text(w, id.value);
  w.key("pluginId");
  optional_text(w, id.plugin_id);
  w.key("claimType").number(id.claim_type);
  w.key("claimFieldType").number(id.claim_field_type);
  w.end_object();
}

void write_channel(json::Writer& w, const SerializedChannel& c) {
  w.begin_object();
  w.key("id");
  write_platform_id(w, c.id);
  w.key("name").string(c.name);
  w.key("thumbnail");
  optional_text(w, c.thumbnail);
  w.key("banner");
  optional_text(w, c.banner);
  w.key("subscribers").number(c.subscribers);
  w.key("description");
  optional_text(w, c.description);
  w.key("url").string(c.url);
  w.key("links").begin_object();
  for (const auto& [name, link] : c.links) w.key(name).string(link);
  w.end_object();
  w.key("urlAlternatives").begin_array();
  for (const std::string& u : c.url_alternatives) w.string(u);
  w.end_array();
  w.end_object();
}

std::optional<std::string> owned(std::optional<std::string_view> v) {
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// Assigns the value of a reading, or hands its error on.
#define ORBA_READ(target, reading)                                                  \
  do {                                                                              \
    auto orba_read_value = (reading);                                               \
    if (!orba_read_value) return std::unexpected(std::move(orba_read_value.error())); \
    target = std::move(*orba_read_value);                                           \
  } while (0)

constexpr std::array<std::string_view, 5> kPlatformIdMembers = {"platform", "value", "pluginId", "claimType",
                                                                 "claimFieldType"};

std::expected<PlatformID, std::string> read_platform_id(json::Element e) {
  auto r = RecordReader::open(e, kPlatformIdMembers, NullMembers::Absent);
  if (!r) return std::unexpected(r.error());
  PlatformID id;
  std::string_view platform;
  ORBA_READ(platform, r->string(0));
  id.platform = std::string(platform);
  std::optional<std::string_view> text;
  ORBA_READ(text, r->optional_string(1));
  id.value = owned(text);
  ORBA_READ(text, r->optional_string(2));
  id.plugin_id = owned(text);
  ORBA_READ(id.claim_type, r->integer_or<std::int32_t>(3, 0));
  ORBA_READ(id.claim_field_type, r->integer_or<std::int32_t>(4, 0));
  return id;
}

constexpr std::array<std::string_view, 9> kChannelMembers = {
    "id", "name", "thumbnail", "banner", "subscribers", "description", "url", "links", "urlAlternatives"};

std::expected<SerializedChannel, std::string> read_channel(json::Element e) {
  auto r = RecordReader::open(e, kChannelMembers, NullMembers::Absent);
  if (!r) return std::unexpected(r.error());
  SerializedChannel c;
  auto id = r->get(0);
  if (!id) return std::unexpected(missing_field("id"));
  ORBA_READ(c.id, read_platform_id(*id));
  std::string_view text;
  ORBA_READ(text, r->string(1));
  c.name = std::string(text);
  std::optional<std::string_view> optional;
  ORBA_READ(optional, r->optional_string(2));
  c.thumbnail = owned(optional);
  ORBA_READ(optional, r->optional_string(3));
  c.banner = owned(optional);
  ORBA_READ(c.subscribers, r->integer_or<std::int64_t>(4, 0));
  ORBA_READ(optional, r->optional_string(5));
  c.description = owned(optional);
  ORBA_READ(text, r->string(6));
  c.url = std::string(text);
  if (r->get(7)) {
    json::Object links;
    ORBA_READ(links, r->object(7));
    for (auto field : links) {
      auto link = json::as_string(field.value);
      if (!link) return std::unexpected(invalid_type("links", "a map of strings", field.value));
      c.links.emplace_back(std::string(field.key), std::string(*link));
    }
  }
  if (r->get(8)) {
    json::Array alternatives;
    ORBA_READ(alternatives, r->array(8));
    for (json::Element item : alternatives) {
      auto alternative = json::as_string(item);
      if (!alternative) return std::unexpected(invalid_type("urlAlternatives", "an array of strings", item));
      c.url_alternatives.emplace_back(*alternative);
    }
  }
  return c;
}

constexpr std::array<std::string_view, 2> kSubscriptionMembers = {"channel", "creationTime"};

std::expected<Subscription, std::string> read_subscription(json::Element e) {
  auto r = RecordReader::open(e, kSubscriptionMembers, NullMembers::Absent);
  if (!r) return std::unexpected(r.error());
  Subscription s;
  auto channel = r->get(0);
  if (!channel) return std::unexpected(missing_field("channel"));
  ORBA_READ(s.channel, read_channel(*channel));
  ORBA_READ(s.creation_time, r->integer_or<std::int64_t>(1, 0));
  return s;
}

// "subscriptionRemovals" is not listed: it is skipped unread.
constexpr std::array<std::string_view, 1> kPackageMembers = {"subscriptions"};
constexpr std::array<std::string_view, 1> kHistoryItemMembers = {"video"};
constexpr std::array<std::string_view, 1> kHistoryVideoMembers = {"url"};

}  // namespace

std::string write_state_exchange(const StateExchange& message) {
  json::Writer w;
  w.begin_object();
  w.key("publicKey").string(message.public_key);
  w.key("lastHistory").number(message.last_history);
  w.key("lastSubscription").number(message.last_subscription);
  w.end_object();
  return std::move(w).take();
}

std::string write_subscriptions_package(const SyncSubscriptionsPackage& package) {
  json::Writer w;
  w.begin_object();
  w.key("subscriptions").begin_array();
  for (const Subscription& s : package.subscriptions) {
    w.begin_object();
    w.key("channel");
    write_channel(w, s.channel);
    w.key("creationTime").number(s.creation_time);
    w.end_object();
  }
  w.end_array();
  w.key("subscriptionRemovals").begin_object();
  for (const auto& [url, when] : package.subscription_removals) w.key(url).number(when);
  w.end_object();
  w.end_object();
  return std::move(w).take();
}

std::expected<SyncSubscriptionsPackage, std::string> read_subscriptions_package(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return std::unexpected(doc.error());
  auto r = RecordReader::open(doc->root(), kPackageMembers, NullMembers::Absent);
  if (!r) return std::unexpected(r.error());
  json::Array list;
  ORBA_READ(list, r->array(0));
  SyncSubscriptionsPackage package;
  package.subscriptions.reserve(list.size());
  for (json::Element item : list) {
    auto s = read_subscription(item);
    if (!s) return std::unexpected(s.error());
    package.subscriptions.push_back(std::move(*s));
  }
  return package;
}

std::expected<std::vector<std::string>, std::string> read_history_urls(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return std::unexpected(doc.error());
  json::Array items;
  if (doc->root().get_array().get(items) != simdjson::SUCCESS)
    return std::unexpected("invalid type: expected an array, found " + std::string(json::kind_name(doc->root())));
  std::vector<std::string> urls;
  urls.reserve(items.size());
  for (json::Element item : items) {
    auto r = RecordReader::open(item, kHistoryItemMembers, NullMembers::Absent);
    if (!r) return std::unexpected(r.error());
    auto video = r->get(0);
    if (!video) continue;
    auto v = RecordReader::open(*video, kHistoryVideoMembers, NullMembers::Absent);
    if (!v) return std::unexpected(v.error());
    if (!v->get(0)) continue;
    std::string_view url;
    ORBA_READ(url, v->string(0));
    urls.emplace_back(url);
  }
  return urls;
}

SerializedChannel serialized_channel_from_id(std::string_view text) {
  SerializedChannel c;
  c.id.platform = "YouTube";
  c.id.value = std::string(text);
  c.id.claim_type = 0;
  c.id.claim_field_type = -1;
  c.name = std::string(text);
  c.url = std::string(text);
  return c;
}

std::vector<Subscription> subscriptions_from_channels(std::span<const std::string> texts, std::int64_t creation_time) {
  std::vector<Subscription> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back({serialized_channel_from_id(t), creation_time});
  return out;
}

#undef ORBA_READ

}  // namespace orba
