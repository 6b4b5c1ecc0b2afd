/*
 * Records for the watch-page reply, rooted at VideoDetails: an optional contents chain down to the
 * primary results and the related items, plus the engagement panels and the response context. Most
 * records are single-key wrappers that mirror the reply's nesting and list their keys, codecs and
 * presence in fields(). A choice between shapes is a variant record. TopLevelButton and
 * VideoResultsItem pick by an object's single key; ItemSection and EngagementPanelRenderer pick by
 * a tag field's value; each keeps its key or tag arrays in variant order. Loose lists are either
 * SkipList members that drop failing entries or LenientList members whose warnings warnings_of
 * collects.
 */
#pragma once
// The watch-page reply: the primary results (title, view count, like button, channel,
// description, the item sections that lead to the comments), the related videos, and the
// engagement panels (chapters, the comments' sort menu).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/list_item.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/text.h"
#include "quarnet/src/client/response/text_codecs.h"

namespace quarnet::response {

// ---- Primary information: title, view count, date, like button

struct ViewCountRenderer {
  // Read with PlainTextCodec, so any Text shape fits. A runs list of "1,234" and " views" becomes
  // "1,234 views", joined into the decode's arena, while a simpleText string is viewed without a
  // copy.
  DocText view_count;
  // Falls back to false when "isLive" is absent.
  bool is_live = false;

  static constexpr std::string_view kName = "ViewCountRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&ViewCountRenderer::view_count, PlainTextCodec>("viewCount"),
                      field<&ViewCountRenderer::is_live>("isLive", Presence::Defaulted)};
  }
  bool operator==(const ViewCountRenderer&) const = default;
};

// Wrapper for "videoViewCountRenderer", which VideoPrimaryInfoRenderer holds as optional.
struct ViewCount {
  ViewCountRenderer video_view_count_renderer;

  static constexpr std::string_view kName = "ViewCount";
  static constexpr auto fields() { return std::tuple{field<&ViewCount::video_view_count_renderer>("videoViewCountRenderer")}; }
  bool operator==(const ViewCount&) const = default;
};

// A like button of the older forms: its icon and its spoken label (which carries the count).
struct ToggleButton {
  // Both keys are required. The count stays inside the label string and is not parsed here.
  Icon default_icon;
  AccessibilityText accessibility_data;

  static constexpr std::string_view kName = "ToggleButton";
  static constexpr auto fields() {
    return std::tuple{field<&ToggleButton::default_icon>("defaultIcon"),
                      field<&ToggleButton::accessibility_data>("accessibilityData")};
  }
  bool operator==(const ToggleButton&) const = default;
};

// This is the likeButton of the segmented renderer form; the bar's own toggleButtonRenderer form
// holds a bare ToggleButton without this wrapper.
struct ToggleButtonWrap {
  ToggleButton toggle_button_renderer;

  static constexpr std::string_view kName = "ToggleButtonWrap";
  static constexpr auto fields() { return std::tuple{field<&ToggleButtonWrap::toggle_button_renderer>("toggleButtonRenderer")}; }
  bool operator==(const ToggleButtonWrap&) const = default;
};

// The like button of the view-model form: a chain of one-key objects down to the label.
struct ButtonViewModel {
  // No codec is named here, unlike the Text fields in this file that are read with PlainTextCodec.
  DocText accessibility_text;

  static constexpr std::string_view kName = "ButtonViewModel";
  static constexpr auto fields() { return std::tuple{field<&ButtonViewModel::accessibility_text>("accessibilityText")}; }
  bool operator==(const ButtonViewModel&) const = default;
};

struct ButtonViewModelWrap {
  ButtonViewModel button_view_model;

  static constexpr std::string_view kName = "ButtonViewModelWrap";
  static constexpr auto fields() { return std::tuple{field<&ButtonViewModelWrap::button_view_model>("buttonViewModel")}; }
  bool operator==(const ButtonViewModelWrap&) const = default;
};

struct ToggleButtonViewModel {
  ButtonViewModelWrap default_button_view_model;

  static constexpr std::string_view kName = "ToggleButtonViewModel";
  static constexpr auto fields() {
    return std::tuple{field<&ToggleButtonViewModel::default_button_view_model>("defaultButtonViewModel")};
  }
  bool operator==(const ToggleButtonViewModel&) const = default;
};

// The reply nests "toggleButtonViewModel" in "toggleButtonViewModel": two records, one key.
struct ToggleButtonViewModelWrap {
  ToggleButtonViewModel toggle_button_view_model;

  static constexpr std::string_view kName = "ToggleButtonViewModelWrap";
  static constexpr auto fields() {
    return std::tuple{field<&ToggleButtonViewModelWrap::toggle_button_view_model>("toggleButtonViewModel")};
  }
  bool operator==(const ToggleButtonViewModelWrap&) const = default;
};

struct LikeButtonViewModel {
  ToggleButtonViewModelWrap toggle_button_view_model;

  static constexpr std::string_view kName = "LikeButtonViewModel";
  static constexpr auto fields() {
    return std::tuple{field<&LikeButtonViewModel::toggle_button_view_model>("toggleButtonViewModel")};
  }
  bool operator==(const LikeButtonViewModel&) const = default;
};

// As with ToggleButtonViewModelWrap, the reply repeats "likeButtonViewModel" twice, so two records
// each read one of them.
struct LikeButtonViewModelWrap {
  LikeButtonViewModel like_button_view_model;

  static constexpr std::string_view kName = "LikeButtonViewModelWrap";
  static constexpr auto fields() {
    return std::tuple{field<&LikeButtonViewModelWrap::like_button_view_model>("likeButtonViewModel")};
  }
  bool operator==(const LikeButtonViewModelWrap&) const = default;
};

struct SegmentedLikeDislikeButtonRenderer {
  ToggleButtonWrap like_button;

  // The TopLevelButton:: prefix and kStructVariant true match slot 1 of
  // TopLevelButton::kStructVariant.
  static constexpr std::string_view kName = "TopLevelButton::SegmentedLikeDislikeButtonRenderer";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() { return std::tuple{field<&SegmentedLikeDislikeButtonRenderer::like_button>("likeButton")}; }
  bool operator==(const SegmentedLikeDislikeButtonRenderer&) const = default;
};

// The full path to the label is segmentedLikeDislikeButtonViewModel → likeButtonViewModel →
// likeButtonViewModel → toggleButtonViewModel → toggleButtonViewModel → defaultButtonViewModel →
// buttonViewModel → accessibilityText. Every level is required, so a gap anywhere fails the
// button.
struct SegmentedLikeDislikeButtonViewModel {
  LikeButtonViewModelWrap like_button_view_model;

  static constexpr std::string_view kName = "TopLevelButton::SegmentedLikeDislikeButtonViewModel";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() {
    return std::tuple{field<&SegmentedLikeDislikeButtonViewModel::like_button_view_model>("likeButtonViewModel")};
  }
  bool operator==(const SegmentedLikeDislikeButtonViewModel&) const = default;
};

// A button of the action bar, in one of the three forms of the like button. Other buttons
// (share, save, ...) fail and are dropped from the bar's skip list.
struct TopLevelButton {
  using Value = std::variant<ToggleButton, SegmentedLikeDislikeButtonRenderer, SegmentedLikeDislikeButtonViewModel>;
  Value value;

  static constexpr std::string_view kName = "TopLevelButton";
  // Key i selects variant kKeyVariant[i], which is the identity here; for example, an object whose
  // one key is "segmentedLikeDislikeButtonViewModel" becomes variant 2. These keys, the variant
  // order and kStructVariant must therefore move together. The bare ToggleButton slot is false,
  // and its record declares no kStructVariant.
  static constexpr std::array<std::string_view, 3> kKeys{"toggleButtonRenderer", "segmentedLikeDislikeButtonRenderer",
                                                         "segmentedLikeDislikeButtonViewModel"};
  static constexpr std::array<std::size_t, 3> kKeyVariant{0, 1, 2};
  static constexpr std::array<std::string_view, 3> kVariantKeys = kKeys;
  static constexpr std::array<bool, 3> kStructVariant{false, true, true};
  static bool decode(Element e, TopLevelButton& out, Ctx& ctx) { return decode_single_key<TopLevelButton>(e, out.value, ctx); }
  bool operator==(const TopLevelButton&) const = default;
};

struct VideoActionsMenu {
  // The key is required. A bar whose buttons all fail keeps an empty list rather than failing.
  std::vector<TopLevelButton> top_level_buttons;

  static constexpr std::string_view kName = "VideoActionsMenu";
  static constexpr auto fields() {
    return std::tuple{field<&VideoActionsMenu::top_level_buttons, SkipList<SelfCodec<TopLevelButton>>>("topLevelButtons")};
  }
  bool operator==(const VideoActionsMenu&) const = default;
};

struct VideoActions {
  // Wrapper for "menuRenderer", which is required, so primary info without it fails.
  VideoActionsMenu menu_renderer;

  static constexpr std::string_view kName = "VideoActions";
  static constexpr auto fields() { return std::tuple{field<&VideoActions::menu_renderer>("menuRenderer")}; }
  bool operator==(const VideoActions&) const = default;
};

struct VideoPrimaryInfoRenderer {
  DocText title;
  std::optional<ViewCount> view_count;
  VideoActions video_actions;
  std::optional<DocText> date_text;

  // The prefix and kStructVariant true match slot 0 of VideoResultsItem::kStructVariant.
  static constexpr std::string_view kName = "VideoResultsItem::VideoPrimaryInfoRenderer";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() {
    using R = VideoPrimaryInfoRenderer;
    // title is required. viewCount is Optional and dateText DefaultedNone, so a missing view count
    // or date leaves none. OptPlainTextCodec also turns a null dateText into none.
    return std::tuple{field<&R::title, PlainTextCodec>("title"), field<&R::view_count>("viewCount", Presence::Optional),
                      field<&R::video_actions>("videoActions"),
                      field<&R::date_text, OptPlainTextCodec>("dateText", Presence::DefaultedNone)};
  }
  bool operator==(const VideoPrimaryInfoRenderer&) const = default;
};

// ---- Secondary information: channel, description, metadata rows

struct VideoOwnerRenderer {
  // RichFirstCodec fails on a title with no runs, which fails the owner and with it the whole
  // secondary info. Runs after the first are ignored.
  TextComponent title;  // the channel's name, linked to the channel (the first run)
  Thumbnails thumbnail;
  std::optional<DocText> subscriber_count_text;
  // Defaulted and skipped per badge: with no key there are no badges, and a failing badge is
  // dropped on its own.
  std::vector<ChannelBadge> badges;

  static constexpr std::string_view kName = "VideoOwnerRenderer";
  static constexpr auto fields() {
    using R = VideoOwnerRenderer;
    return std::tuple{field<&R::title, RichFirstCodec>("title"), field<&R::thumbnail>("thumbnail"),
                      field<&R::subscriber_count_text, OptPlainTextCodec>("subscriberCountText", Presence::DefaultedNone),
                      field<&R::badges, SkipList<RecordCodec<ChannelBadge>>>("badges", Presence::Defaulted)};
  }
  bool operator==(const VideoOwnerRenderer&) const = default;
};

struct VideoOwner {
  // Required, so secondary info without "owner" fails.
  VideoOwnerRenderer video_owner_renderer;

  static constexpr std::string_view kName = "VideoOwner";
  static constexpr auto fields() { return std::tuple{field<&VideoOwner::video_owner_renderer>("videoOwnerRenderer")}; }
  bool operator==(const VideoOwner&) const = default;
};

// One metadata row below the description (its values, each a rich text; failing ones dropped).
struct MetadataRowRenderer {
  // A value without "runs" is not dropped: RichTextInternal defaults runs, so the value stays as
  // an empty TextComponents.
  std::vector<TextComponents> contents;

  static constexpr std::string_view kName = "MetadataRowRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&MetadataRowRenderer::contents, SkipList<RichComponentsCodec>>("contents")};
  }
  bool operator==(const MetadataRowRenderer&) const = default;
};

struct MetadataRow {
  MetadataRowRenderer metadata_row_renderer;

  static constexpr std::string_view kName = "MetadataRow";
  static constexpr auto fields() { return std::tuple{field<&MetadataRow::metadata_row_renderer>("metadataRowRenderer")}; }
  bool operator==(const MetadataRow&) const = default;
};

struct MetadataRowContainerRenderer {
  // The key is required. A row that does not decode is left out, and the others keep their order.
  std::vector<MetadataRow> rows;

  static constexpr std::string_view kName = "MetadataRowContainerRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&MetadataRowContainerRenderer::rows, SkipList<RecordCodec<MetadataRow>>>("rows")};
  }
  bool operator==(const MetadataRowContainerRenderer&) const = default;
};

struct MetadataRowContainer {
  MetadataRowContainerRenderer metadata_row_container_renderer;

  static constexpr std::string_view kName = "MetadataRowContainer";
  static constexpr auto fields() {
    return std::tuple{field<&MetadataRowContainer::metadata_row_container_renderer>("metadataRowContainerRenderer")};
  }
  bool operator==(const MetadataRowContainer&) const = default;
};

struct VideoSecondaryInfoRenderer {
  VideoOwner owner;
  std::optional<TextComponents> description;             // the older, runs form
  std::optional<TextComponents> attributed_description;  // the newer, attributed form
  std::optional<MetadataRowContainer> metadata_row_container;

  static constexpr std::string_view kName = "VideoResultsItem::VideoSecondaryInfoRenderer";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() {
    using R = VideoSecondaryInfoRenderer;
    // The two description forms are independent. description is Optional and attributedDescription
    // DefaultedNone, so a reply may fill either, both or neither. metadataRowContainer sits inside
    // DefaultOnError, so a malformed container leaves none instead of failing this variant.
    return std::tuple{
        field<&R::owner>("owner"), field<&R::description, OptCodec<RichComponentsCodec>>("description", Presence::Optional),
        field<&R::attributed_description, OptCodec<AttributedComponentsCodec>>("attributedDescription",
                                                                               Presence::DefaultedNone),
        field<&R::metadata_row_container, DefaultOnError<OptCodec<RecordCodec<MetadataRowContainer>>>>(
            "metadataRowContainer", Presence::DefaultedNone)};
  }
  bool operator==(const VideoSecondaryInfoRenderer&) const = default;
};

// ---- Item sections: the comments entry point and the first comments page

struct CommentsEntryPointHeaderRenderer {
  // Takes any Text shape through PlainTextCodec; the count is kept as the reply's display string.
  DocText comment_count;

  static constexpr std::string_view kName = "CommentsEntryPointHeaderRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&CommentsEntryPointHeaderRenderer::comment_count, PlainTextCodec>("commentCount")};
  }
  bool operator==(const CommentsEntryPointHeaderRenderer&) const = default;
};

struct ItemSectionCommentCount {
  CommentsEntryPointHeaderRenderer comments_entry_point_header_renderer;

  static constexpr std::string_view kName = "ItemSectionCommentCount";
  static constexpr auto fields() {
    return std::tuple{
        field<&ItemSectionCommentCount::comments_entry_point_header_renderer>("commentsEntryPointHeaderRenderer")};
  }
  bool operator==(const ItemSectionCommentCount&) const = default;
};

struct ItemSectionComments {
  ContinuationItemRenderer continuation_item_renderer;  // the request for the first comments page

  static constexpr std::string_view kName = "ItemSectionComments";
  static constexpr auto fields() {
    return std::tuple{field<&ItemSectionComments::continuation_item_renderer>("continuationItemRenderer")};
  }
  bool operator==(const ItemSectionComments&) const = default;
};

// An item section of the primary results, tagged by its "sectionIdentifier".
struct ItemSection {
  struct CommentsEntryPoint {
    // Entries without commentsEntryPointHeaderRenderer, or whose count does not decode, are
    // dropped.
    std::vector<ItemSectionCommentCount> contents;

    static constexpr std::string_view kName = "ItemSection::CommentsEntryPoint";
    static constexpr bool kStructVariant = true;
    static constexpr auto fields() {
      return std::tuple{field<&CommentsEntryPoint::contents, SkipList<RecordCodec<ItemSectionCommentCount>>>("contents")};
    }
    bool operator==(const CommentsEntryPoint&) const = default;
  };
  struct CommentItemSection {
    // Likewise, only entries holding a decodable continuationItemRenderer survive.
    std::vector<ItemSectionComments> contents;

    static constexpr std::string_view kName = "ItemSection::CommentItemSection";
    static constexpr bool kStructVariant = true;
    static constexpr auto fields() {
      return std::tuple{field<&CommentItemSection::contents, SkipList<RecordCodec<ItemSectionComments>>>("contents")};
    }
    bool operator==(const CommentItemSection&) const = default;
  };
  // Any other section: nothing of it is read.
  using None = Ignored;

  using Value = std::variant<CommentsEntryPoint, CommentItemSection, None>;
  Value value;

  static constexpr std::string_view kName = "ItemSection";
  static constexpr std::string_view kTag = "sectionIdentifier";
  // Tag value i selects variant i. "none" names the None variant explicitly, and there is no
  // kCatchAll.
  static constexpr std::array<std::string_view, 3> kTagValues{"comments-entry-point", "comment-item-section", "none"};
  // Strict: an unknown or missing identifier fails. Where the watch page holds a section it
  // reads it by default-on-error.
  static bool decode(Element e, ItemSection& out, Ctx& ctx);
  bool operator==(const ItemSection&) const = default;
};

// A section as the primary results hold it: any failure (an unknown or missing identifier, a
// variant that does not decode) is the `None` section, and nothing is reported.
struct StrictItemSection {
  using Stored = ItemSection;
  static ItemSection default_value() { return ItemSection{ItemSection::None{}}; }
  static bool decode(Element e, ItemSection& out, Ctx& ctx) { return ItemSection::decode(e, out, ctx); }
};

}  // namespace quarnet::response

// Makes DefaultOnError<StrictItemSection> the codec chosen for ItemSection wherever no codec is
// named.
template <>
struct json::AutoCodecFor<quarnet::response::ItemSection> {
  using type = DefaultOnError<quarnet::response::StrictItemSection>;
};

namespace quarnet::response {

// One element of the primary results, keyed by its single key; any other key is `Other`.
struct VideoResultsItem {
  using Other = Ignored;
  using Value = std::variant<VideoPrimaryInfoRenderer, VideoSecondaryInfoRenderer, ItemSection, Other>;
  // Other is Ignored, so the content under an unknown key is not read.
  Value value;

  static constexpr std::string_view kName = "VideoResultsItem";
  static constexpr std::array<std::string_view, 3> kKeys{"videoPrimaryInfoRenderer", "videoSecondaryInfoRenderer",
                                                         "itemSectionRenderer"};
  static constexpr std::array<std::size_t, 3> kKeyVariant{0, 1, 2};
  static constexpr std::array<std::string_view, 3> kVariantKeys = kKeys;
  // Four flags for the four variants: the primary and secondary renderers are struct variants,
  // while ItemSection and Other are not.
  static constexpr std::array<bool, 4> kStructVariant{true, true, false, false};
  // Any key outside kKeys gives Other. For example, an object whose one key is unlisted decodes as
  // variant 3 and reports "other" from variant_name.
  static constexpr std::size_t kCatchAll = 3;
  static constexpr std::array<std::string_view, 4> kVariantNames{"videoPrimaryInfoRenderer", "videoSecondaryInfoRenderer",
                                                                 "itemSectionRenderer", "other"};
  static bool decode(Element e, VideoResultsItem& out, Ctx& ctx) {
    return decode_single_key<VideoResultsItem>(e, out.value, ctx);
  }
  // Indexes kVariantNames by value.index(), so the names must stay in variant order.
  std::string_view variant_name() const noexcept { return kVariantNames[value.index()]; }
  bool operator==(const VideoResultsItem&) const = default;
};

// ---- Engagement panels: chapters and the comments' sort menu

struct MacroMarkersListItemWatchEndpoint {
  // Required, so a chapter without startTimeSeconds fails its entry in the chapter list.
  std::uint32_t start_time_seconds = 0;

  static constexpr std::string_view kName = "MacroMarkersListItemWatchEndpoint";
  static constexpr auto fields() {
    return std::tuple{field<&MacroMarkersListItemWatchEndpoint::start_time_seconds>("startTimeSeconds")};
  }
  bool operator==(const MacroMarkersListItemWatchEndpoint&) const = default;
};

struct MacroMarkersListItemOnTap {
  // Required inside onTap, so a chapter without a watchEndpoint fails as well.
  MacroMarkersListItemWatchEndpoint watch_endpoint;

  static constexpr std::string_view kName = "MacroMarkersListItemOnTap";
  static constexpr auto fields() { return std::tuple{field<&MacroMarkersListItemOnTap::watch_endpoint>("watchEndpoint")}; }
  bool operator==(const MacroMarkersListItemOnTap&) const = default;
};

// One chapter: where it starts, its images and its title.
struct MacroMarkersListItemRenderer {
  MacroMarkersListItemOnTap on_tap;
  Thumbnails thumbnail;
  DocText title;

  static constexpr std::string_view kName = "MacroMarkersListItemRenderer";
  static constexpr auto fields() {
    using R = MacroMarkersListItemRenderer;
    // onTap and title are required and thumbnail is Defaulted. The title takes any Text shape.
    return std::tuple{field<&R::on_tap>("onTap"), field<&R::thumbnail>("thumbnail", Presence::Defaulted),
                      field<&R::title, PlainTextCodec>("title")};
  }
  bool operator==(const MacroMarkersListItemRenderer&) const = default;
};

struct MacroMarkersListItem {
  MacroMarkersListItemRenderer macro_markers_list_item_renderer;

  static constexpr std::string_view kName = "MacroMarkersListItem";
  static constexpr auto fields() {
    return std::tuple{field<&MacroMarkersListItem::macro_markers_list_item_renderer>("macroMarkersListItemRenderer")};
  }
  bool operator==(const MacroMarkersListItem&) const = default;
};

struct ChapterMarkersContent {
  // This list carries warnings, which warnings_of in video_details.cpp appends after the panels'
  // own.
  ContentsRendererLogged<MacroMarkersListItem> macro_markers_list_renderer;

  static constexpr std::string_view kName = "ChapterMarkersContent";
  static constexpr auto fields() {
    return std::tuple{field<&ChapterMarkersContent::macro_markers_list_renderer>("macroMarkersListRenderer")};
  }
  bool operator==(const ChapterMarkersContent&) const = default;
};

// One entry of the comments' sort menu: the request for the comments in that order.
struct CommentItemSectionHeaderMenuItem {
  // Required, so a menu item without serviceEndpoint is dropped from subMenuItems.
  ContinuationEndpoint service_endpoint;

  static constexpr std::string_view kName = "CommentItemSectionHeaderMenuItem";
  static constexpr auto fields() { return std::tuple{field<&CommentItemSectionHeaderMenuItem::service_endpoint>("serviceEndpoint")}; }
  bool operator==(const CommentItemSectionHeaderMenuItem&) const = default;
};

struct CommentItemSectionHeaderMenuRenderer {
  // The key is required. Failing entries are dropped, so the menu may keep fewer orders than the
  // reply lists.
  std::vector<CommentItemSectionHeaderMenuItem> sub_menu_items;

  static constexpr std::string_view kName = "CommentItemSectionHeaderMenuRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&CommentItemSectionHeaderMenuRenderer::sub_menu_items,
                            SkipList<RecordCodec<CommentItemSectionHeaderMenuItem>>>("subMenuItems")};
  }
  bool operator==(const CommentItemSectionHeaderMenuRenderer&) const = default;
};

struct CommentItemSectionHeaderMenu {
  CommentItemSectionHeaderMenuRenderer sort_filter_sub_menu_renderer;

  static constexpr std::string_view kName = "CommentItemSectionHeaderMenu";
  static constexpr auto fields() {
    return std::tuple{field<&CommentItemSectionHeaderMenu::sort_filter_sub_menu_renderer>("sortFilterSubMenuRenderer")};
  }
  bool operator==(const CommentItemSectionHeaderMenu&) const = default;
};

struct CommentItemSectionHeaderRenderer {
  CommentItemSectionHeaderMenu menu;

  static constexpr std::string_view kName = "CommentItemSectionHeaderRenderer";
  static constexpr auto fields() { return std::tuple{field<&CommentItemSectionHeaderRenderer::menu>("menu")}; }
  bool operator==(const CommentItemSectionHeaderRenderer&) const = default;
};

struct CommentItemSectionHeader {
  CommentItemSectionHeaderRenderer engagement_panel_title_header_renderer;

  static constexpr std::string_view kName = "CommentItemSectionHeader";
  static constexpr auto fields() {
    return std::tuple{
        field<&CommentItemSectionHeader::engagement_panel_title_header_renderer>("engagementPanelTitleHeaderRenderer")};
  }
  bool operator==(const CommentItemSectionHeader&) const = default;
};

struct EngagementPanelMacroMarkersDescriptionChapters {
  ChapterMarkersContent content;

  static constexpr std::string_view kName = "EngagementPanelRenderer::EngagementPanelMacroMarkersDescriptionChapters";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() { return std::tuple{field<&EngagementPanelMacroMarkersDescriptionChapters::content>("content")}; }
  bool operator==(const EngagementPanelMacroMarkersDescriptionChapters&) const = default;
};

struct EngagementPanelCommentsSection {
  CommentItemSectionHeader header;

  static constexpr std::string_view kName = "EngagementPanelRenderer::EngagementPanelCommentsSection";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() { return std::tuple{field<&EngagementPanelCommentsSection::header>("header")}; }
  bool operator==(const EngagementPanelCommentsSection&) const = default;
};

// A panel, tagged by its "targetId"; any other target is `Other`, and the rest of it is not read.
struct EngagementPanelRenderer {
  using Other = Ignored;
  using Value = std::variant<EngagementPanelMacroMarkersDescriptionChapters, EngagementPanelCommentsSection, Other>;
  Value value;

  static constexpr std::string_view kName = "EngagementPanelRenderer";
  // Target value i selects variant i; for example, "engagement-panel-comments-section" gives
  // variant 1, which variant_name reports as "comments". kVariantNames follows the same order.
  static constexpr std::string_view kTag = "targetId";
  static constexpr std::array<std::string_view, 2> kTagValues{"engagement-panel-macro-markers-description-chapters",
                                                              "engagement-panel-comments-section"};
  static constexpr std::size_t kCatchAll = 2;
  static constexpr std::array<std::string_view, 3> kVariantNames{"chapters", "comments", "other"};
  static bool decode(Element e, EngagementPanelRenderer& out, Ctx& ctx) {
    return decode_internally_tagged<EngagementPanelRenderer>(e, out.value, ctx);
  }
  std::string_view variant_name() const noexcept { return kVariantNames[value.index()]; }
  bool operator==(const EngagementPanelRenderer&) const = default;
};

struct EngagementPanel {
  // Required, so a panel without engagementPanelSectionListRenderer fails its entry in the lenient
  // engagement_panels list.
  EngagementPanelRenderer engagement_panel_section_list_renderer;

  static constexpr std::string_view kName = "EngagementPanel";
  static constexpr auto fields() {
    return std::tuple{field<&EngagementPanel::engagement_panel_section_list_renderer>("engagementPanelSectionListRenderer")};
  }
  bool operator==(const EngagementPanel&) const = default;
};

// ---- The reply and its wrappers

struct VideoResults {
  LenientList<VideoResultsItem> contents;

  static constexpr std::string_view kName = "VideoResults";
  // Defaulted: results without "contents" give an empty list, so primary_results returns a pointer
  // to that empty list, not null.
  static constexpr auto fields() { return std::tuple{field<&VideoResults::contents>("contents", Presence::Defaulted)}; }
  bool operator==(const VideoResults&) const = default;
};

struct VideoResultsWrap {
  VideoResults results;

  static constexpr std::string_view kName = "VideoResultsWrap";
  static constexpr auto fields() { return std::tuple{field<&VideoResultsWrap::results>("results")}; }
  bool operator==(const VideoResultsWrap&) const = default;
};

// The related videos, and the continuations of the older music form.
struct RecommendationResults {
  // Both are Optional. A missing "results" makes related_items return null; when present, the list
  // is read leniently through LenientCodec<ListItemCodec>.
  std::optional<LenientList<YouTubeListItem>> results;
  // Music continuations are read per entry, and failing ones are dropped.
  std::optional<std::vector<MusicContinuationData>> continuations;

  static constexpr std::string_view kName = "RecommendationResults";
  static constexpr auto fields() {
    using R = RecommendationResults;
    return std::tuple{field<&R::results, OptCodec<LenientCodec<ListItemCodec>>>("results", Presence::Optional),
                      field<&R::continuations, OptCodec<SkipList<RecordCodec<MusicContinuationData>>>>(
                          "continuations", Presence::Optional)};
  }
  bool operator==(const RecommendationResults&) const = default;
};

struct RecommendationResultsWrap {
  RecommendationResults secondary_results;

  static constexpr std::string_view kName = "RecommendationResultsWrap";
  static constexpr auto fields() { return std::tuple{field<&RecommendationResultsWrap::secondary_results>("secondaryResults")}; }
  bool operator==(const RecommendationResultsWrap&) const = default;
};

struct TwoColumnWatchNextResults {
  VideoResultsWrap results;
  // Optional, so a watch page with no related column still decodes; results is required.
  std::optional<RecommendationResultsWrap> secondary_results;

  static constexpr std::string_view kName = "TwoColumnWatchNextResults";
  static constexpr auto fields() {
    return std::tuple{field<&TwoColumnWatchNextResults::results>("results"),
                      field<&TwoColumnWatchNextResults::secondary_results>("secondaryResults", Presence::Optional)};
  }
  bool operator==(const TwoColumnWatchNextResults&) const = default;
};

namespace video_details {
struct Contents {
  TwoColumnWatchNextResults two_column_watch_next_results;

  static constexpr std::string_view kName = "Contents";
  static constexpr auto fields() { return std::tuple{field<&Contents::two_column_watch_next_results>("twoColumnWatchNextResults")}; }
  bool operator==(const Contents&) const = default;
};
}  // namespace video_details

struct CurrentVideoWatchEndpoint {
  // Required within the endpoint, which VideoDetails itself holds as optional.
  DocText video_id;

  static constexpr std::string_view kName = "CurrentVideoWatchEndpoint";
  static constexpr auto fields() { return std::tuple{field<&CurrentVideoWatchEndpoint::video_id>("videoId")}; }
  bool operator==(const CurrentVideoWatchEndpoint&) const = default;
};

struct CurrentVideoEndpoint {
  CurrentVideoWatchEndpoint watch_endpoint;

  static constexpr std::string_view kName = "CurrentVideoEndpoint";
  static constexpr auto fields() { return std::tuple{field<&CurrentVideoEndpoint::watch_endpoint>("watchEndpoint")}; }
  bool operator==(const CurrentVideoEndpoint&) const = default;
};

// The watch-page reply.
struct VideoDetails {
  // Optional: without "contents", both accessors return null. engagementPanels and responseContext
  // are required keys.
  std::optional<video_details::Contents> contents;
  std::optional<CurrentVideoEndpoint> current_video_endpoint;
  // A panel that fails is left out of items and reported in warnings, which warnings_of copies
  // before the chapter lists.
  LenientList<EngagementPanel> engagement_panels;
  ResponseContext response_context;

  static constexpr std::string_view kName = "VideoDetails";
  static constexpr auto fields() {
    using R = VideoDetails;
    return std::tuple{field<&R::contents>("contents", Presence::Optional),
                      field<&R::current_video_endpoint>("currentVideoEndpoint", Presence::Optional),
                      field<&R::engagement_panels>("engagementPanels"), field<&R::response_context>("responseContext")};
  }
  bool operator==(const VideoDetails&) const = default;

  // The primary results and the related items; empty when the reply has none.
  const LenientList<VideoResultsItem>* primary_results() const noexcept;
  // Null when contents, secondaryResults or its results are missing; a present empty list still
  // yields a pointer.
  const LenientList<YouTubeListItem>* related_items() const noexcept;
};

// Runs decode_text<VideoDetails>, which is instantiated once in video_details.cpp.
std::expected<Decoded<VideoDetails>, DecodeError> decode_video_details(json::Input body);

// Every warning of the reply's lenient lists: primary results, related items (nested lists
// after their own), panels, then the chapter lists of the decoded panels.
std::vector<std::string> warnings_of(const VideoDetails& reply);

// Decoders of the records inside the reply, instantiated once in video_details.cpp.
extern template std::expected<Decoded<VideoDetails>, DecodeError> decode_text<VideoDetails>(json::Input);
// Through these instantiations, the two records can also be decoded as standalone documents.
extern template std::expected<Decoded<VideoResultsItem>, DecodeError> decode_text<VideoResultsItem>(json::Input);
extern template std::expected<Decoded<EngagementPanel>, DecodeError> decode_text<EngagementPanel>(json::Input);

}  // namespace quarnet::response
