#pragma once
// The six InnerTube client kinds the catalogue client can speak as. Their order is the index
// of every per-type table (versions, cache-file keys).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quarnet/src/client/origins.h"

namespace quarnet {

enum class ClientType { Desktop, DesktopMusic, Mobile, Tv, Android, Ios };

inline constexpr std::array<ClientType, 6> kClientTypes = {ClientType::Desktop, ClientType::DesktopMusic,
                                                           ClientType::Mobile,  ClientType::Tv,
                                                           ClientType::Android, ClientType::Ios};

constexpr std::size_t index_of(ClientType t) noexcept { return static_cast<std::size_t>(t); }

// "Desktop", "DesktopMusic", ...: the name log lines use.
std::string_view type_name(ClientType t) noexcept;
// "desktop", "desktop_music", "mobile", "tv", "android", "ios".
std::string_view cache_key(ClientType t) noexcept;
std::optional<ClientType> client_type_from_cache_key(std::string_view key) noexcept;
// The X-YouTube-Client-Name value: "1", "67", "2", "7", "3", "5".
std::string_view client_name_header(ClientType t) noexcept;
// The four types that run on the site's web pages and fetch their versions from it.
constexpr bool is_web(ClientType t) noexcept { return t != ClientType::Android && t != ClientType::Ios; }

// The InnerTube address prefix of the type: its origin followed by "/youtubei/v1/".
std::string api_base(const Origins& origins, ClientType t);

// The User-Agent each type sends; also the client's default (the desktop one).
std::string_view user_agent(ClientType t) noexcept;
inline constexpr std::string_view kDesktopUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0";
inline constexpr std::string_view kMobileUserAgent =
    "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.6778.135 Mobile "
    "Safari/537.36";
inline constexpr std::string_view kTvUserAgent =
    "Mozilla/5.0 (SMART-TV; Linux; Tizen 5.0) AppleWebKit/538.1 (KHTML, like Gecko) Version/5.0 NativeTVAds "
    "Safari/538.1";

// The consent cookie every web request carries.
inline constexpr std::string_view kConsentCookie = "ZUAI=XZPZCuUW";

}  // namespace quarnet
