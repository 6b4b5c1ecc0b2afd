/*
 * Builds the JSON bodies of requests: a context object that describes the client, the members of
 * one operation after it, and the OAuth token request. build_request_context fills a ContextClient
 * from the kContextRows row for the client type and from the query's options.
 * RequestContext::write emits it, and serialize_body puts it under "context" before the
 * operation's members. Web types take a fetched version and the query's language, country and time
 * zone, while the other types take fixed values.
 */
#include "quarnet/src/client/body.h"

#include <cstdlib>

#include "quarnet/src/client/client_state.h"
#include "quarnet/src/client/versions.h"

namespace quarnet {
namespace {

void optional_text(json::Writer& w, std::string_view key, const std::string& value) {
  // Empty means absent: the key is left out rather than written as "".
  if (!value.empty()) w.key(key).string(value);
}

// The fixed values of each client type's context, in `ClientType` order.
struct ContextRow {
  std::string_view client_name;
  std::string_view fixed_version;  // empty: the fetched client version
  std::string_view client_screen;
  std::string_view device_model;
  std::string_view os_name;
  std::string_view os_version;
  std::optional<int> android_sdk_version;
  std::string_view platform;
  // A pointer to a member of Origins, so each row chooses which origin string is copied into
  // originalUrl.
  std::string Origins::*original_url;  // null: none
};

// Indexed by index_of(t), so the rows must stay in the same order as the ClientType enumerators.
constexpr ContextRow kContextRows[] = {
    {"WEB", "", "", "", "", "", std::nullopt, "DESKTOP", &Origins::web},
    {"WEB_REMIX", "", "", "", "", "", std::nullopt, "DESKTOP", &Origins::music},
    {"MWEB", "", "", "", "", "", std::nullopt, "MOBILE", &Origins::mobile},
    {"TVHTML5", "", "WATCH", "SmartTV", "", "", std::nullopt, "TV", nullptr},
    {"ANDROID", "19.44.38", "", "", "Android", "11", 30, "MOBILE", nullptr},
    {"IOS", "20.03.02", "", "iPhone16,2", "iPhone", "18.2.1.22C161", std::nullopt, "MOBILE", nullptr},
};

}  // namespace

void RequestContext::write(json::Writer& w) const {
  const ContextClient& c = client;
  w.begin_object();
  w.key("client").begin_object();
  w.key("clientName").string(c.client_name);
  w.key("clientVersion").string(c.client_version);
  optional_text(w, "clientScreen", c.client_screen);
  optional_text(w, "deviceModel", c.device_model);
  optional_text(w, "osName", c.os_name);
  optional_text(w, "osVersion", c.os_version);
  // Only the row that has an SDK version gets this key; the others omit it.
  if (c.android_sdk_version) w.key("androidSdkVersion").number(*c.android_sdk_version);
  w.key("platform").string(c.platform);
  optional_text(w, "originalUrl", c.original_url);
  w.key("visitorData").string(c.visitor_data);
  w.key("hl").string(c.hl);
  w.key("gl").string(c.gl);
  w.key("timeZone").string(c.time_zone);
  // The 16-bit offset is widened to int before it is written.
  w.key("utcOffsetMinutes").number(static_cast<int>(c.utc_offset_minutes));
  w.end_object();
  // build_request_context clears request for non-web types, so only web contexts carry this
  // object.
  if (request) {
    w.key("request").begin_object();
    w.key("internalExperimentFlags").begin_array().end_array();
    w.key("useSsl").boolean(true);
    w.end_object();
  }
  w.key("user").begin_object().key("lockedSafetyMode").boolean(false).end_object();
  if (third_party_embed) w.key("thirdParty").begin_object().key("embedUrl").string(*third_party_embed).end_object();
  w.end_object();
}

std::expected<std::int32_t, Error> utc_offset_seconds(std::int16_t minutes) {
  const std::int32_t seconds = std::int32_t{minutes} * 60;
  // The limit is 93599 seconds (25:59:59): 1559 minutes gives 93540 and passes, 1560 gives 93600
  // and fails. Multiplying in 32 bits keeps even 32767 minutes from overflowing.
  if (std::abs(seconds) > 25 * 3600 + 59 * 60 + 59) return std::unexpected(Error::other("utc_offset overflow"));
  return seconds;
}

RequestContext build_request_context(const QuarnetQuery& query, ClientType t, bool localized,
                                     std::string_view visitor_data) {
  const QueryOptions& opts = query.options();
  const Origins& origins = query.client().origins;
  const ContextRow& row = kContextRows[index_of(t)];
  RequestContext ctx;
  ContextClient& c = ctx.client;
  c.client_name = row.client_name;
  // Web types get their version from get_client_version, which is given the query's stop; the
  // others take the row's fixed text.
  c.client_version = is_web(t) ? get_client_version(query.client(), t, query.stop()) : std::string(row.fixed_version);
  c.client_screen = row.client_screen;
  c.device_model = row.device_model;
  c.os_name = row.os_name;
  c.os_version = row.os_version;
  c.android_sdk_version = row.android_sdk_version;
  c.platform = row.platform;
  if (row.original_url) c.original_url = origins.*row.original_url;
  c.visitor_data = std::string(visitor_data);
  if (is_web(t)) {
    // Unlocalized web requests use en and US instead of the query's language and country; the time
    // zone and offset still come from the options.
    c.hl = localized ? opts.lang : "en";
    c.gl = localized ? opts.country : "US";
    c.time_zone = opts.timezone.value_or("UTC");
    c.utc_offset_minutes = opts.utc_offset_minutes;
  } else {
    // The app clients always speak as an American English client in UTC.
    c.hl = "en";
    c.gl = "US";
    c.time_zone = "UTC";
    c.utc_offset_minutes = 0;
  }
  ctx.request = is_web(t);
  // Only the TV client sends thirdParty, with the web origin plus "/tv" as the embed URL.
  if (t == ClientType::Tv) ctx.third_party_embed = origins.web + "/tv";
  return ctx;
}

BodyMembers watch_next_body(std::string_view video_id) {
  return {{"video_id", video_id}, {"content_check_ok", true}, {"racy_check_ok", true}};
}

BodyMembers continuation_body(std::string_view token) { return {{"continuation", token}}; }

BodyMembers browse_body(std::string_view browse_id) { return {{"browseId", browse_id}}; }

BodyMembers browse_params_body(std::string_view browse_id, std::string_view params) {
  return {{"browseId", browse_id}, {"params", params}};
}

BodyMembers search_body(std::string_view query, std::string_view params) {
  return {{"query", query}, {"params", params}};
}

std::string_view channel_tab_params(ChannelTab tab) noexcept {
  switch (tab) {
    case ChannelTab::Videos: return "EgZ2aWRlb3PyBgQKAjoA";
    case ChannelTab::Shorts: return "EgZzaG9ydHPyBgUKA5oBAA%3D%3D";
    case ChannelTab::Live: return "EgdzdHJlYW1z8gYECgJ6AA%3D%3D";
    case ChannelTab::Playlists: return "EglwbGF5bGlzdHMgAQ%3D%3D";
    case ChannelTab::Search: return "EgZzZWFyY2jyBgQKAloA";
  }
  // Reached only for a value outside the enumerators, which yields an empty view.
  return {};
}

BodyMembers channel_browse_body(std::string_view channel_id, ChannelTab tab, std::optional<std::string_view> query) {
  BodyMembers m{{"browseId", channel_id}, {"params", channel_tab_params(tab)}};
  // The search text is appended after browseId and params, and only when one is given.
  if (query) m.emplace_back("query", *query);
  return m;
}

std::string serialize_body(const RequestContext& context, const BodyMembers& members) {
  json::Writer w;
  w.begin_object();
  w.key("context");
  context.write(w);
  for (const auto& [key, value] : members) {
    w.key(key);
    value.write_to(w);
  }
  w.end_object();
  // The writer is consumed to hand over its text.
  return std::move(w).take();
}

std::string token_request_body(std::string_view client_id, std::string_view client_secret,
                               std::optional<std::string_view> code, std::optional<std::string_view> refresh_token,
                               std::string_view grant_type) {
  json::Writer w;
  w.begin_object();
  w.key("client_id").string(client_id);
  w.key("client_secret").string(client_secret);
  // code and refresh_token are each written only when present, so one function serves both the
  // code exchange and the refresh.
  if (code) w.key("code").string(*code);
  if (refresh_token) w.key("refresh_token").string(*refresh_token);
  w.key("grant_type").string(grant_type);
  w.end_object();
  return std::move(w).take();
}

}  // namespace quarnet
