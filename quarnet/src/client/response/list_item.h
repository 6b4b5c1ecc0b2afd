/*
 * Maps the renderer objects found in list JSON onto typed records, each listing its JSON keys and
 * their codecs in fields(). YouTubeListItem ties every accepted key to a member of its variant
 * through the parallel tables kKeys and kKeyVariant, and UnknownListItem takes any other key. The
 * json::ClosedSet specializations pair each enum value with its exact spelling. RichItemRenderer
 * and ItemSectionRenderer hold further YouTubeListItem values, so the item type is recursive. It
 * is forward declared, read through ListItemCodec, and compared out of line once complete.
 * for_each_child and for_each_item walk that nesting.
 */
#pragma once
// List items: every list a page carries (search results, trending, channel tabs, playlist
// entries, nested sections and shelves) is an array of single-key objects whose key names
// the item's renderer. `YouTubeListItem` reads one; an unknown renderer is the catch-all
// item, never a failure.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/endpoint.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/text_codecs.h"

namespace quarnet::response {

// ---- Closed value sets

enum class VideoBadgeStyle : std::uint8_t { LiveNow };
}  // namespace quarnet::response

// Spellings and values pair by position, so kSpellings[i] reads as kValues[i]; this set knows one
// spelling and, unlike the two sets below, gives no kDefault.
template <>
struct json::ClosedSet<quarnet::response::VideoBadgeStyle> {
  using VideoBadgeStyle = quarnet::response::VideoBadgeStyle;
  static constexpr std::array<std::string_view, 1> kSpellings{"BADGE_STYLE_TYPE_LIVE_NOW"};
  static constexpr std::array<VideoBadgeStyle, 1> kValues{VideoBadgeStyle::LiveNow};
};

namespace quarnet::response {

// Default is the first value and the default of TimeOverlayRenderer::style.
enum class TimeOverlayStyle : std::uint8_t { Default, Live, Shorts };
}  // namespace quarnet::response

template <>
struct json::ClosedSet<quarnet::response::TimeOverlayStyle> {
  using TimeOverlayStyle = quarnet::response::TimeOverlayStyle;
  // Same order as kValues: "LIVE" is index 1 in both arrays and reads as TimeOverlayStyle::Live.
  static constexpr std::array<std::string_view, 3> kSpellings{"DEFAULT", "LIVE", "SHORTS"};
  static constexpr std::array<TimeOverlayStyle, 3> kValues{TimeOverlayStyle::Default, TimeOverlayStyle::Live,
                                                           TimeOverlayStyle::Shorts};
  // Matches the member default of TimeOverlayRenderer::style, which is read as
  // Presence::Defaulted.
  static constexpr TimeOverlayStyle kDefault = TimeOverlayStyle::Default;
};

namespace quarnet::response {

// Unknown is last, and is the value LockupViewModel::content_type starts with.
enum class LockupContentType : std::uint8_t { Playlist, Video, Unknown };
}  // namespace quarnet::response

template <>
struct json::ClosedSet<quarnet::response::LockupContentType> {
  using LockupContentType = quarnet::response::LockupContentType;
  // "UNKNOWN" is an explicit spelling for the Unknown value, so a lockup that says UNKNOWN and one
  // with an unmatched type both end up as Unknown.
  static constexpr std::array<std::string_view, 3> kSpellings{"LOCKUP_CONTENT_TYPE_PLAYLIST",
                                                              "LOCKUP_CONTENT_TYPE_VIDEO", "UNKNOWN"};
  static constexpr std::array<LockupContentType, 3> kValues{LockupContentType::Playlist, LockupContentType::Video,
                                                            LockupContentType::Unknown};
  // LockupViewModel reads this set through DefaultOnError, so a spelling outside these three
  // leaves Unknown instead of failing the lockup.
  static constexpr LockupContentType kDefault = LockupContentType::Unknown;
};

namespace quarnet::response {

// ---- Parts of items

// The time-status text drawn on a thumbnail; its style tells a duration from a live or
// shorts marker. An unknown style fails the overlay.
struct TimeOverlayRenderer {
  // Read through PlainTextCodec, so the overlay keeps the text as a DocText, such as a duration or
  // a live marker.
  DocText text;
  TimeOverlayStyle style = TimeOverlayStyle::Default;

  static constexpr std::string_view kName = "TimeOverlayRenderer";
  // The text key is required; style uses Presence::Defaulted and keeps Default when the key is
  // absent.
  static constexpr auto fields() {
    return std::tuple{field<&TimeOverlayRenderer::text, PlainTextCodec>("text"),
                      field<&TimeOverlayRenderer::style>("style", Presence::Defaulted)};
  }
  bool operator==(const TimeOverlayRenderer&) const = default;
};

// Matches one entry of thumbnailOverlays, the single-key object
// {"thumbnailOverlayTimeStatusRenderer": {...}}; overlays under any other key fail this record,
// and the SkipList in the item records drops them.
struct TimeOverlay {
  TimeOverlayRenderer thumbnail_overlay_time_status_renderer;

  static constexpr std::string_view kName = "TimeOverlay";
  static constexpr auto fields() {
    return std::tuple{field<&TimeOverlay::thumbnail_overlay_time_status_renderer>("thumbnailOverlayTimeStatusRenderer")};
  }
  bool operator==(const TimeOverlay&) const = default;
};

struct VideoBadgeRenderer {
  // LiveNow is the only value, so every decoded badge marks a live video; a badge with any other
  // style spelling does not decode, and VideoRenderer's SkipList drops it from badges.
  VideoBadgeStyle style = VideoBadgeStyle::LiveNow;

  static constexpr std::string_view kName = "VideoBadgeRenderer";
  static constexpr auto fields() { return std::tuple{field<&VideoBadgeRenderer::style>("style")}; }
  bool operator==(const VideoBadgeRenderer&) const = default;
};

struct VideoBadge {
  // Wraps the single key metadataBadgeRenderer, the shape of each badges entry.
  VideoBadgeRenderer metadata_badge_renderer;

  static constexpr std::string_view kName = "VideoBadge";
  static constexpr auto fields() { return std::tuple{field<&VideoBadge::metadata_badge_renderer>("metadataBadgeRenderer")}; }
  bool operator==(const VideoBadge&) const = default;
};

struct DetailedMetadataSnippet {
  // The snippet is flattened to plain text through PlainTextCodec.
  DocText snippet_text;

  static constexpr std::string_view kName = "DetailedMetadataSnippet";
  static constexpr auto fields() {
    return std::tuple{field<&DetailedMetadataSnippet::snippet_text, PlainTextCodec>("snippetText")};
  }
  bool operator==(const DetailedMetadataSnippet&) const = default;
};

// The scheduled start of an upcoming video, as sent (Unix seconds in a string).
struct UpcomingEventData {
  // Stays 0 until decoded; DecimalStringCodec turns the JSON string "42" into the signed value 42.
  std::int64_t start_time = 0;

  static constexpr std::string_view kName = "UpcomingEventData";
  static constexpr auto fields() {
    return std::tuple{field<&UpcomingEventData::start_time, DecimalStringCodec<std::int64_t>>("startTime")};
  }
  bool operator==(const UpcomingEventData&) const = default;
};

// Inner level of {"channelThumbnailWithLinkRenderer": {"thumbnail": ...}}; VideoRenderer keeps
// this nested form next to its flat channelThumbnail, and each of the two is optional.
struct ChannelThumbnailWithLinkRenderer {
  Thumbnails thumbnail;

  static constexpr std::string_view kName = "ChannelThumbnailWithLinkRenderer";
  static constexpr auto fields() { return std::tuple{field<&ChannelThumbnailWithLinkRenderer::thumbnail>("thumbnail")}; }
  bool operator==(const ChannelThumbnailWithLinkRenderer&) const = default;
};

struct ChannelThumbnailSupportedRenderers {
  ChannelThumbnailWithLinkRenderer channel_thumbnail_with_link_renderer;

  static constexpr std::string_view kName = "ChannelThumbnailSupportedRenderers";
  static constexpr auto fields() {
    return std::tuple{field<&ChannelThumbnailSupportedRenderers::channel_thumbnail_with_link_renderer>(
        "channelThumbnailWithLinkRenderer")};
  }
  bool operator==(const ChannelThumbnailSupportedRenderers&) const = default;
};

// The chain from a short's navigation endpoint down to its timestamp text.
struct ReelPlayerHeaderRenderer {
  // Flattened to plain text; this is the last link of the chain that starts at
  // ReelNavigationEndpoint.
  DocText timestamp_text;

  static constexpr std::string_view kName = "ReelPlayerHeaderRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&ReelPlayerHeaderRenderer::timestamp_text, PlainTextCodec>("timestampText")};
  }
  bool operator==(const ReelPlayerHeaderRenderer&) const = default;
};

struct ReelPlayerHeaderRenderers {
  ReelPlayerHeaderRenderer reel_player_header_renderer;

  static constexpr std::string_view kName = "ReelPlayerHeaderRenderers";
  static constexpr auto fields() {
    return std::tuple{field<&ReelPlayerHeaderRenderers::reel_player_header_renderer>("reelPlayerHeaderRenderer")};
  }
  bool operator==(const ReelPlayerHeaderRenderers&) const = default;
};

struct ReelPlayerOverlayRenderer {
  ReelPlayerHeaderRenderers reel_player_header_supported_renderers;

  static constexpr std::string_view kName = "ReelPlayerOverlayRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&ReelPlayerOverlayRenderer::reel_player_header_supported_renderers>(
        "reelPlayerHeaderSupportedRenderers")};
  }
  bool operator==(const ReelPlayerOverlayRenderer&) const = default;
};

struct ReelPlayerOverlay {
  ReelPlayerOverlayRenderer reel_player_overlay_renderer;

  static constexpr std::string_view kName = "ReelPlayerOverlay";
  static constexpr auto fields() {
    return std::tuple{field<&ReelPlayerOverlay::reel_player_overlay_renderer>("reelPlayerOverlayRenderer")};
  }
  bool operator==(const ReelPlayerOverlay&) const = default;
};

struct ReelWatchEndpoint {
  ReelPlayerOverlay overlay;

  static constexpr std::string_view kName = "ReelWatchEndpoint";
  static constexpr auto fields() { return std::tuple{field<&ReelWatchEndpoint::overlay>("overlay")}; }
  bool operator==(const ReelWatchEndpoint&) const = default;
};

// Outermost link. ReelItemRenderer reads it under navigationEndpoint, so the timestamp sits at
// navigationEndpoint.reelWatchEndpoint.overlay.reelPlayerOverlayRenderer.reelPlayerHeaderSupportedRenderers.reelPlayerHeaderRenderer.timestampText.
struct ReelNavigationEndpoint {
  ReelWatchEndpoint reel_watch_endpoint;

  static constexpr std::string_view kName = "ReelNavigationEndpoint";
  static constexpr auto fields() { return std::tuple{field<&ReelNavigationEndpoint::reel_watch_endpoint>("reelWatchEndpoint")}; }
  bool operator==(const ReelNavigationEndpoint&) const = default;
};

// ---- Item records

// A video in a list.
struct VideoRenderer {
  // Read as given, without a text codec; the three fields above the optional ones (videoId,
  // thumbnail, title) are the only ones listed without a Presence.
  DocText video_id;
  Thumbnails thumbnail;
  DocText title;
  // Kept as one TextComponent chosen by RichFirstCodec, so the byline can keep more than its flat
  // text.
  std::optional<TextComponent> short_byline_text;
  std::optional<Thumbnails> channel_thumbnail;
  std::optional<ChannelThumbnailSupportedRenderers> channel_thumbnail_supported_renderers;
  std::optional<DocText> published_time_text;
  std::optional<DocText> length_text;
  std::optional<DocText> view_count_text;
  // The three lists go through SkipList, so an entry that does not decode is left out instead of
  // failing the video; an absent key leaves the list empty (Presence::Defaulted).
  std::vector<ChannelBadge> owner_badges;
  std::vector<VideoBadge> badges;
  std::vector<TimeOverlay> thumbnail_overlays;
  std::optional<DocText> description_snippet;
  // Unlike the plain vectors above, an optional vector: nullopt means the key was absent, and an
  // engaged empty vector means it held no usable snippet.
  std::optional<std::vector<DetailedMetadataSnippet>> detailed_metadata_snippets;
  std::optional<UpcomingEventData> upcoming_event_data;

  static constexpr std::string_view kName = "VideoRenderer";
  // The entries follow the member order; each field() names the member pointer, an optional codec,
  // the JSON key and its Presence.
  static constexpr auto fields() {
    using R = VideoRenderer;
    return std::tuple{
        field<&R::video_id>("videoId"),
        field<&R::thumbnail>("thumbnail"),
        field<&R::title, PlainTextCodec>("title"),
        field<&R::short_byline_text, OptCodec<RichFirstCodec>>("shortBylineText", Presence::Optional),
        field<&R::channel_thumbnail>("channelThumbnail", Presence::Optional),
        field<&R::channel_thumbnail_supported_renderers>("channelThumbnailSupportedRenderers", Presence::Optional),
        field<&R::published_time_text, OptPlainTextCodec>("publishedTimeText", Presence::DefaultedNone),
        field<&R::length_text, OptPlainTextCodec>("lengthText", Presence::DefaultedNone),
        field<&R::view_count_text, OptPlainTextCodec>("viewCountText", Presence::DefaultedNone),
        field<&R::owner_badges, SkipList<RecordCodec<ChannelBadge>>>("ownerBadges", Presence::Defaulted),
        field<&R::badges, SkipList<RecordCodec<VideoBadge>>>("badges", Presence::Defaulted),
        field<&R::thumbnail_overlays, SkipList<RecordCodec<TimeOverlay>>>("thumbnailOverlays", Presence::Defaulted),
        field<&R::description_snippet, OptPlainTextCodec>("descriptionSnippet", Presence::DefaultedNone),
        field<&R::detailed_metadata_snippets, OptCodec<SkipList<RecordCodec<DetailedMetadataSnippet>>>>(
            "detailedMetadataSnippets", Presence::DefaultedNone),
        field<&R::upcoming_event_data>("upcomingEventData", Presence::Optional)};
  }
  bool operator==(const VideoRenderer&) const = default;
};

// An entry of a playlist.
struct PlaylistVideoRenderer {
  DocText video_id;
  Thumbnails thumbnail;
  DocText title;
  // Unlike VideoRenderer's, this byline is not optional and its key carries no Presence, so a
  // playlist entry must have one.
  TextComponent short_byline_text;
  // Comes as a decimal string: "215" gives 215, and an absent key leaves nullopt.
  std::optional<std::uint32_t> length_seconds;
  // Under DefaultOnError, a videoInfo that does not decode leaves nullopt instead of failing the
  // entry.
  std::optional<DocText> video_info;
  std::vector<TimeOverlay> thumbnail_overlays;
  std::optional<UpcomingEventData> upcoming_event_data;

  static constexpr std::string_view kName = "PlaylistVideoRenderer";
  static constexpr auto fields() {
    using R = PlaylistVideoRenderer;
    return std::tuple{
        field<&R::video_id>("videoId"),
        field<&R::thumbnail>("thumbnail"),
        field<&R::title, PlainTextCodec>("title"),
        field<&R::short_byline_text, RichFirstCodec>("shortBylineText"),
        field<&R::length_seconds, OptCodec<DecimalStringCodec<std::uint32_t>>>("lengthSeconds", Presence::DefaultedNone),
        field<&R::video_info, DefaultOnError<OptPlainTextCodec>>("videoInfo", Presence::DefaultedNone),
        field<&R::thumbnail_overlays, SkipList<RecordCodec<TimeOverlay>>>("thumbnailOverlays", Presence::Defaulted),
        field<&R::upcoming_event_data>("upcomingEventData", Presence::Optional)};
  }
  bool operator==(const PlaylistVideoRenderer&) const = default;
};

// A playlist in a list.
struct PlaylistRenderer {
  DocText playlist_id;
  DocText title;
  // Two image forms, a single thumbnail and a list of thumbnail sets, are each kept when present.
  std::optional<Thumbnails> thumbnail;
  std::optional<std::vector<Thumbnails>> thumbnails;
  // Parsed from a decimal string into 64 bits; video_count_short_text keeps the display form next
  // to it.
  std::optional<std::uint64_t> video_count;
  std::optional<DocText> video_count_short_text;
  std::optional<TextComponent> short_byline_text;
  // Badges that do not decode are dropped; an absent ownerBadges key leaves the list empty.
  std::vector<ChannelBadge> owner_badges;

  static constexpr std::string_view kName = "PlaylistRenderer";
  static constexpr auto fields() {
    using R = PlaylistRenderer;
    return std::tuple{
        field<&R::playlist_id>("playlistId"),
        field<&R::title, PlainTextCodec>("title"),
        field<&R::thumbnail>("thumbnail", Presence::Optional),
        field<&R::thumbnails>("thumbnails", Presence::Optional),
        field<&R::video_count, OptCodec<DecimalStringCodec<std::uint64_t>>>("videoCount", Presence::DefaultedNone),
        field<&R::video_count_short_text, OptPlainTextCodec>("videoCountShortText", Presence::DefaultedNone),
        field<&R::short_byline_text, OptCodec<RichFirstCodec>>("shortBylineText", Presence::Optional),
        field<&R::owner_badges, SkipList<RecordCodec<ChannelBadge>>>("ownerBadges", Presence::Defaulted)};
  }
  bool operator==(const PlaylistRenderer&) const = default;
};

// A channel in a list.
struct ChannelRenderer {
  DocText channel_id;
  DocText title;
  Thumbnails thumbnail;
  // A plain DocText, not an optional one, read as Presence::Defaulted; a channel with no snippet
  // keeps the default-constructed value.
  DocText description_snippet;
  std::optional<DocText> video_count_text;
  std::optional<DocText> subscriber_count_text;
  std::vector<ChannelBadge> owner_badges;

  static constexpr std::string_view kName = "ChannelRenderer";
  static constexpr auto fields() {
    using R = ChannelRenderer;
    return std::tuple{
        field<&R::channel_id>("channelId"),
        field<&R::title, PlainTextCodec>("title"),
        field<&R::thumbnail>("thumbnail"),
        field<&R::description_snippet, PlainTextCodec>("descriptionSnippet", Presence::Defaulted),
        field<&R::video_count_text, OptPlainTextCodec>("videoCountText", Presence::DefaultedNone),
        field<&R::subscriber_count_text, OptPlainTextCodec>("subscriberCountText", Presence::DefaultedNone),
        field<&R::owner_badges, SkipList<RecordCodec<ChannelBadge>>>("ownerBadges", Presence::Defaulted)};
  }
  bool operator==(const ChannelRenderer&) const = default;
};

// A short in a list.
struct ReelItemRenderer {
  DocText video_id;
  Thumbnails thumbnail;
  DocText headline;
  std::optional<DocText> view_count_text;
  // DefaultOnError around the optional codec means that an endpoint not shaped like the reel chain
  // leaves nullopt and the short still decodes.
  std::optional<ReelNavigationEndpoint> navigation_endpoint;

  static constexpr std::string_view kName = "ReelItemRenderer";
  static constexpr auto fields() {
    using R = ReelItemRenderer;
    return std::tuple{
        field<&R::video_id>("videoId"),
        field<&R::thumbnail>("thumbnail"),
        field<&R::headline, PlainTextCodec>("headline"),
        field<&R::view_count_text, OptPlainTextCodec>("viewCountText", Presence::DefaultedNone),
        field<&R::navigation_endpoint, DefaultOnError<OptCodec<RecordCodec<ReelNavigationEndpoint>>>>(
            "navigationEndpoint", Presence::DefaultedNone)};
  }
  bool operator==(const ReelItemRenderer&) const = default;
};

struct ShortsOverlayMetadata {
  // Both texts go through AttributedPlainCodec, the attributed-text form of the view models, and
  // not PlainTextCodec.
  DocText primary_text;
  std::optional<DocText> secondary_text;

  static constexpr std::string_view kName = "ShortsOverlayMetadata";
  static constexpr auto fields() {
    using R = ShortsOverlayMetadata;
    return std::tuple{field<&R::primary_text, AttributedPlainCodec>("primaryText"),
                      field<&R::secondary_text, OptCodec<AttributedPlainCodec>>("secondaryText", Presence::DefaultedNone)};
  }
  bool operator==(const ShortsOverlayMetadata&) const = default;
};

// A short in the view-model form.
struct ShortsLockupViewModel {
  DocText entity_id;
  Thumbnails thumbnail;
  // A required nested record, so a short without overlayMetadata, or without its primaryText,
  // fails.
  ShortsOverlayMetadata overlay_metadata;

  static constexpr std::string_view kName = "ShortsLockupViewModel";
  static constexpr auto fields() {
    using R = ShortsLockupViewModel;
    return std::tuple{field<&R::entity_id>("entityId"), field<&R::thumbnail>("thumbnail"),
                      field<&R::overlay_metadata>("overlayMetadata")};
  }
  bool operator==(const ShortsLockupViewModel&) const = default;
};

struct CollectionThumbnailViewModel {
  // kStructVariant and the "ContentImage::" prefix of kName mark this record as a member of
  // ContentImage's variant, matching kStructVariant[1] there.
  ThumbnailViewModelWrap primary_thumbnail;

  static constexpr std::string_view kName = "ContentImage::CollectionThumbnailViewModel";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() { return std::tuple{field<&CollectionThumbnailViewModel::primary_thumbnail>("primaryThumbnail")}; }
  bool operator==(const CollectionThumbnailViewModel&) const = default;
};

// The image of a lockup: a thumbnail view, or a collection's thumbnail view.
struct ContentImage {
  using Value = std::variant<ImageViewOl, CollectionThumbnailViewModel>;
  Value value;

  static constexpr std::string_view kName = "ContentImage";
  // kKeys and kKeyVariant are parallel: "thumbnailViewModel" selects Value index 0 (ImageViewOl),
  // and "collectionThumbnailViewModel" selects index 1.
  static constexpr std::array<std::string_view, 2> kKeys{"thumbnailViewModel", "collectionThumbnailViewModel"};
  static constexpr std::array<std::size_t, 2> kKeyVariant{0, 1};
  // kVariantKeys names each Value index back by its key, and kStructVariant agrees with each
  // member's own flag: ImageViewOl has none, CollectionThumbnailViewModel has true.
  static constexpr std::array<std::string_view, 2> kVariantKeys{"thumbnailViewModel", "collectionThumbnailViewModel"};
  static constexpr std::array<bool, 2> kStructVariant{false, true};
  // The single key of the object picks the variant member; unlike YouTubeListItem, this set
  // declares no kCatchAll.
  static bool decode(Element e, ContentImage& out, Ctx& ctx) { return decode_single_key<ContentImage>(e, out.value, ctx); }
  bool operator==(const ContentImage&) const = default;
};

struct LockupViewModelMetadataInner {
  DocText title;
  // The same PhMetadataView record that the playlist page header uses for its metadata rows.
  PhMetadataView metadata;

  static constexpr std::string_view kName = "LockupViewModelMetadataInner";
  static constexpr auto fields() {
    using R = LockupViewModelMetadataInner;
    return std::tuple{field<&R::title, AttributedPlainCodec>("title"), field<&R::metadata>("metadata")};
  }
  bool operator==(const LockupViewModelMetadataInner&) const = default;
};

struct LockupViewModelMetadata {
  LockupViewModelMetadataInner lockup_metadata_view_model;

  static constexpr std::string_view kName = "LockupViewModelMetadata";
  static constexpr auto fields() {
    return std::tuple{field<&LockupViewModelMetadata::lockup_metadata_view_model>("lockupMetadataViewModel")};
  }
  bool operator==(const LockupViewModelMetadata&) const = default;
};

// A video or playlist in the lockup view-model form.
struct LockupViewModel {
  DocText content_id;
  // Stays Unknown when contentType is absent or spelled outside the closed set.
  LockupContentType content_type = LockupContentType::Unknown;
  // Required; its object must use one of ContentImage's two keys.
  ContentImage content_image;
  LockupViewModelMetadata metadata;

  static constexpr std::string_view kName = "LockupViewModel";
  static constexpr auto fields() {
    using R = LockupViewModel;
    return std::tuple{
        field<&R::content_id>("contentId"),
        field<&R::content_type, DefaultOnError<ClosedSetCodec<LockupContentType>>>("contentType", Presence::Defaulted),
        field<&R::content_image>("contentImage"), field<&R::metadata>("metadata")};
  }
  bool operator==(const LockupViewModel&) const = default;
};

// ---- The item set

struct YouTubeListItem;
using ListItemCodec = SelfCodec<YouTubeListItem>;

// A corrected search query ("Showing results for ...").
struct ShowingResultsForRenderer {
  DocText corrected_query;

  // The "YouTubeListItem::" prefix and kStructVariant mark this record, like the three that follow
  // it, as a member of the item variant; they match kStructVariant[8] to [11].
  static constexpr std::string_view kName = "YouTubeListItem::ShowingResultsForRenderer";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() {
    return std::tuple{field<&ShowingResultsForRenderer::corrected_query, PlainTextCodec>("correctedQuery")};
  }
  bool operator==(const ShowingResultsForRenderer&) const = default;
};

// One more item, wrapped (rich grid items, shelves).
struct RichItemRenderer {
  // Boxed because YouTubeListItem is still incomplete here; the box may be empty, which
  // for_each_child checks.
  Box<YouTubeListItem> content;

  static constexpr std::string_view kName = "YouTubeListItem::RichItemRenderer";
  static constexpr bool kStructVariant = true;
  // BoxCodec wraps the recursive ListItemCodec, so the content is read as a full list item, with
  // any renderer key.
  static constexpr auto fields() { return std::tuple{field<&RichItemRenderer::content, BoxCodec<ListItemCodec>>("content")}; }
  // Only declared here; the definition follows YouTubeListItem, since comparing the box compares
  // YouTubeListItem values.
  bool operator==(const RichItemRenderer&) const;
};

// A nested list of items (item sections, grids, expanded shelves).
struct ItemSectionRenderer {
  // A lenient list, so its warnings are collected with the rest by collect_warnings.
  LenientList<YouTubeListItem> contents;

  static constexpr std::string_view kName = "YouTubeListItem::ItemSectionRenderer";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() {
    // Read from "contents", or from "items" through also(), which is how grids and shelves of
    // other shapes share this one record.
    return std::tuple{field<&ItemSectionRenderer::contents, LenientCodec<ListItemCodec>>("contents").also("items")};
  }
  bool operator==(const ItemSectionRenderer&) const;
};

// A channel's age gate.
struct ChannelAgeGateRenderer {
  // Read without a text codec, unlike main_text, which is flattened to plain text.
  DocText channel_title;
  DocText main_text;

  static constexpr std::string_view kName = "YouTubeListItem::ChannelAgeGateRenderer";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() {
    return std::tuple{field<&ChannelAgeGateRenderer::channel_title>("channelTitle"),
                      field<&ChannelAgeGateRenderer::main_text, PlainTextCodec>("mainText")};
  }
  bool operator==(const ChannelAgeGateRenderer&) const = default;
};

// Any other renderer: accepted without being looked at.
struct UnknownListItem {
  bool operator==(const UnknownListItem&) const = default;
  // Ignores the element and always succeeds, so nothing of an unknown renderer is kept.
  static bool decode(Element, UnknownListItem&, Ctx&) { return true; }
};

struct YouTubeListItem {
  using Value = std::variant<VideoRenderer, ReelItemRenderer, ShortsLockupViewModel, PlaylistVideoRenderer,
                             PlaylistRenderer, ChannelRenderer, LockupViewModel, ContinuationItemRenderer,
                             ShowingResultsForRenderer, RichItemRenderer, ItemSectionRenderer, ChannelAgeGateRenderer,
                             UnknownListItem>;
  // Exactly one renderer per item; the index of the active member is what variant_name and
  // kVariantKeys go by.
  Value value;

  static constexpr std::string_view kName = "YouTubeListItem";
  // Eighteen keys for twelve typed members: several keys share a record, so "gridPlaylistRenderer"
  // (kKeys[7]) maps through kKeyVariant[7] = 4 to PlaylistRenderer.
  static constexpr std::array<std::string_view, 18> kKeys{
      "videoRenderer",     "gridVideoRenderer",   "compactVideoRenderer",    "reelItemRenderer",
      "shortsLockupViewModel", "playlistVideoRenderer", "playlistRenderer",  "gridPlaylistRenderer",
      "channelRenderer",   "lockupViewModel",     "continuationItemRenderer", "showingResultsForRenderer",
      "richItemRenderer",  "shelfRenderer",       "itemSectionRenderer",     "gridRenderer",
      "expandedShelfContentsRenderer", "channelAgeGateRenderer"};
  // Each entry is a Value index: "shelfRenderer" (kKeys[13]) gives 9, RichItemRenderer;
  // "gridRenderer" and "expandedShelfContentsRenderer" give 10, ItemSectionRenderer. No entry is
  // 12, so the catch-all is reached only when no key matches.
  static constexpr std::array<std::size_t, 18> kKeyVariant{0, 0, 0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 9, 10, 10, 10, 11};
  // The name of each variant: its primary key ("none" for the catch-all).
  static constexpr std::array<std::string_view, 13> kVariantKeys{
      "videoRenderer",   "reelItemRenderer", "shortsLockupViewModel",     "playlistVideoRenderer",
      "playlistRenderer", "channelRenderer", "lockupViewModel",           "continuationItemRenderer",
      "showingResultsForRenderer", "richItemRenderer", "itemSectionRenderer", "channelAgeGateRenderer", "none"};
  // True at indexes 8 to 11, the four records declared in this file with kStructVariant; every
  // other member, the catch-all included, is false.
  static constexpr std::array<bool, 13> kStructVariant{false, false, false, false, false, false, false,
                                                       false, true,  true,  true,  true,  false};
  // The index of UnknownListItem, the last member of Value.
  static constexpr std::size_t kCatchAll = 12;

  // Out of line: every page that holds list items reads them through this one instance.
  static bool decode(Element e, YouTubeListItem& out, Ctx& ctx);
  // Reports the primary key of the member, not the key that was read: an item read from
  // "gridVideoRenderer" gives index 0 and so "videoRenderer", and an unknown renderer gives
  // "none".
  std::string_view variant_name() const noexcept { return kVariantKeys[value.index()]; }
  bool operator==(const YouTubeListItem&) const = default;

  // Visits the items nested in this one (a rich item's content, an item section's list).
  template <class F>
  void for_each_child(F&& f) const {
    // A rich item with an empty box visits nothing.
    if (const auto* r = std::get_if<RichItemRenderer>(&value)) {
      if (r->content.has_value()) f(*r->content);
    } else if (const auto* s = std::get_if<ItemSectionRenderer>(&value)) {
      // The section's items are visited in list order; the section itself is not passed to f.
      for (const auto& i : s->contents.items) f(i);
    }
  }
};

// Both comparisons are written out here because YouTubeListItem is now complete.
inline bool RichItemRenderer::operator==(const RichItemRenderer& o) const { return content == o.content; }
inline bool ItemSectionRenderer::operator==(const ItemSectionRenderer& o) const { return contents == o.contents; }

// The list body of a tab, a section list or a playlist's video list: a lenient list.
struct YouTubeListRenderer {
  // The shared list body; every item is read through the same recursive ListItemCodec as nested
  // lists.
  LenientList<YouTubeListItem> contents;

  static constexpr std::string_view kName = "YouTubeListRenderer";
  static constexpr auto fields() { return std::tuple{field<&YouTubeListRenderer::contents, LenientCodec<ListItemCodec>>("contents")}; }
  bool operator==(const YouTubeListRenderer&) const = default;
};

struct YouTubeListRendererWrap {
  YouTubeListRenderer section_list_renderer;

  static constexpr std::string_view kName = "YouTubeListRendererWrap";
  static constexpr auto fields() {
    // The same list body is taken under "sectionListRenderer" or, through also(),
    // "richGridRenderer".
    return std::tuple{field<&YouTubeListRendererWrap::section_list_renderer>("sectionListRenderer").also("richGridRenderer")};
  }
  bool operator==(const YouTubeListRendererWrap&) const = default;
};

// Every warning of the lenient lists in a list of items, nested ones included, in document
// order; and visiting every item, nested ones included.
void collect_warnings(const LenientList<YouTubeListItem>& list, std::vector<std::string>& out);
// Visits depth first with each item before its children: a rich item that wraps an item section of
// two videos gives the rich item, the section, then the two videos.
template <class F>
void for_each_item(const LenientList<YouTubeListItem>& list, F&& f) {
  struct Walk {
    // Holds a reference to the caller's callable; Walk lives only for the duration of this call.
    F& f;
    void operator()(const YouTubeListItem& i) const {
      f(i);
      // Passes itself as the visitor, so the recursion goes as deep as the items nest.
      i.for_each_child(*this);
    }
  } walk{f};
  for (const auto& i : list.items) walk(i);
}

}  // namespace quarnet::response
