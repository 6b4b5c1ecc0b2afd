#pragma once
// The typed actions: `OrbaAction`, a recorded action that the executor replays on a document,
// and `OrbaOperation`, a one-shot operation the root runs. Both travel as encoded actions (a
// kind and JSON text) in one externally tagged form:
//   - a variant without fields is its name as a JSON string ("CyclePreferredQuality"), or an
//     object mapping its name to null;
//   - a variant with fields is {"Name": {fields by name}} (or the fields as an array in field
//     order when read);
//   - nested enums (`FeatureToggle`, `SegmentCategory`, `SegmentAction`, `Route`) follow the
//     same rules with their variant names; routes with a payload are {"Watch": "id"}.
// Writing is compact, members in field order, and never fails. Reading is strict: the first
// failure is the error, and nothing is partly decoded.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "lib/json/write.h"
#include "src/model/route.h"
#include "src/model/segment.h"
#include "src/model/settings.h"

namespace orba {

inline constexpr std::string_view kOrbaActionKind = "orba.action";
inline constexpr std::string_view kOrbaOperationKind = "orba.operation";

// A decoding failure: the first rule the text broke.
struct TypedDecodeError {
  std::string message;
  bool operator==(const TypedDecodeError&) const = default;
};

struct OrbaAction {
  // Legacy toggle of a video's like; refused by the shared document.
  struct LikeVideo {
    std::string video_id;
    bool operator==(const LikeVideo&) const = default;
  };
  struct SetVideoLiked {
    std::string video_id;
    bool liked = false;
    bool operator==(const SetVideoLiked&) const = default;
  };
  struct AddToQueue {
    std::string video_id;
    bool operator==(const AddToQueue&) const = default;
  };
  struct SetQueueMembership {
    std::string video_id;
    bool queued = false;
    bool operator==(const SetQueueMembership&) const = default;
  };
  // One watch-history entry of an owner; owner-history document only.
  struct SetHistoryEntry {
    std::string owner_id;
    std::string video_id;
    std::uint64_t watched_at_ms = 0;
    bool present = false;
    std::string mutation_id;
    bool operator==(const SetHistoryEntry&) const = default;
  };
  // Clears an owner's history up to a time; owner-history document only.
  struct ClearHistory {
    std::string owner_id;
    std::uint64_t cleared_at_ms = 0;
    std::string clear_id;
    bool operator==(const ClearHistory&) const = default;
  };
  // Legacy toggle of a subscription; refused by the shared document.
  struct ToggleSubscription {
    std::string channel_id;
    bool operator==(const ToggleSubscription&) const = default;
  };
  // A subscription entry (subscribing or unsubscribing it), and when that happened in Unix
  // seconds (0: not known; an encoded action without it reads as 0).
  struct SetSubscription {
    std::string channel_id;
    bool subscribed = false;
    std::uint64_t changed_at = 0;
    bool operator==(const SetSubscription&) const = default;
  };
  struct SetSetting {
    FeatureToggle setting = FeatureToggle::SponsorBlock;
    bool enabled = false;
    bool operator==(const SetSetting&) const = default;
  };
  // Legacy cycle of the preferred quality; refused by the shared document.
  struct CyclePreferredQuality {
    bool operator==(const CyclePreferredQuality&) const = default;
  };
  struct SetPreferredQuality {
    std::string quality;
    bool operator==(const SetPreferredQuality&) const = default;
  };
  struct SetSponsorCategory {
    SegmentCategory category = SegmentCategory::Sponsor;
    SegmentAction mode = SegmentAction::Skip;
    bool operator==(const SetSponsorCategory&) const = default;
  };
  // A comment addressed by its id or, when the id is empty, by the video and its position.
  struct LikeComment {
    std::string video_id;
    std::uint64_t index = 0;
    std::string comment_id;
    bool operator==(const LikeComment&) const = default;
  };
  struct SetCommentLiked {
    std::string comment_id;
    bool liked = false;
    bool operator==(const SetCommentLiked&) const = default;
  };
  struct ReplyToComment {
    std::string video_id;
    std::uint64_t index = 0;
    std::string comment_id;
    std::string text;
    bool operator==(const ReplyToComment&) const = default;
  };
  // One reply of a comment under its reply id; `active` false withdraws it.
  struct SetCommentReply {
    std::string comment_id;
    std::string reply_id;
    std::string text;
    bool active = false;
    bool operator==(const SetCommentReply&) const = default;
  };

  using Value = std::variant<LikeVideo, SetVideoLiked, AddToQueue, SetQueueMembership, SetHistoryEntry, ClearHistory,
                             ToggleSubscription, SetSubscription, SetSetting, CyclePreferredQuality,
                             SetPreferredQuality, SetSponsorCategory, LikeComment, SetCommentLiked, ReplyToComment,
                             SetCommentReply>;
  Value value;

  OrbaAction() = default;
  template <class T>
    requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, OrbaAction>)
  OrbaAction(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  std::size_t index() const noexcept { return value.index(); }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&value);
  }
  // The variant name ("SetVideoLiked").
  std::string_view name() const noexcept;
  // `SetVideoLiked { video_id: "abc", liked: true }`; a fieldless variant is its name.
  std::string debug() const;

  // {"SetVideoLiked":{"video_id":"abc","liked":true}}
  std::string to_json() const;
  json::Value to_json_value() const;
  static std::expected<OrbaAction, TypedDecodeError> from_json(std::string_view text);

  bool operator==(const OrbaAction&) const = default;
};

struct OrbaOperation {
  struct TogglePlayback {
    bool operator==(const TogglePlayback&) const = default;
  };
  struct ToggleSidebar {
    bool operator==(const ToggleSidebar&) const = default;
  };
  struct Share {
    std::string video_id;
    bool operator==(const Share&) const = default;
  };
  struct Navigate {
    Route route;
    bool operator==(const Navigate&) const = default;
  };
  struct OpenVideo {
    std::string video_id;
    bool operator==(const OpenVideo&) const = default;
  };
  struct OpenChannel {
    std::string channel_id;
    bool operator==(const OpenChannel&) const = default;
  };
  struct OpenPlaylist {
    std::string playlist_id;
    bool operator==(const OpenPlaylist&) const = default;
  };
  struct Download {
    std::string video_id;
    bool operator==(const Download&) const = default;
  };
  // The invite is a secret: it is wiped when released and never shown in the debug form.
  struct PairDevice {
    std::string invite;

    PairDevice() = default;
    explicit PairDevice(std::string i);
    PairDevice(const PairDevice&) = default;
    PairDevice(PairDevice&& o) noexcept;
    PairDevice& operator=(const PairDevice& o);
    PairDevice& operator=(PairDevice&& o) noexcept;
    ~PairDevice();
    bool operator==(const PairDevice&) const = default;
  };
  struct SyncDevices {
    bool operator==(const SyncDevices&) const = default;
  };
  struct ApproveDevice {
    std::string peer_id;
    bool operator==(const ApproveDevice&) const = default;
  };
  struct RevokeDevice {
    std::string peer_id;
    bool operator==(const RevokeDevice&) const = default;
  };
  struct RecordHistory {
    std::string video_id;
    bool operator==(const RecordHistory&) const = default;
  };
  struct RemoveHistory {
    std::string video_id;
    bool operator==(const RemoveHistory&) const = default;
  };
  struct ClearHistory {
    bool operator==(const ClearHistory&) const = default;
  };

  using Value = std::variant<TogglePlayback, ToggleSidebar, Share, Navigate, OpenVideo, OpenChannel, OpenPlaylist,
                             Download, PairDevice, SyncDevices, ApproveDevice, RevokeDevice, RecordHistory,
                             RemoveHistory, ClearHistory>;
  Value value;

  OrbaOperation() = default;
  template <class T>
    requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, OrbaOperation>)
  OrbaOperation(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  std::size_t index() const noexcept { return value.index(); }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&value);
  }
  std::string_view name() const noexcept;
  // As for actions; `PairDevice { invite: <redacted> }`.
  std::string debug() const;

  std::string to_json() const;
  static std::expected<OrbaOperation, TypedDecodeError> from_json(std::string_view text);

  bool operator==(const OrbaOperation&) const = default;
};

// The operation contract each operation declares and the root checks before running it:
// 2 for playback, sidebar, navigation and opening; 1 for the others.
std::uint8_t operation_contract(const OrbaOperation& op) noexcept;
// The contract of a bound action spec of an `OrbaAction` (no operation).
inline constexpr std::uint8_t kActionContract = 0;
// The action flag: true for the actions that change the shared queue or a comment's replies
// (AddToQueue, SetQueueMembership, ReplyToComment, SetCommentReply).
bool action_flag(const OrbaAction& action) noexcept;

}  // namespace orba
