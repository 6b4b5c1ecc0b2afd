#pragma once
// Entity mutations: the content that newer comment replies send beside their items. A
// comment view model holds only keys; the author, text, counts, heart state and voice-reply
// transcript arrive here, each payload under its entity key. Pairing keys with payloads is the
// mapping's business: the records keep both sides byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/text_codecs.h"

namespace quarnet::response {

// ---- The payloads

struct CommentProperties {
  TextComponents content;      // the comment's text with its links
  DocText published_time;  // its age, as shown

  static constexpr std::string_view kName = "CommentProperties";
  static constexpr auto fields() {
    return std::tuple{field<&CommentProperties::content, AttributedComponentsCodec>("content"),
                      field<&CommentProperties::published_time>("publishedTime")};
  }
  bool operator==(const CommentProperties&) const = default;
};

struct CommentAuthor {
  DocText channel_id;
  DocText display_name;
  bool is_verified = false;
  bool is_artist = false;
  bool is_creator = false;  // the author made the video

  static constexpr std::string_view kName = "CommentAuthor";
  static constexpr auto fields() {
    using R = CommentAuthor;
    return std::tuple{field<&R::channel_id>("channelId"), field<&R::display_name>("displayName"),
                      field<&R::is_verified>("isVerified", Presence::Defaulted),
                      field<&R::is_artist>("isArtist", Presence::Defaulted),
                      field<&R::is_creator>("isCreator", Presence::Defaulted)};
  }
  bool operator==(const CommentAuthor&) const = default;
};

// The counts as shown ("1.2K"), not numbers.
struct CommentToolbar {
  DocText like_count_notliked;
  DocText reply_count;

  static constexpr std::string_view kName = "CommentToolbar";
  static constexpr auto fields() {
    return std::tuple{field<&CommentToolbar::like_count_notliked>("likeCountNotliked"),
                      field<&CommentToolbar::reply_count>("replyCount")};
  }
  bool operator==(const CommentToolbar&) const = default;
};

// The content of a keyed comment.
struct CommentEntityPayload {
  CommentProperties properties;
  std::optional<CommentAuthor> author;  // none when it does not decode
  CommentToolbar toolbar;
  ImageView avatar;

  static constexpr std::string_view kName = "CommentEntityPayload";
  static constexpr auto fields() {
    using R = CommentEntityPayload;
    return std::tuple{field<&R::properties>("properties"),
                      field<&R::author, DefaultOnError<OptCodec<RecordCodec<CommentAuthor>>>>("author",
                                                                                             Presence::DefaultedNone),
                      field<&R::toolbar>("toolbar"), field<&R::avatar>("avatar", Presence::Defaulted)};
  }
  bool operator==(const CommentEntityPayload&) const = default;
};

struct VoiceReplyContainer2 {
  TextComponents transcript_text;

  static constexpr std::string_view kName = "VoiceReplyContainer2";
  static constexpr auto fields() {
    return std::tuple{field<&VoiceReplyContainer2::transcript_text, AttributedComponentsCodec>("transcriptText")};
  }
  bool operator==(const VoiceReplyContainer2&) const = default;
};

// The reply nests "voiceReplyContainerViewModel" in "voiceReplyContainerViewModel".
struct VoiceReplyContainer {
  VoiceReplyContainer2 voice_reply_container_view_model;

  static constexpr std::string_view kName = "VoiceReplyContainer";
  static constexpr auto fields() {
    return std::tuple{field<&VoiceReplyContainer::voice_reply_container_view_model>("voiceReplyContainerViewModel")};
  }
  bool operator==(const VoiceReplyContainer&) const = default;
};

// A keyed comment's surface: the transcript of a voice reply, when it is one.
struct CommentSurfaceEntityPayload {
  std::optional<VoiceReplyContainer> voice_reply_container_view_model;

  static constexpr std::string_view kName = "CommentSurfaceEntityPayload";
  static constexpr auto fields() {
    return std::tuple{field<&CommentSurfaceEntityPayload::voice_reply_container_view_model>(
        "voiceReplyContainerViewModel", Presence::Optional)};
  }
  bool operator==(const CommentSurfaceEntityPayload&) const = default;
};

enum class HeartState : std::uint8_t { Unhearted, Hearted };
}  // namespace quarnet::response

template <>
struct json::ClosedSet<quarnet::response::HeartState> {
  using HeartState = quarnet::response::HeartState;
  static constexpr std::array<std::string_view, 2> kSpellings{"TOOLBAR_HEART_STATE_UNHEARTED",
                                                              "TOOLBAR_HEART_STATE_HEARTED"};
  static constexpr std::array<HeartState, 2> kValues{HeartState::Unhearted, HeartState::Hearted};
};

namespace quarnet::response {

// A keyed comment's toolbar state: whether the creator hearted it. Another state fails the
// mutation (a warning of the mutation list).
struct EngagementToolbarStateEntityPayload {
  HeartState heart_state = HeartState::Unhearted;

  static constexpr std::string_view kName = "Payload::EngagementToolbarStateEntityPayload";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() { return std::tuple{field<&EngagementToolbarStateEntityPayload::heart_state>("heartState")}; }
  bool operator==(const EngagementToolbarStateEntityPayload&) const = default;
};

// The payload of one mutation, keyed by its single key; other kinds of entity are `Other`.
struct Payload {
  using Other = Ignored;
  using Value =
      std::variant<CommentEntityPayload, CommentSurfaceEntityPayload, EngagementToolbarStateEntityPayload, Other>;
  Value value;

  static constexpr std::string_view kName = "Payload";
  static constexpr std::array<std::string_view, 3> kKeys{"commentEntityPayload", "commentSurfaceEntityPayload",
                                                         "engagementToolbarStateEntityPayload"};
  static constexpr std::array<std::size_t, 3> kKeyVariant{0, 1, 2};
  static constexpr std::array<std::string_view, 3> kVariantKeys = kKeys;
  static constexpr std::array<bool, 4> kStructVariant{false, false, true, false};
  static constexpr std::size_t kCatchAll = 3;
  static constexpr std::array<std::string_view, 4> kVariantNames{"commentEntityPayload", "commentSurfaceEntityPayload",
                                                                 "engagementToolbarStateEntityPayload", "other"};
  static bool decode(Element e, Payload& out, Ctx& ctx) { return decode_single_key<Payload>(e, out.value, ctx); }
  std::string_view variant_name() const noexcept { return kVariantNames[value.index()]; }
  bool operator==(const Payload&) const = default;
};

// ---- The mutations

// One entity of a batch: its key, kept byte for byte, and its payload. It is the good shape of
// `MutationOrError`, whose other shape (any JSON) becomes a warning of the mutation list; as an
// untagged shape it reads only the object form.
struct EntityMutation {
  DocText entity_key;
  Payload payload;

  static constexpr std::string_view kName = "MutationOrError::Good";
  static constexpr bool kStructVariant = true;
  static constexpr bool kObjectOnly = true;
  static constexpr auto fields() {
    return std::tuple{field<&EntityMutation::entity_key>("entityKey"), field<&EntityMutation::payload>("payload")};
  }
  bool operator==(const EntityMutation&) const = default;
};

// The mutation list of a batch: entries that fail are dropped with a warning each.
using FrameworkUpdateMutations = LenientList<EntityMutation>;

struct EntityBatchUpdate {
  FrameworkUpdateMutations mutations;

  static constexpr std::string_view kName = "EntityBatchUpdate";
  static constexpr auto fields() { return std::tuple{field<&EntityBatchUpdate::mutations>("mutations")}; }
  bool operator==(const EntityBatchUpdate&) const = default;
};

// The entity store a reply fills.
struct FrameworkUpdates {
  EntityBatchUpdate entity_batch_update;

  static constexpr std::string_view kName = "FrameworkUpdates";
  static constexpr auto fields() { return std::tuple{field<&FrameworkUpdates::entity_batch_update>("entityBatchUpdate")}; }
  bool operator==(const FrameworkUpdates&) const = default;
};

// Decoders of the records above, instantiated once in entity.cpp.
extern template std::expected<Decoded<FrameworkUpdates>, DecodeError> decode_text<FrameworkUpdates>(json::Input);
extern template std::expected<Decoded<EntityMutation>, DecodeError> decode_text<EntityMutation>(json::Input);

}  // namespace quarnet::response

extern template bool json::decode_record_entry<quarnet::response::FrameworkUpdates>(
    json::Element, quarnet::response::FrameworkUpdates&, json::Ctx&);
