/*
 * One constant row per client type, indexed by the enum's value, answers the name, cache-key,
 * client-name-header and user-agent lookups. `client_type_from_cache_key` reverses the key lookup
 * by scanning every type. `api_base` maps each type to the origin it talks to and appends the
 * InnerTube prefix.
 */
#include "quarnet/src/client/client_type.h"

namespace quarnet {
namespace {

struct TypeRow {
  std::string_view name;
  std::string_view key;
  std::string_view client_name;
  std::string_view user_agent;
};

// Row order must follow the `ClientType` enum, because every lookup indexes this table with
// `index_of`. Moving a row would hand one type another type's name, key, header value and user
// agent.
constexpr std::array<TypeRow, 6> kRows = {{
    {"Desktop", "desktop", "1", kDesktopUserAgent},
    {"DesktopMusic", "desktop_music", "67", kDesktopUserAgent},
    {"Mobile", "mobile", "2", kMobileUserAgent},
    {"Tv", "tv", "7", kTvUserAgent},
    {"Android", "android", "3", "com.google.android.youtube/19.44.38 (Linux; U; Android 11) gzip"},
    {"Ios", "ios", "5", "com.google.ios.youtube/20.03.02 (iPhone16,2; U; CPU iOS 18_2_1 like Mac OS X;)"},
}};

}  // namespace

std::string_view type_name(ClientType t) noexcept { return kRows[index_of(t)].name; }
std::string_view cache_key(ClientType t) noexcept { return kRows[index_of(t)].key; }
std::string_view client_name_header(ClientType t) noexcept { return kRows[index_of(t)].client_name; }
std::string_view user_agent(ClientType t) noexcept { return kRows[index_of(t)].user_agent; }

// Compares against each type's key in `kClientTypes` order and needs an exact, case-sensitive
// match. An unknown key gives nothing, and the caller treats that entry as absent.
std::optional<ClientType> client_type_from_cache_key(std::string_view key) noexcept {
  for (ClientType t : kClientTypes)
    if (cache_key(t) == key) return t;
  return std::nullopt;
}

// Desktop and Tv share the web origin, and Android and Ios share the api origin. Every branch
// appends the same "/youtubei/v1/" suffix.
std::string api_base(const Origins& origins, ClientType t) {
  switch (t) {
    case ClientType::Desktop:
    case ClientType::Tv:
      return origins.web + "/youtubei/v1/";
    case ClientType::DesktopMusic:
      return origins.music + "/youtubei/v1/";
    case ClientType::Mobile:
      return origins.mobile + "/youtubei/v1/";
    case ClientType::Android:
    case ClientType::Ios:
      return origins.api + "/youtubei/v1/";
  }
  // Reached only for a value outside the named enumerators, such as a cast integer, and falls back
  // to the web origin.
  return origins.web + "/youtubei/v1/";
}

}  // namespace quarnet
