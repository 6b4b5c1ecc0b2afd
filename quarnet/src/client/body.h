#pragma once
// Request bodies: the "context" that describes the asking client, the operation bodies that
// follow it, and the OAuth token request.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json/write.h"
#include "quarnet/src/client/client_type.h"
#include "quarnet/src/client/error.h"

namespace quarnet {

class QuarnetQuery;

struct ContextClient {
  std::string client_name;
  std::string client_version;
  std::string client_screen;  // omitted when empty, as are the other marked texts
  std::string device_model;
  std::string os_name;
  std::string os_version;
  std::optional<int> android_sdk_version;
  std::string platform;
  std::string original_url;
  std::string visitor_data;  // written even when empty
  std::string hl;
  std::string gl;
  std::string time_zone;
  std::int16_t utc_offset_minutes = 0;
};

struct RequestContext {
  ContextClient client;
  bool request = true;                         // {"internalExperimentFlags": [], "useSsl": true}
  std::optional<std::string> third_party_embed;  // {"embedUrl": ...}, Tv only

  void write(json::Writer& w) const;
};

// The query's offset as seconds; fails with "utc_offset overflow" beyond ±25:59:59.
std::expected<std::int32_t, Error> utc_offset_seconds(std::int16_t minutes);

// Waits for the client version where the type has one to fetch.
RequestContext build_request_context(const QuarnetQuery& query, ClientType t, bool localized,
                                      std::string_view visitor_data);

// One operation's members after "context", in order.
using BodyMembers = json::Members;

BodyMembers watch_next_body(std::string_view video_id);
BodyMembers continuation_body(std::string_view token);
BodyMembers browse_body(std::string_view browse_id);
BodyMembers browse_params_body(std::string_view browse_id, std::string_view params);
BodyMembers search_body(std::string_view query, std::string_view params);

enum class ChannelTab { Videos, Shorts, Live, Playlists, Search };
std::string_view channel_tab_params(ChannelTab tab) noexcept;
BodyMembers channel_browse_body(std::string_view channel_id, ChannelTab tab, std::optional<std::string_view> query);

// "context" first, then the members.
std::string serialize_body(const RequestContext& context, const BodyMembers& members);

// The OAuth token request (no context). Holds secrets: the caller wipes the text.
std::string token_request_body(std::string_view client_id, std::string_view client_secret,
                               std::optional<std::string_view> code, std::optional<std::string_view> refresh_token,
                               std::string_view grant_type);

}  // namespace quarnet
