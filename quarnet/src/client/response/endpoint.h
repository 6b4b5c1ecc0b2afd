/*
 * Declares the records of reply links and the closed sets that map the reply's kind spellings to
 * two small enums. Most records describe themselves through kName and a fields() tuple of key
 * bindings. BrowseEndpoint and NavigationEndpoint instead carry their own decode, defined in
 * endpoint.cpp. A browse link is read as its raw spelling BEp and reshaped, and a navigation link
 * holds exactly one of five shapes, each wrapping one endpoint record under its key; OnTap and
 * OnTapWrap nest a navigation endpoint under the keys that view models use.
 */
#pragma once
// Endpoints: where a link in a reply leads (a video, a browse page, an outside address, a
// playlist to play or to create), with the page and music-video kinds that travel with them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "quarnet/src/client/response/decode.h"

namespace quarnet::response {

// Several reply spellings collapse to one value, so going back to a spelling is not one-to-one;
// music_video_type_name gives the enumerator's own name instead.
enum class MusicVideoType : std::uint8_t { Video, Track, Episode };

}  // namespace quarnet::response

template <>
struct json::ClosedSet<quarnet::response::MusicVideoType> {
  using MusicVideoType = quarnet::response::MusicVideoType;
  // kSpellings and kValues are parallel: the spelling at position i maps to kValues[i], so both
  // arrays grow together and their length 4 stays in step. For example "MUSIC_VIDEO_TYPE_UGC" sits
  // at 1 and maps to Video, as OMV at 0 does, while ATV at 2 maps to Track.
  static constexpr std::array<std::string_view, 4> kSpellings{
      "MUSIC_VIDEO_TYPE_OMV", "MUSIC_VIDEO_TYPE_UGC", "MUSIC_VIDEO_TYPE_ATV", "MUSIC_VIDEO_TYPE_PODCAST_EPISODE"};
  static constexpr std::array<MusicVideoType, 4> kValues{MusicVideoType::Video, MusicVideoType::Video,
                                                         MusicVideoType::Track, MusicVideoType::Episode};
  // Matches the member initializer of WatchEndpointConfig::music_video_type, so the set's default
  // and the record's starting value agree.
  static constexpr MusicVideoType kDefault = MusicVideoType::Video;
};

namespace quarnet::response {

enum class PageType : std::uint8_t { Artist, Album, Channel, Playlist, Podcast, Episode, Unknown };

}  // namespace quarnet::response

template <>
struct json::ClosedSet<quarnet::response::PageType> {
  using PageType = quarnet::response::PageType;
  // Eleven spellings fold into seven kinds, paired by position with kValues. Both audiobook forms
  // join Artist and Album, the user and web channel pages both give Channel, the two playlist
  // spellings give Playlist, and the literal "Unknown" gives Unknown. A new spelling needs a value
  // at the same index, with both lengths raised together.
  static constexpr std::array<std::string_view, 11> kSpellings{
      "MUSIC_PAGE_TYPE_ARTIST",
      "MUSIC_PAGE_TYPE_AUDIOBOOK_ARTIST",
      "MUSIC_PAGE_TYPE_ALBUM",
      "MUSIC_PAGE_TYPE_AUDIOBOOK",
      "MUSIC_PAGE_TYPE_USER_CHANNEL",
      "WEB_PAGE_TYPE_CHANNEL",
      "MUSIC_PAGE_TYPE_PLAYLIST",
      "WEB_PAGE_TYPE_PLAYLIST",
      "MUSIC_PAGE_TYPE_PODCAST_SHOW_DETAIL_PAGE",
      "MUSIC_PAGE_TYPE_NON_MUSIC_AUDIO_TRACK_PAGE",
      "Unknown"};
  static constexpr std::array<PageType, 11> kValues{
      PageType::Artist,   PageType::Artist,   PageType::Album,   PageType::Album,   PageType::Channel, PageType::Channel,
      PageType::Playlist, PageType::Playlist, PageType::Podcast, PageType::Episode, PageType::Unknown};
  // Equals the initializers of BrowseEndpointMusicConfig::page_type and
  // WebCommandMetadata::web_page_type.
  static constexpr PageType kDefault = PageType::Unknown;
};

namespace quarnet::response {

// Both return the enumerator's name, such as "Playlist", not a reply spelling; a value outside the
// enumerators gives "Unknown" or "Video".
std::string_view page_type_name(PageType t) noexcept;
std::string_view music_video_type_name(MusicVideoType t) noexcept;

// A record without fields: any object (its keys skipped) or the empty array. It marks
// something whose presence matters, not its content.
struct Empty {
  static constexpr std::string_view kName = "Empty";
  static constexpr auto fields() { return std::tuple<>{}; }
  bool operator==(const Empty&) const = default;
};

struct WatchEndpointConfig {
  MusicVideoType music_video_type = MusicVideoType::Video;

  static constexpr std::string_view kName = "WatchEndpointConfig";
  static constexpr auto fields() {
    return std::tuple{field<&WatchEndpointConfig::music_video_type, DefaultOnError<ClosedSetCodec<MusicVideoType>>>(
        "musicVideoType", Presence::Defaulted)};
  }
  bool operator==(const WatchEndpointConfig&) const = default;
};

struct WatchEndpointConfigWrap {
  // The kind sits two keys below the watch endpoint:
  // {"watchEndpointMusicConfig":{"musicVideoType":"MUSIC_VIDEO_TYPE_ATV"}} gives Track.
  WatchEndpointConfig watch_endpoint_music_config;

  static constexpr std::string_view kName = "WatchEndpointConfigWrap";
  static constexpr auto fields() {
    return std::tuple{field<&WatchEndpointConfigWrap::watch_endpoint_music_config>("watchEndpointMusicConfig")};
  }
  bool operator==(const WatchEndpointConfigWrap&) const = default;
};

// A video.
struct WatchEndpoint {
  std::string video_id;
  std::optional<std::string> playlist_id;
  std::uint32_t start_time_seconds = 0;
  WatchEndpointConfigWrap music_configs;  // absent: a plain video

  static constexpr std::string_view kName = "WatchEndpoint";
  static constexpr auto fields() {
    return std::tuple{field<&WatchEndpoint::video_id>("videoId"),
                      field<&WatchEndpoint::playlist_id>("playlistId", Presence::Optional),
                      field<&WatchEndpoint::start_time_seconds>("startTimeSeconds", Presence::Defaulted),
                      field<&WatchEndpoint::music_configs>("watchEndpointMusicSupportedConfigs", Presence::Defaulted)};
  }
  bool operator==(const WatchEndpoint&) const = default;
};

struct WatchPlaylistEndpoint {
  std::string playlist_id;

  static constexpr std::string_view kName = "WatchPlaylistEndpoint";
  static constexpr auto fields() { return std::tuple{field<&WatchPlaylistEndpoint::playlist_id>("playlistId")}; }
  bool operator==(const WatchPlaylistEndpoint&) const = default;
};

// An outside address, as sent.
struct UrlEndpoint {
  std::string url;

  static constexpr std::string_view kName = "UrlEndpoint";
  static constexpr auto fields() { return std::tuple{field<&UrlEndpoint::url>("url")}; }
  bool operator==(const UrlEndpoint&) const = default;
};

struct BrowseEndpointMusicConfig {
  // Read from browseEndpointContextSupportedConfigs, then browseEndpointContextMusicConfig, then
  // pageType; BrowseEndpoint::from copies this value whenever the configs object was present.
  PageType page_type = PageType::Unknown;

  static constexpr std::string_view kName = "BrowseEndpointMusicConfig";
  static constexpr auto fields() {
    return std::tuple{field<&BrowseEndpointMusicConfig::page_type, DefaultOnError<ClosedSetCodec<PageType>>>(
        "pageType", Presence::Defaulted)};
  }
  bool operator==(const BrowseEndpointMusicConfig&) const = default;
};

struct BrowseEndpointConfig {
  BrowseEndpointMusicConfig browse_endpoint_context_music_config;

  static constexpr std::string_view kName = "BrowseEndpointConfig";
  static constexpr auto fields() {
    return std::tuple{field<&BrowseEndpointConfig::browse_endpoint_context_music_config>(
        "browseEndpointContextMusicConfig")};
  }
  bool operator==(const BrowseEndpointConfig&) const = default;
};

// The browse endpoint as the reply spells it; `BrowseEndpoint` is read through it.
struct BEp {
  std::string browse_id;
  std::optional<std::string> params;
  // Without this object, from leaves BrowseEndpoint::page_type empty and the browse id keeps any
  // "VL" prefix.
  std::optional<BrowseEndpointConfig> configs;

  static constexpr std::string_view kName = "BEp";
  static constexpr auto fields() {
    return std::tuple{field<&BEp::browse_id>("browseId"), field<&BEp::params>("params", Presence::Optional),
                      field<&BEp::configs>("browseEndpointContextSupportedConfigs", Presence::Optional)};
  }
  bool operator==(const BEp&) const = default;
};

// A browse page (a channel, a playlist, an artist or album page and the like). A playlist
// page's "VL"-prefixed browse id is stored without the prefix, so it is the playlist id.
struct BrowseEndpoint {
  std::string browse_id;
  std::optional<std::string> params;
  std::optional<PageType> page_type;  // none when the reply names no page kind

  // Moves browseId and params across. page_type is engaged whenever configs was present, holding
  // Unknown if the config kept its default. Only the Playlist kind strips "VL": "VLPL9" becomes
  // "PL9", while the same id under Album stays "VLPL9".
  static BrowseEndpoint from(BEp raw);
  // BrowseEndpoint has no fields(); it is read by reading the BEp spelling and reshaping it
  // through from.
  static bool decode(Element e, BrowseEndpoint& out, Ctx& ctx);
  bool operator==(const BrowseEndpoint&) const = default;
};

struct BrowseEndpointWrap {
  BrowseEndpoint browse_endpoint;

  static constexpr std::string_view kName = "BrowseEndpointWrap";
  static constexpr auto fields() { return std::tuple{field<&BrowseEndpointWrap::browse_endpoint>("browseEndpoint")}; }
  bool operator==(const BrowseEndpointWrap&) const = default;
};

struct WebCommandMetadata {
  // Uses the same page-type set as the browse config, so "WEB_PAGE_TYPE_CHANNEL" here also yields
  // Channel.
  PageType web_page_type = PageType::Unknown;

  static constexpr std::string_view kName = "WebCommandMetadata";
  static constexpr auto fields() {
    return std::tuple{field<&WebCommandMetadata::web_page_type, DefaultOnError<ClosedSetCodec<PageType>>>(
        "webPageType", Presence::Defaulted)};
  }
  bool operator==(const WebCommandMetadata&) const = default;
};

struct CommandMetadata {
  WebCommandMetadata web_command_metadata;

  static constexpr std::string_view kName = "CommandMetadata";
  static constexpr auto fields() {
    return std::tuple{field<&CommandMetadata::web_command_metadata>("webCommandMetadata")};
  }
  bool operator==(const CommandMetadata&) const = default;
};

// The five shapes of a navigation endpoint, tried in this order. Each accepts only an object
// and skips every key it does not know.
struct NavWatch {
  WatchEndpoint watch_endpoint;

  static constexpr std::string_view kName = "NavigationEndpoint::Watch";
  static constexpr bool kStructVariant = true;
  static constexpr bool kObjectOnly = true;
  static constexpr auto fields() {
    // These keys must agree with the key scan in NavigationEndpoint::decode, where watchEndpoint
    // and reelWatchEndpoint both set slot 0. A key added to a shape needs the same key in that
    // scan, or an object carrying only that key never tries the shape.
    return std::tuple{field<&NavWatch::watch_endpoint>("watchEndpoint").also("reelWatchEndpoint")};
  }
  bool operator==(const NavWatch&) const = default;
};

struct NavBrowse {
  BrowseEndpoint browse_endpoint;
  // Optional, so a browse link without commandMetadata still decodes as this shape.
  std::optional<CommandMetadata> command_metadata;

  static constexpr std::string_view kName = "NavigationEndpoint::Browse";
  static constexpr bool kStructVariant = true;
  static constexpr bool kObjectOnly = true;
  static constexpr auto fields() {
    return std::tuple{field<&NavBrowse::browse_endpoint>("browseEndpoint"),
                      field<&NavBrowse::command_metadata>("commandMetadata", Presence::Optional)};
  }
  bool operator==(const NavBrowse&) const = default;
};

struct NavUrl {
  UrlEndpoint url_endpoint;

  static constexpr std::string_view kName = "NavigationEndpoint::Url";
  static constexpr bool kStructVariant = true;
  static constexpr bool kObjectOnly = true;
  static constexpr auto fields() { return std::tuple{field<&NavUrl::url_endpoint>("urlEndpoint")}; }
  bool operator==(const NavUrl&) const = default;
};

struct NavWatchPlaylist {
  WatchPlaylistEndpoint watch_playlist_endpoint;

  static constexpr std::string_view kName = "NavigationEndpoint::WatchPlaylist";
  static constexpr bool kStructVariant = true;
  static constexpr bool kObjectOnly = true;
  static constexpr auto fields() {
    return std::tuple{field<&NavWatchPlaylist::watch_playlist_endpoint>("watchPlaylistEndpoint")};
  }
  bool operator==(const NavWatchPlaylist&) const = default;
};

struct NavCreatePlaylist {
  // Holds Empty, so the shape records only that createPlaylistEndpoint was present; it has no
  // accessor below and is reached through std::get_if on value.
  Empty create_playlist_endpoint;

  static constexpr std::string_view kName = "NavigationEndpoint::CreatePlaylist";
  static constexpr bool kStructVariant = true;
  static constexpr bool kObjectOnly = true;
  static constexpr auto fields() {
    return std::tuple{field<&NavCreatePlaylist::create_playlist_endpoint>("createPlaylistEndpoint")};
  }
  bool operator==(const NavCreatePlaylist&) const = default;
};

// Where a link leads: an untagged set of the five shapes above.
struct NavigationEndpoint {
  // The alternative order is the index used by emplace<I>, the has[I] slots and the try order in
  // endpoint.cpp; reordering here means reordering there.
  std::variant<NavWatch, NavBrowse, NavUrl, NavWatchPlaylist, NavCreatePlaylist> value;

  static constexpr std::string_view kName = "NavigationEndpoint";
  static bool decode(Element e, NavigationEndpoint& out, Ctx& ctx);
  bool operator==(const NavigationEndpoint&) const = default;

  // Each accessor returns a pointer into value, or nullptr when another shape is held; the pointer
  // stays valid only while this object and its current alternative live.
  const WatchEndpoint* watch() const noexcept {
    const auto* w = std::get_if<NavWatch>(&value);
    return w ? &w->watch_endpoint : nullptr;
  }
  const BrowseEndpoint* browse() const noexcept {
    const auto* b = std::get_if<NavBrowse>(&value);
    return b ? &b->browse_endpoint : nullptr;
  }
  const UrlEndpoint* url() const noexcept {
    const auto* u = std::get_if<NavUrl>(&value);
    return u ? &u->url_endpoint : nullptr;
  }
  const WatchPlaylistEndpoint* watch_playlist() const noexcept {
    const auto* p = std::get_if<NavWatchPlaylist>(&value);
    return p ? &p->watch_playlist_endpoint : nullptr;
  }
};

// The command of a tap in view models and attributed text.
struct OnTap {
  // Read through NavigationEndpoint::decode, so innertubeCommand takes any of the five shapes.
  NavigationEndpoint innertube_command;

  static constexpr std::string_view kName = "OnTap";
  static constexpr auto fields() { return std::tuple{field<&OnTap::innertube_command>("innertubeCommand")}; }
  bool operator==(const OnTap&) const = default;
};

// Nests the command two keys deep: {"onTap":{"innertubeCommand":{"urlEndpoint":{"url":...}}}}
// yields a NavUrl.
struct OnTapWrap {
  OnTap on_tap;

  static constexpr std::string_view kName = "OnTapWrap";
  static constexpr auto fields() { return std::tuple{field<&OnTapWrap::on_tap>("onTap")}; }
  bool operator==(const OnTapWrap&) const = default;
};

}  // namespace quarnet::response
