/*
 * Declares the records that page replies share, each describing its JSON shape with kName and a
 * fields() tuple binding members to keys, which the shared record codec walks; most are one-field
 * wrappers that mirror one nesting level of the reply. Lists that must survive entries of unknown
 * kinds use SkipList, which drops failures, or LenientList, which leaves warnings.
 * ContentsRenderer, ContinuationEndpoint and MetadataPart define their own decode instead. The
 * enums' spellings live in json::ClosedSet specializations, so the namespace is closed and
 * reopened around each of them.
 */
#pragma once
// Blocks that the page replies share: renderer wrappers, list wrappers, images, continuation
// markers, page-header metadata rows, icons and badges, alerts, the response context and the
// error reply.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/endpoint.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/text.h"
#include "quarnet/src/client/response/text_codecs.h"

namespace quarnet::response {

// ---- Renderer wrappers, generic over what they hold

template <class T>
struct ContentRenderer {
  // The wrapped value sits under "content" and is read with the codec for T, since no codec is
  // named in the binding.
  T content;

  // kName is the name this record carries in decode errors, as ContentsRenderer::decode shows by
  // passing its own kName into its Expectation.
  static constexpr std::string_view kName = "ContentRenderer";
  // The key string is the reply's camelCase spelling, not the member's name; renaming a member
  // does not change what is read.
  static constexpr auto fields() { return std::tuple{field<&ContentRenderer::content>("content")}; }
  // The defaulted comparison is member-wise, so it is usable only when T has == itself.
  bool operator==(const ContentRenderer&) const = default;
};

// Like ContentRenderer, one value of T under one fixed key, here "tabRenderer".
template <class T>
struct Tab {
  T tab_renderer;

  static constexpr std::string_view kName = "Tab";
  static constexpr auto fields() { return std::tuple{field<&Tab::tab_renderer>("tabRenderer")}; }
  bool operator==(const Tab&) const = default;
};

// One value of T under "sectionListRenderer".
template <class T>
struct SectionList {
  T section_list_renderer;

  static constexpr std::string_view kName = "SectionList";
  static constexpr auto fields() { return std::tuple{field<&SectionList::section_list_renderer>("sectionListRenderer")}; }
  bool operator==(const SectionList&) const = default;
};

// One value of T under "pageHeaderViewModel".
template <class T>
struct PageHeaderRendererContent {
  T page_header_view_model;

  static constexpr std::string_view kName = "PageHeaderRendererContent";
  static constexpr auto fields() {
    return std::tuple{field<&PageHeaderRendererContent::page_header_view_model>("pageHeaderViewModel")};
  }
  bool operator==(const PageHeaderRendererContent&) const = default;
};

// A list under "contents" (or "items"), lenient: failing items become warnings.
template <class T>
struct ContentsRendererLogged {
  LenientList<T> contents;

  static constexpr std::string_view kName = "ContentsRendererLogged";
  static constexpr auto fields() {
    return std::tuple{field<&ContentsRendererLogged::contents>("contents").also("items")};
  }
  bool operator==(const ContentsRendererLogged&) const = default;
};

// A list under "contents", "items" or "tabs", as a skip list: failing elements are dropped
// silently. The three keys never clash: a later one replaces the list of an earlier one.
// Holds tab lists and the like, never the list items whose failures must be reported.
template <class T>
struct ContentsRenderer {
  std::vector<T> contents;

  static constexpr std::string_view kName = "ContentsRenderer";
  bool operator==(const ContentsRenderer&) const = default;

  // Walks every key in document order instead of looking one up, so each of the three keys that
  // occurs is decoded in turn.
  static bool decode(Element e, ContentsRenderer& out, Ctx& ctx) {
    // A value that is not an object fails as a wrong type against a struct expectation named by
    // kName.
    if (e.type() != ElementType::OBJECT)
      return ctx.invalid_type(e, Expectation{Expectation::Kind::Struct, kName, 1, false, {}});
    json::Object obj = e.get_object().value_unsafe();
    bool found = false;
    for (auto kv : obj) {
      if (kv.key != "contents" && kv.key != "items" && kv.key != "tabs") continue;
      // Clearing on each matching key, not once before the loop, is what makes a later key replace
      // an earlier list instead of appending to it, e.g. {"contents":[a],"tabs":[b,c]} ends with b
      // and c only.
      out.contents.clear();
      // Elements that T's codec rejects are left out, but a false return from the list decoder
      // itself aborts the whole record with its fault in ctx.
      if (!SkipList<CodecOf<T>>::decode(kv.value, out.contents, ctx)) return false;
      found = true;
    }
    // An object with none of the three keys is reported as missing "contents"; once any key was
    // decoded, even to an empty list, the short-circuit skips that report.
    return found || ctx.missing_field("contents");
  }
};

// The tabs of a browse page.
template <class T>
struct TwoColumnBrowseResults {
  // Holds the skip-list wrapper rather than the lenient one, so a tab that fails to decode
  // disappears without a warning.
  ContentsRenderer<T> two_column_browse_results_renderer;

  static constexpr std::string_view kName = "TwoColumnBrowseResults";
  static constexpr auto fields() {
    return std::tuple{field<&TwoColumnBrowseResults::two_column_browse_results_renderer>(
        "twoColumnBrowseResultsRenderer")};
  }
  bool operator==(const TwoColumnBrowseResults&) const = default;
};

// ---- Images

// One size of an image.
struct Thumbnail {
  // A view into the reply's bytes: it is valid only while the Decoded holding its backing lives,
  // so a mapper must copy it to keep it longer.
  DocText url;
  // Unsigned 32-bit, so only values from 0 to 4294967295 can be held.
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static constexpr std::string_view kName = "Thumbnail";
  static constexpr auto fields() {
    return std::tuple{field<&Thumbnail::url>("url"), field<&Thumbnail::width>("width"),
                      field<&Thumbnail::height>("height")};
  }
  bool operator==(const Thumbnail&) const = default;
};

// The sizes of one image, in document order; one bad size fails them all.
struct Thumbnails {
  std::vector<Thumbnail> thumbnails;

  static constexpr std::string_view kName = "Thumbnails";
  static constexpr auto fields() {
    // Unlike the other bindings in this section, Presence::Defaulted is given here, and "sources"
    // fills the same vector as "thumbnails".
    return std::tuple{field<&Thumbnails::thumbnails>("thumbnails", Presence::Defaulted).also("sources")};
  }
  bool operator==(const Thumbnails&) const = default;
};

struct ThumbnailsWrap {
  // Also bound with Presence::Defaulted, the same presence the inner list has.
  Thumbnails thumbnail;

  static constexpr std::string_view kName = "ThumbnailsWrap";
  static constexpr auto fields() { return std::tuple{field<&ThumbnailsWrap::thumbnail>("thumbnail", Presence::Defaulted)}; }
  bool operator==(const ThumbnailsWrap&) const = default;
};

struct ImageView {
  // Bound without a Presence argument, unlike the same member type in ThumbnailsWrap.
  Thumbnails image;

  static constexpr std::string_view kName = "ImageView";
  static constexpr auto fields() { return std::tuple{field<&ImageView::image>("image")}; }
  bool operator==(const ImageView&) const = default;
};

// The path read is {"avatarViewModel":{"image":{"thumbnails" or
// "sources":[{"url","width","height"}]}}}.
struct AvatarViewModel {
  ImageView avatar_view_model;

  static constexpr std::string_view kName = "AvatarViewModel";
  static constexpr auto fields() { return std::tuple{field<&AvatarViewModel::avatar_view_model>("avatarViewModel")}; }
  bool operator==(const AvatarViewModel&) const = default;
};

// A badge text drawn over an image.
struct TextBox {
  DocText text;

  static constexpr std::string_view kName = "TextBox";
  // The text is read by PlainTextCodec, named explicitly instead of the default codec for a
  // DocText.
  static constexpr auto fields() { return std::tuple{field<&TextBox::text, PlainTextCodec>("text")}; }
  bool operator==(const TextBox&) const = default;
};

// The element type of the badge skip list below; a badge that fails this record is dropped there,
// not reported.
struct ThumbnailBadges {
  TextBox thumbnail_badge_view_model;

  static constexpr std::string_view kName = "ThumbnailBadges";
  static constexpr auto fields() {
    return std::tuple{field<&ThumbnailBadges::thumbnail_badge_view_model>("thumbnailBadgeViewModel")};
  }
  bool operator==(const ThumbnailBadges&) const = default;
};

// The badges of an overlay. The newer bottom overlay ("thumbnailBottomOverlayViewModel")
// carries the same badges under "badges"; many lockups send their duration only there.
struct ThumbnailOverlayBadgeViewModel {
  std::vector<ThumbnailBadges> thumbnail_badges;

  static constexpr std::string_view kName = "ThumbnailOverlayBadgeViewModel";
  static constexpr auto fields() {
    return std::tuple{
        field<&ThumbnailOverlayBadgeViewModel::thumbnail_badges, SkipList<RecordCodec<ThumbnailBadges>>>("thumbnailBadges")
            .also("badges")};
  }
  bool operator==(const ThumbnailOverlayBadgeViewModel&) const = default;
};

struct ImageViewOverlay {
  ThumbnailOverlayBadgeViewModel thumbnail_overlay_badge_view_model;

  static constexpr std::string_view kName = "ImageViewOverlay";
  static constexpr auto fields() {
    // Both overlay keys fill the same member, so callers find the badges in one place whichever
    // overlay the reply used.
    return std::tuple{field<&ImageViewOverlay::thumbnail_overlay_badge_view_model>("thumbnailOverlayBadgeViewModel")
                          .also("thumbnailBottomOverlayViewModel")};
  }
  bool operator==(const ImageViewOverlay&) const = default;
};

// An image with badge overlays; overlays of other kinds are dropped.
struct ImageViewOl {
  Thumbnails image;
  std::vector<ImageViewOverlay> overlays;

  static constexpr std::string_view kName = "ImageViewOl";
  static constexpr auto fields() {
    return std::tuple{field<&ImageViewOl::image>("image"),
                      field<&ImageViewOl::overlays, SkipList<RecordCodec<ImageViewOverlay>>>("overlays")};
  }
  bool operator==(const ImageViewOl&) const = default;
};

// The path read is {"thumbnailViewModel":{"image":{...},"overlays":[...]}}, with the image sizes
// as in Thumbnails.
struct ThumbnailViewModelWrap {
  ImageViewOl thumbnail_view_model;

  static constexpr std::string_view kName = "ThumbnailViewModelWrap";
  static constexpr auto fields() {
    return std::tuple{field<&ThumbnailViewModelWrap::thumbnail_view_model>("thumbnailViewModel")};
  }
  bool operator==(const ThumbnailViewModelWrap&) const = default;
};

// ---- Rich text boxes and page-header metadata

// Attributed text kept as its first component.
struct TextComponentBox {
  TextComponent text;

  static constexpr std::string_view kName = "TextComponentBox";
  // The same codec MetadataPart uses for its "text" kind, so both keep attributed text the same
  // way.
  static constexpr auto fields() { return std::tuple{field<&TextComponentBox::text, AttributedFirstCodec>("text")}; }
  bool operator==(const TextComponentBox&) const = default;
};

struct AvatarStack {
  TextComponentBox avatar_stack_view_model;

  // The name is qualified with MetadataPart and kStructVariant is set because this record is the
  // struct alternative of MetadataPart's variant; decode reports a bare "avatarStack" string as a
  // unit variant where a struct variant was expected.
  static constexpr std::string_view kName = "MetadataPart::AvatarStack";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() { return std::tuple{field<&AvatarStack::avatar_stack_view_model>("avatarStackViewModel")}; }
  bool operator==(const AvatarStack&) const = default;
};

// One part of a page-header metadata row, keyed by its kind: "text" (attributed text kept as
// one component) or "avatarStack". Real replies put other keys beside the kind key
// ("accessibilityLabel", "maxLines", "enableTruncation"): exactly one kind key is required and
// the others are skipped, so those parts are not lost.
struct MetadataPart {
  // decode picks the alternative by the index of the matched key in kKinds: 0 for "text", 1 for
  // "avatarStack".
  std::variant<TextComponent, AvatarStack> value;

  static constexpr std::string_view kName = "MetadataPart";
  // Order matters: kKinds[0] and kKinds[1] map to the variant's alternatives 0 and 1 and to the
  // newtype and struct wording of decode's errors, so reordering either side alone misroutes
  // content.
  static constexpr std::array<std::string_view, 2> kKinds{"text", "avatarStack"};
  static bool decode(Element e, MetadataPart& out, Ctx& ctx);
  bool operator==(const MetadataPart&) const = default;
};

struct PhMetadataRow {
  std::vector<MetadataPart> metadata_parts;

  static constexpr std::string_view kName = "PhMetadataRow";
  static constexpr auto fields() {
    // SelfCodec reaches MetadataPart::decode; a part it rejects, such as one with two kind keys,
    // is dropped from the row instead of failing it.
    return std::tuple{field<&PhMetadataRow::metadata_parts, SkipList<SelfCodec<MetadataPart>>>("metadataParts")};
  }
  bool operator==(const PhMetadataRow&) const = default;
};

struct PhMetadataView2 {
  std::vector<PhMetadataRow> metadata_rows;

  static constexpr std::string_view kName = "PhMetadataView2";
  static constexpr auto fields() {
    // A row that fails is dropped in the same way, leaving the other rows.
    return std::tuple{field<&PhMetadataView2::metadata_rows, SkipList<RecordCodec<PhMetadataRow>>>("metadataRows")};
  }
  bool operator==(const PhMetadataView2&) const = default;
};

// The full path is
// {"contentMetadataViewModel":{"metadataRows":[{"metadataParts":[{"text":{...}}]}]}}.
struct PhMetadataView {
  PhMetadataView2 content_metadata_view_model;

  static constexpr std::string_view kName = "PhMetadataView";
  static constexpr auto fields() {
    return std::tuple{field<&PhMetadataView::content_metadata_view_model>("contentMetadataViewModel")};
  }
  bool operator==(const PhMetadataView&) const = default;
};

// ---- Continuations

struct ContinuationCommand {
  // A view into the reply, like every DocText: copy it before the Decoded that holds it is
  // released.
  DocText token;

  static constexpr std::string_view kName = "ContinuationCommand";
  static constexpr auto fields() { return std::tuple{field<&ContinuationCommand::token>("token")}; }
  bool operator==(const ContinuationCommand&) const = default;
};

struct ContinuationCommandWrap {
  ContinuationCommand continuation_command;

  static constexpr std::string_view kName = "ContinuationCommandWrap";
  static constexpr auto fields() {
    return std::tuple{field<&ContinuationCommandWrap::continuation_command>("continuationCommand")};
  }
  bool operator==(const ContinuationCommandWrap&) const = default;
};

// Commands of other kinds are dropped.
struct CommandExecutorCommand {
  // A command that does not decode as ContinuationCommandWrap is skipped, so this vector may be
  // empty even when the reply had commands.
  std::vector<ContinuationCommandWrap> commands;

  static constexpr std::string_view kName = "CommandExecutorCommand";
  static constexpr auto fields() {
    return std::tuple{field<&CommandExecutorCommand::commands, SkipList<RecordCodec<ContinuationCommandWrap>>>("commands")};
  }
  bool operator==(const CommandExecutorCommand&) const = default;
};

struct CommandExecutorCommandWrap {
  CommandExecutorCommand command_executor_command;

  static constexpr std::string_view kName = "CommandExecutorCommandWrap";
  static constexpr auto fields() {
    return std::tuple{field<&CommandExecutorCommandWrap::command_executor_command>("commandExecutorCommand")};
  }
  bool operator==(const CommandExecutorCommandWrap&) const = default;
};

// The token of the next page: a continuation command, or a command executor holding some.
struct ContinuationEndpoint {
  std::variant<ContinuationCommandWrap, CommandExecutorCommandWrap> value;

  static constexpr std::string_view kName = "ContinuationEndpoint";
  // No key in the value says which alternative it is: decode_untagged is given the two record
  // codecs in the variant's order, with kName for its error.
  static bool decode(Element e, ContinuationEndpoint& out, Ctx& ctx) {
    return decode_untagged<RecordCodec<ContinuationCommandWrap>, RecordCodec<CommandExecutorCommandWrap>>(
        e, out.value, kName, ctx);
  }
  bool operator==(const ContinuationEndpoint&) const = default;
};

// The token sits under "continuationEndpoint", in either of ContinuationEndpoint's two shapes.
struct ContinuationItemRenderer {
  ContinuationEndpoint continuation_endpoint;

  static constexpr std::string_view kName = "ContinuationItemRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&ContinuationItemRenderer::continuation_endpoint>("continuationEndpoint")};
  }
  bool operator==(const ContinuationItemRenderer&) const = default;
};

struct MusicContinuationDataInner {
  DocText continuation;

  static constexpr std::string_view kName = "MusicContinuationDataInner";
  static constexpr auto fields() { return std::tuple{field<&MusicContinuationDataInner::continuation>("continuation")}; }
  bool operator==(const MusicContinuationDataInner&) const = default;
};

struct MusicContinuationData {
  MusicContinuationDataInner next_continuation_data;

  static constexpr std::string_view kName = "MusicContinuationData";
  static constexpr auto fields() {
    return std::tuple{
        field<&MusicContinuationData::next_continuation_data>("nextContinuationData").also("nextRadioContinuationData")};
  }
  bool operator==(const MusicContinuationData&) const = default;
};

// ---- Icons, badges, alerts

enum class IconType : std::uint8_t { Check, OfficialArtistBadge, Like };
}  // namespace quarnet::response

// Declared in namespace json, where the shared templates look it up; kSpellings[i] is the JSON
// string for kValues[i], so both arrays must keep one order and length, e.g.
// "OFFICIAL_ARTIST_BADGE" at index 1 gives OfficialArtistBadge.
template <>
struct json::ClosedSet<quarnet::response::IconType> {
  using IconType = quarnet::response::IconType;
  static constexpr std::array<std::string_view, 3> kSpellings{"CHECK", "OFFICIAL_ARTIST_BADGE", "LIKE"};
  static constexpr std::array<IconType, 3> kValues{IconType::Check, IconType::OfficialArtistBadge, IconType::Like};
};

namespace quarnet::response {

struct Icon {
  // Check is only the initial value and cannot be told apart from a decoded "CHECK".
  IconType icon_type = IconType::Check;

  static constexpr std::string_view kName = "Icon";
  static constexpr auto fields() { return std::tuple{field<&Icon::icon_type>("iconType")}; }
  bool operator==(const Icon&) const = default;
};

enum class ChannelBadgeStyle : std::uint8_t { Verified, VerifiedArtist };
}  // namespace quarnet::response

// The same positional pairing as IconType's: "BADGE_STYLE_TYPE_VERIFIED_ARTIST" at index 1 gives
// VerifiedArtist.
template <>
struct json::ClosedSet<quarnet::response::ChannelBadgeStyle> {
  using ChannelBadgeStyle = quarnet::response::ChannelBadgeStyle;
  static constexpr std::array<std::string_view, 2> kSpellings{"BADGE_STYLE_TYPE_VERIFIED",
                                                              "BADGE_STYLE_TYPE_VERIFIED_ARTIST"};
  static constexpr std::array<ChannelBadgeStyle, 2> kValues{ChannelBadgeStyle::Verified,
                                                            ChannelBadgeStyle::VerifiedArtist};
};

namespace quarnet::response {

struct ChannelBadgeRenderer {
  // Verified is only the initial value and cannot be told apart from a decoded verified style.
  ChannelBadgeStyle style = ChannelBadgeStyle::Verified;

  static constexpr std::string_view kName = "ChannelBadgeRenderer";
  static constexpr auto fields() { return std::tuple{field<&ChannelBadgeRenderer::style>("style")}; }
  bool operator==(const ChannelBadgeRenderer&) const = default;
};

// The path read is {"metadataBadgeRenderer":{"style":"BADGE_STYLE_TYPE_VERIFIED"}}.
struct ChannelBadge {
  ChannelBadgeRenderer metadata_badge_renderer;

  static constexpr std::string_view kName = "ChannelBadge";
  static constexpr auto fields() { return std::tuple{field<&ChannelBadge::metadata_badge_renderer>("metadataBadgeRenderer")}; }
  bool operator==(const ChannelBadge&) const = default;
};

struct Alert {
  // Reuses TextBox, so the alert's "text" also goes through PlainTextCodec.
  TextBox alert_renderer;

  static constexpr std::string_view kName = "Alert";
  static constexpr auto fields() { return std::tuple{field<&Alert::alert_renderer>("alertRenderer")}; }
  bool operator==(const Alert&) const = default;
};

// ---- Reply-level blocks

struct ResponseContext {
  std::optional<DocText> visitor_data;

  static constexpr std::string_view kName = "ResponseContext";
  // Bound with Presence::Optional on an optional member, the only such binding in this header.
  static constexpr auto fields() { return std::tuple{field<&ResponseContext::visitor_data>("visitorData", Presence::Optional)}; }
  bool operator==(const ResponseContext&) const = default;
};

struct ErrorResponseContent {
  // A std::string rather than a DocText, so the message owns its bytes and does not depend on the
  // reply's backing.
  std::string message;

  static constexpr std::string_view kName = "ErrorResponseContent";
  static constexpr auto fields() { return std::tuple{field<&ErrorResponseContent::message>("message")}; }
  bool operator==(const ErrorResponseContent&) const = default;
};

// The site's error reply.
struct ErrorResponse {
  ErrorResponseContent error;

  static constexpr std::string_view kName = "ErrorResponse";
  static constexpr auto fields() { return std::tuple{field<&ErrorResponse::error>("error")}; }
  bool operator==(const ErrorResponse&) const = default;
};

// Parses body as one whole JSON text and returns the plain ErrorResponse, without a backing; parse
// and decode failures both come back as the DecodeError.
std::expected<ErrorResponse, DecodeError> decode_error_response(std::string_view body);

}  // namespace quarnet::response
