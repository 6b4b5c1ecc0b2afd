#pragma once
// The playlist reply: the playlist's entries, its header (the older renderer or the newer
// page-header view model), the sidebar with description, cover and statistics, and alerts.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/endpoint.h"
#include "quarnet/src/client/response/list_item.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/text_codecs.h"

namespace quarnet::response {

// ---- Entries

// The playlist's entries: a lenient list of list items.
struct PlaylistVideoListRenderer {
  YouTubeListRenderer playlist_video_list_renderer;

  static constexpr std::string_view kName = "PlaylistVideoListRenderer";
  static constexpr auto fields() {
    return std::tuple{
        field<&PlaylistVideoListRenderer::playlist_video_list_renderer>("playlistVideoListRenderer").also("richGridRenderer")};
  }
  bool operator==(const PlaylistVideoListRenderer&) const = default;
};

namespace playlist {

// A section of the playlist page; sections of other kinds are dropped from its list.
struct ItemSection {
  ContentsRenderer<PlaylistVideoListRenderer> item_section_renderer;

  static constexpr std::string_view kName = "ItemSection";
  static constexpr auto fields() { return std::tuple{field<&ItemSection::item_section_renderer>("itemSectionRenderer")}; }
  bool operator==(const ItemSection&) const = default;
};

}  // namespace playlist

// ---- Sidebar

struct PlaylistThumbnailRenderer {
  ThumbnailsWrap playlist_video_thumbnail_renderer;

  static constexpr std::string_view kName = "PlaylistThumbnailRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&PlaylistThumbnailRenderer::playlist_video_thumbnail_renderer>("playlistVideoThumbnailRenderer")
                          .also("playlistCustomThumbnailRenderer")};
  }
  bool operator==(const PlaylistThumbnailRenderer&) const = default;
};

struct SidebarPrimaryInfoRenderer {
  std::optional<TextComponents> description;  // every run a component
  PlaylistThumbnailRenderer thumbnail_renderer;
  std::vector<DocText> stats;  // video count, views, last update, as shown

  static constexpr std::string_view kName = "SidebarPrimaryInfoRenderer";
  static constexpr auto fields() {
    using R = SidebarPrimaryInfoRenderer;
    return std::tuple{field<&R::description, OptCodec<RichComponentsCodec>>("description", Presence::Optional),
                      field<&R::thumbnail_renderer>("thumbnailRenderer"),
                      field<&R::stats, ListCodec<PlainTextCodec>>("stats")};
  }
  bool operator==(const SidebarPrimaryInfoRenderer&) const = default;
};

struct SidebarItemPrimary {
  SidebarPrimaryInfoRenderer playlist_sidebar_primary_info_renderer;

  static constexpr std::string_view kName = "SidebarItemPrimary";
  static constexpr auto fields() {
    return std::tuple{field<&SidebarItemPrimary::playlist_sidebar_primary_info_renderer>("playlistSidebarPrimaryInfoRenderer")};
  }
  bool operator==(const SidebarItemPrimary&) const = default;
};

namespace playlist {

// The sidebar: only its primary item is kept; items of other kinds are dropped.
struct Sidebar {
  ContentsRenderer<SidebarItemPrimary> playlist_sidebar_renderer;

  static constexpr std::string_view kName = "Sidebar";
  static constexpr auto fields() { return std::tuple{field<&Sidebar::playlist_sidebar_renderer>("playlistSidebarRenderer")}; }
  bool operator==(const Sidebar&) const = default;
};

// ---- The classic header

struct PlaylistHeaderBanner {
  ThumbnailsWrap hero_playlist_thumbnail_renderer;

  static constexpr std::string_view kName = "PlaylistHeaderBanner";
  static constexpr auto fields() {
    return std::tuple{field<&PlaylistHeaderBanner::hero_playlist_thumbnail_renderer>("heroPlaylistThumbnailRenderer")};
  }
  bool operator==(const PlaylistHeaderBanner&) const = default;
};

// One byline text (video count, views, last update).
struct Byline {
  TextBox playlist_byline_renderer;

  static constexpr std::string_view kName = "Byline";
  static constexpr auto fields() { return std::tuple{field<&Byline::playlist_byline_renderer>("playlistBylineRenderer")}; }
  bool operator==(const Byline&) const = default;
};

struct HeaderRenderer {
  DocText playlist_id;
  DocText title;
  std::optional<DocText> description_text;  // none when it does not decode
  DocText num_videos_text;
  std::optional<TextComponents> owner_text;  // the owner's name with its link
  std::optional<PlaylistHeaderBanner> playlist_header_banner;
  std::vector<Byline> byline;

  static constexpr std::string_view kName = "HeaderRenderer";
  static constexpr auto fields() {
    using R = HeaderRenderer;
    return std::tuple{field<&R::playlist_id>("playlistId"), field<&R::title, PlainTextCodec>("title"),
                      field<&R::description_text, DefaultOnError<OptPlainTextCodec>>("descriptionText",
                                                                                     Presence::DefaultedNone),
                      field<&R::num_videos_text, PlainTextCodec>("numVideosText"),
                      field<&R::owner_text, OptCodec<RichComponentsCodec>>("ownerText", Presence::Optional),
                      field<&R::playlist_header_banner>("playlistHeaderBanner", Presence::Optional),
                      field<&R::byline>("byline", Presence::Defaulted)};
  }
  bool operator==(const HeaderRenderer&) const = default;
};

// ---- The page-header view model

struct PhTitleInner {
  DocText text;  // the playlist title (the text object's "content")

  static constexpr std::string_view kName = "PhTitleInner";
  static constexpr auto fields() { return std::tuple{field<&PhTitleInner::text, PlainTextCodec>("text")}; }
  bool operator==(const PhTitleInner&) const = default;
};

struct PhTitleView {
  PhTitleInner dynamic_text_view_model;

  static constexpr std::string_view kName = "PhTitleView";
  static constexpr auto fields() { return std::tuple{field<&PhTitleView::dynamic_text_view_model>("dynamicTextViewModel")}; }
  bool operator==(const PhTitleView&) const = default;
};

struct PhDescription2 {
  std::optional<DocText> description;

  static constexpr std::string_view kName = "PhDescription2";
  static constexpr auto fields() {
    return std::tuple{field<&PhDescription2::description, OptPlainTextCodec>("description", Presence::Optional)};
  }
  bool operator==(const PhDescription2&) const = default;
};

struct PhDescription {
  PhDescription2 description_preview_view_model;

  static constexpr std::string_view kName = "PhDescription";
  static constexpr auto fields() {
    return std::tuple{field<&PhDescription::description_preview_view_model>("descriptionPreviewViewModel")};
  }
  bool operator==(const PhDescription&) const = default;
};

struct PhHeroImage {
  ImageView content_preview_image_view_model;

  static constexpr std::string_view kName = "PhHeroImage";
  static constexpr auto fields() {
    return std::tuple{field<&PhHeroImage::content_preview_image_view_model>("contentPreviewImageViewModel")};
  }
  bool operator==(const PhHeroImage&) const = default;
};

}  // namespace playlist

// A button of the header's actions, with its tap target (the play-all link). Buttons whose
// command is no link are dropped from their row.
struct ButtonAction {
  OnTapWrap button_view_model;

  static constexpr std::string_view kName = "ButtonAction";
  static constexpr auto fields() { return std::tuple{field<&ButtonAction::button_view_model>("buttonViewModel")}; }
  bool operator==(const ButtonAction&) const = default;
};

namespace playlist {

struct ActionsRow {
  std::vector<ButtonAction> actions;

  static constexpr std::string_view kName = "ActionsRow";
  static constexpr auto fields() { return std::tuple{field<&ActionsRow::actions, SkipList<RecordCodec<ButtonAction>>>("actions")}; }
  bool operator==(const ActionsRow&) const = default;
};

struct PhActions2 {
  std::vector<ActionsRow> actions_rows;

  static constexpr std::string_view kName = "PhActions2";
  static constexpr auto fields() { return std::tuple{field<&PhActions2::actions_rows>("actionsRows")}; }
  bool operator==(const PhActions2&) const = default;
};

struct PhActions {
  PhActions2 flexible_actions_view_model;

  static constexpr std::string_view kName = "PhActions";
  static constexpr auto fields() { return std::tuple{field<&PhActions::flexible_actions_view_model>("flexibleActionsViewModel")}; }
  bool operator==(const PhActions&) const = default;
};

struct PageHeaderRendererInner {
  PhTitleView title;
  PhMetadataView metadata;  // rows with the owner's avatar stack
  PhActions actions;
  PhDescription description;
  PhHeroImage hero_image;

  static constexpr std::string_view kName = "PageHeaderRendererInner";
  static constexpr auto fields() {
    using R = PageHeaderRendererInner;
    return std::tuple{field<&R::title>("title"), field<&R::metadata>("metadata"), field<&R::actions>("actions"),
                      field<&R::description>("description"), field<&R::hero_image>("heroImage")};
  }
  bool operator==(const PageHeaderRendererInner&) const = default;
};

using PageHeader = ContentRenderer<PageHeaderRendererContent<PageHeaderRendererInner>>;

// The header in one of its two layouts, keyed by its single key. Strict: a header of another
// kind, or one that does not decode, fails the reply.
struct Header {
  using Value = std::variant<HeaderRenderer, PageHeader>;
  Value value;

  static constexpr std::string_view kName = "Header";
  static constexpr std::array<std::string_view, 2> kKeys{"playlistHeaderRenderer", "pageHeaderRenderer"};
  static constexpr std::array<std::size_t, 2> kKeyVariant{0, 1};
  static constexpr std::array<std::string_view, 2> kVariantKeys = kKeys;
  static constexpr std::array<bool, 2> kStructVariant{false, false};
  static bool decode(Element e, Header& out, Ctx& ctx);
  bool operator==(const Header&) const = default;
};

}  // namespace playlist

// ---- The reply

// A tab of the playlist page: its content leads to a section list of item sections.
using PlaylistTab = Tab<ContentRenderer<SectionList<ContentsRenderer<playlist::ItemSection>>>>;

// The playlist reply. Tabs without content, sections of other kinds and alerts that do not
// decode are left out.
struct Playlist {
  std::optional<TwoColumnBrowseResults<PlaylistTab>> contents;
  std::optional<playlist::Header> header;
  std::optional<playlist::Sidebar> sidebar;
  std::vector<Alert> alerts;
  ResponseContext response_context;

  static constexpr std::string_view kName = "Playlist";
  static constexpr auto fields() {
    using R = Playlist;
    return std::tuple{field<&R::contents>("contents", Presence::Optional), field<&R::header>("header", Presence::Optional),
                      field<&R::sidebar>("sidebar", Presence::Optional),
                      field<&R::alerts, DefaultOnError<ListCodec<RecordCodec<Alert>>>>("alerts", Presence::Defaulted),
                      field<&R::response_context>("responseContext")};
  }
  bool operator==(const Playlist&) const = default;

  // The tabs, empty without contents.
  const std::vector<PlaylistTab>& tabs() const noexcept;
};

std::expected<Decoded<Playlist>, DecodeError> decode_playlist(json::Input body);

// Every warning of the entry lists (nested lists after their own), in document order.
std::vector<std::string> warnings_of(const Playlist& reply);

// Visits every entry list of the reply (each section's video list).
template <class F>
void for_each_entry_list(const Playlist& reply, F&& f) {
  for (const auto& tab : reply.tabs())
    for (const auto& section : tab.tab_renderer.content.section_list_renderer.contents)
      for (const auto& list : section.item_section_renderer.contents) f(list.playlist_video_list_renderer.contents);
}

// Decoders of the records inside the reply, instantiated once in playlist.cpp.
extern template std::expected<Decoded<Playlist>, DecodeError> decode_text<Playlist>(json::Input);
extern template std::expected<Decoded<playlist::Header>, DecodeError> decode_text<playlist::Header>(json::Input);
extern template std::expected<Decoded<playlist::Header>, DecodeError> decode_element<playlist::Header>(Element, std::size_t);
extern template std::expected<Decoded<playlist::Sidebar>, DecodeError> decode_text<playlist::Sidebar>(json::Input);
extern template std::expected<Decoded<playlist::Sidebar>, DecodeError> decode_element<playlist::Sidebar>(Element, std::size_t);
extern template std::expected<Decoded<playlist::ItemSection>, DecodeError> decode_text<playlist::ItemSection>(json::Input);
extern template std::expected<Decoded<SidebarItemPrimary>, DecodeError> decode_text<SidebarItemPrimary>(json::Input);
extern template std::expected<Decoded<ButtonAction>, DecodeError> decode_text<ButtonAction>(json::Input);

}  // namespace quarnet::response
