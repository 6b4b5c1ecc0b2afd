#pragma once
// The comments reply: one page of comments (the first, a later one, a page of replies or
// another sort order). Comments come in two forms, often side by side: the older renderer
// that carries everything inline, and the newer view model that carries only the entity keys
// of its content (the reply's entity mutations, entity.h).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/endpoint.h"
#include "quarnet/src/client/response/entity.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/text_codecs.h"

namespace quarnet::response {

// ---- The inline form

struct CreatorHeartRenderer {
  bool is_hearted = false;

  static constexpr std::string_view kName = "CreatorHeartRenderer";
  static constexpr auto fields() { return std::tuple{field<&CreatorHeartRenderer::is_hearted>("isHearted")}; }
  bool operator==(const CreatorHeartRenderer&) const = default;
};

struct CreatorHeart {
  CreatorHeartRenderer creator_heart_renderer;

  static constexpr std::string_view kName = "CreatorHeart";
  static constexpr auto fields() { return std::tuple{field<&CreatorHeart::creator_heart_renderer>("creatorHeartRenderer")}; }
  bool operator==(const CreatorHeart&) const = default;
};

struct CommentActionButtonsRenderer {
  std::optional<CreatorHeart> creator_heart;

  static constexpr std::string_view kName = "CommentActionButtonsRenderer";
  static constexpr auto fields() {
    return std::tuple{field<&CommentActionButtonsRenderer::creator_heart>("creatorHeart", Presence::Optional)};
  }
  bool operator==(const CommentActionButtonsRenderer&) const = default;
};

struct CommentActionButtons {
  CommentActionButtonsRenderer comment_action_buttons_renderer;

  static constexpr std::string_view kName = "CommentActionButtons";
  static constexpr auto fields() {
    return std::tuple{field<&CommentActionButtons::comment_action_buttons_renderer>("commentActionButtonsRenderer")};
  }
  bool operator==(const CommentActionButtons&) const = default;
};

struct AuthorCommentBadgeRenderer {
  Icon icon;

  static constexpr std::string_view kName = "AuthorCommentBadgeRenderer";
  static constexpr auto fields() { return std::tuple{field<&AuthorCommentBadgeRenderer::icon>("icon")}; }
  bool operator==(const AuthorCommentBadgeRenderer&) const = default;
};

struct AuthorCommentBadge {
  AuthorCommentBadgeRenderer author_comment_badge_renderer;

  static constexpr std::string_view kName = "AuthorCommentBadge";
  static constexpr auto fields() {
    return std::tuple{field<&AuthorCommentBadge::author_comment_badge_renderer>("authorCommentBadgeRenderer")};
  }
  bool operator==(const AuthorCommentBadge&) const = default;
};

// A comment that carries everything inline. Author name and link fall back to none rather
// than failing the comment.
struct CommentRenderer {
  std::optional<DocText> author_text;
  Thumbnails author_thumbnail;
  std::optional<BrowseEndpointWrap> author_endpoint;
  TextComponents content_text;
  DocText published_time_text;
  DocText comment_id;
  bool author_is_channel_owner = false;
  std::optional<AuthorCommentBadge> author_comment_badge;
  std::uint64_t reply_count = 0;
  std::optional<DocText> vote_count;  // the like count, as shown
  CommentActionButtons action_buttons;    // holds the creator's heart

  static constexpr std::string_view kName = "CommentRenderer";
  static constexpr auto fields() {
    using R = CommentRenderer;
    return std::tuple{
        field<&R::author_text, DefaultOnError<OptPlainTextCodec>>("authorText", Presence::DefaultedNone),
        field<&R::author_thumbnail>("authorThumbnail", Presence::Defaulted),
        field<&R::author_endpoint, DefaultOnError<OptCodec<RecordCodec<BrowseEndpointWrap>>>>("authorEndpoint",
                                                                                             Presence::DefaultedNone),
        field<&R::content_text, RichComponentsCodec>("contentText"),
        field<&R::published_time_text, PlainTextCodec>("publishedTimeText"),
        field<&R::comment_id>("commentId"),
        field<&R::author_is_channel_owner>("authorIsChannelOwner"),
        field<&R::author_comment_badge>("authorCommentBadge", Presence::Optional),
        field<&R::reply_count>("replyCount", Presence::Defaulted),
        field<&R::vote_count, OptPlainTextCodec>("voteCount", Presence::DefaultedNone),
        field<&R::action_buttons>("actionButtons")};
  }
  bool operator==(const CommentRenderer&) const = default;
};

struct Comment {
  CommentRenderer comment_renderer;

  static constexpr std::string_view kName = "Comment";
  static constexpr auto fields() { return std::tuple{field<&Comment::comment_renderer>("commentRenderer")}; }
  bool operator==(const Comment&) const = default;
};

// ---- The keyed form

// A comment that names its content by entity keys: "commentKey" (the `CommentEntityPayload`),
// "commentSurfaceKey" (the `CommentSurfaceEntityPayload`) and "toolbarStateKey" (the
// `EngagementToolbarStateEntityPayload`). "commentId" is the comment's own id, no entity key.
struct CommentViewModel {
  DocText comment_id;
  DocText comment_key;
  DocText comment_surface_key;
  DocText toolbar_state_key;

  static constexpr std::string_view kName = "CommentViewModel";
  static constexpr auto fields() {
    using R = CommentViewModel;
    return std::tuple{field<&R::comment_id>("commentId"), field<&R::comment_key>("commentKey"),
                      field<&R::comment_surface_key>("commentSurfaceKey"),
                      field<&R::toolbar_state_key>("toolbarStateKey")};
  }
  bool operator==(const CommentViewModel&) const = default;
};

struct CommentViewModelWrap {
  CommentViewModel comment_view_model;

  static constexpr std::string_view kName = "CommentViewModelWrap";
  static constexpr auto fields() { return std::tuple{field<&CommentViewModelWrap::comment_view_model>("commentViewModel")}; }
  bool operator==(const CommentViewModelWrap&) const = default;
};

// ---- The request for more items

struct ContinuationButtonRenderer {
  ContinuationEndpoint command;

  static constexpr std::string_view kName = "ContinuationButtonRenderer";
  static constexpr auto fields() { return std::tuple{field<&ContinuationButtonRenderer::command>("command")}; }
  bool operator==(const ContinuationButtonRenderer&) const = default;
};

struct ContinuationButton {
  ContinuationButtonRenderer button_renderer;

  static constexpr std::string_view kName = "ContinuationButton";
  static constexpr auto fields() { return std::tuple{field<&ContinuationButton::button_renderer>("buttonRenderer")}; }
  bool operator==(const ContinuationButton&) const = default;
};

struct ContinuationItemEndpoint {
  ContinuationEndpoint continuation_endpoint;

  static constexpr std::string_view kName = "ContinuationItemVariants::Endpoint";
  static constexpr bool kStructVariant = true;
  static constexpr bool kObjectOnly = true;
  static constexpr auto fields() {
    return std::tuple{field<&ContinuationItemEndpoint::continuation_endpoint>("continuationEndpoint")};
  }
  bool operator==(const ContinuationItemEndpoint&) const = default;
};

struct ContinuationItemButton {
  ContinuationButton button;

  static constexpr std::string_view kName = "ContinuationItemVariants::Button";
  static constexpr bool kStructVariant = true;
  static constexpr bool kObjectOnly = true;
  static constexpr auto fields() { return std::tuple{field<&ContinuationItemButton::button>("button")}; }
  bool operator==(const ContinuationItemButton&) const = default;
};

// The request for the next items: directly, or through a "show more replies" button.
struct ContinuationItemVariants {
  std::variant<ContinuationItemEndpoint, ContinuationItemButton> value;

  static constexpr std::string_view kName = "ContinuationItemVariants";
  static bool decode(Element e, ContinuationItemVariants& out, Ctx& ctx) {
    return decode_untagged<RecordCodec<ContinuationItemEndpoint>, RecordCodec<ContinuationItemButton>>(e, out.value,
                                                                                                      kName, ctx);
  }
  // The endpoint, whichever form carries it.
  const ContinuationEndpoint& endpoint() const noexcept {
    if (const auto* d = std::get_if<ContinuationItemEndpoint>(&value)) return d->continuation_endpoint;
    return std::get<ContinuationItemButton>(value).button.button_renderer.command;
  }
  bool operator==(const ContinuationItemVariants&) const = default;
};

// ---- Threads and the item set

struct CommentListItem;

struct RepliesRenderer {
  std::vector<CommentListItem> contents;  // the replies and the request for more; failing ones dropped

  static constexpr std::string_view kName = "RepliesRenderer";
  static constexpr auto fields();
  bool operator==(const RepliesRenderer&) const;
};

struct Replies {
  RepliesRenderer comment_replies_renderer;

  static constexpr std::string_view kName = "Replies";
  static constexpr auto fields() { return std::tuple{field<&Replies::comment_replies_renderer>("commentRepliesRenderer")}; }
  bool operator==(const Replies&) const = default;
};

enum class CommentPriority : std::uint8_t { Unknown, PinnedComment };
}  // namespace quarnet::response

template <>
struct json::ClosedSet<quarnet::response::CommentPriority> {
  using CommentPriority = quarnet::response::CommentPriority;
  static constexpr std::array<std::string_view, 2> kSpellings{"RENDERING_PRIORITY_UNKNOWN",
                                                              "RENDERING_PRIORITY_PINNED_COMMENT"};
  static constexpr std::array<CommentPriority, 2> kValues{CommentPriority::Unknown, CommentPriority::PinnedComment};
  static constexpr CommentPriority kDefault = CommentPriority::Unknown;
};

namespace quarnet::response {

// A top-level comment in either form (or both, or neither), with its replies and whether it
// is pinned.
struct CommentThreadRenderer {
  std::optional<Comment> comment;
  std::optional<CommentViewModelWrap> comment_view_model;
  Replies replies;
  CommentPriority rendering_priority = CommentPriority::Unknown;

  static constexpr std::string_view kName = "CommentThreadRenderer";
  static constexpr auto fields() {
    using R = CommentThreadRenderer;
    return std::tuple{field<&R::comment>("comment", Presence::Optional),
                      field<&R::comment_view_model>("commentViewModel", Presence::Optional),
                      field<&R::replies>("replies", Presence::Defaulted),
                      field<&R::rendering_priority, DefaultOnError<ClosedSetCodec<CommentPriority>>>(
                          "renderingPriority", Presence::Defaulted)};
  }
  bool operator==(const CommentThreadRenderer&) const = default;
};

// The count shown above the comments.
struct CommentsHeaderRenderer {
  std::optional<DocText> count_text;

  static constexpr std::string_view kName = "CommentListItem::CommentsHeaderRenderer";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() {
    return std::tuple{field<&CommentsHeaderRenderer::count_text, OptPlainTextCodec>("countText", Presence::DefaultedNone)};
  }
  bool operator==(const CommentsHeaderRenderer&) const = default;
};

// One item of a comments page or of a replies section, keyed by its single key. There is no
// catch-all: an unknown key fails the item.
struct CommentListItem {
  using Value = std::variant<CommentThreadRenderer, CommentRenderer, CommentViewModel, ContinuationItemVariants,
                             CommentsHeaderRenderer>;
  Value value;

  static constexpr std::string_view kName = "CommentListItem";
  static constexpr std::array<std::string_view, 5> kKeys{"commentThreadRenderer", "commentRenderer", "commentViewModel",
                                                         "continuationItemRenderer", "commentsHeaderRenderer"};
  static constexpr std::array<std::size_t, 5> kKeyVariant{0, 1, 2, 3, 4};
  static constexpr std::array<std::string_view, 5> kVariantKeys = kKeys;
  static constexpr std::array<bool, 5> kStructVariant{false, false, false, false, true};
  static bool decode(Element e, CommentListItem& out, Ctx& ctx) {
    return decode_single_key<CommentListItem>(e, out.value, ctx);
  }
  std::string_view variant_name() const noexcept { return kVariantKeys[value.index()]; }
  bool operator==(const CommentListItem&) const = default;
};

constexpr auto RepliesRenderer::fields() {
  return std::tuple{field<&RepliesRenderer::contents, SkipList<SelfCodec<CommentListItem>>>("contents")};
}
inline bool RepliesRenderer::operator==(const RepliesRenderer& o) const { return contents == o.contents; }

// ---- The reply

struct AppendComments {
  LenientList<CommentListItem> continuation_items;

  static constexpr std::string_view kName = "AppendComments";
  static constexpr auto fields() { return std::tuple{field<&AppendComments::continuation_items>("continuationItems")}; }
  bool operator==(const AppendComments&) const = default;
};

// One received endpoint: the page's items, sent as an append action or a reload command.
struct CommentsContItem {
  AppendComments append_continuation_items_action;

  static constexpr std::string_view kName = "CommentsContItem";
  static constexpr auto fields() {
    return std::tuple{field<&CommentsContItem::append_continuation_items_action>("appendContinuationItemsAction")
                          .also("reloadContinuationItemsCommand")};
  }
  bool operator==(const CommentsContItem&) const = default;
};

// The comments reply.
struct VideoComments {
  LenientList<CommentsContItem> on_response_received_endpoints;
  std::optional<FrameworkUpdates> framework_updates;  // none: view-model comments have no content

  static constexpr std::string_view kName = "VideoComments";
  static constexpr auto fields() {
    return std::tuple{field<&VideoComments::on_response_received_endpoints>("onResponseReceivedEndpoints"),
                      field<&VideoComments::framework_updates>("frameworkUpdates", Presence::Optional)};
  }
  bool operator==(const VideoComments&) const = default;

  // The mutations of the reply, empty without framework updates.
  const FrameworkUpdateMutations& mutations() const noexcept;
};

std::expected<Decoded<VideoComments>, DecodeError> decode_video_comments(json::Input body);

// Every warning of the reply's lenient lists: received endpoints, their comment items, then
// the mutations.
std::vector<std::string> warnings_of(const VideoComments& reply);

// Decoders of the records inside the reply, instantiated once in comments.cpp.
extern template std::expected<Decoded<VideoComments>, DecodeError> decode_text<VideoComments>(json::Input);
extern template std::expected<Decoded<CommentsContItem>, DecodeError> decode_text<CommentsContItem>(json::Input);
extern template std::expected<Decoded<CommentListItem>, DecodeError> decode_text<CommentListItem>(json::Input);

}  // namespace quarnet::response
