#pragma once
// src/actions/: the application's actions. Interface actions that controls queue for the root
// (app_action.h), the recorded actions and one-shot operations with their JSON and encoded
// forms (typed_action.h, encoded_action.h), the one road by which a typed action reaches a
// document (typed_dispatch.h), deep links, comment and reply ids, the command palette's search,
// and, here, the registry that publishes them all to the platform.
//
// The action registry: every command of the application as an action on a resource, in one
// tree rooted at "orba.app" that mirrors the model. The platform's palette, accessibility and
// automation find commands there and invoke them by resource id and action name; the
// application's own controls bind to the same actions. Each bound spec already carries its
// target state (the like action of a liked video binds "unlike"), so the tree is rebuilt from
// the model whenever it is asked for and nothing is cached.
//
// A bound action yields an encoded "orba.action" (an `OrbaAction` the executor replays on the
// shared library document) or an "orba.operation" (an `OrbaOperation` the root runs through
// `decode_operation`).
//
// How the root uses this file:
//   - its published-action-resources operation returns `publish_action_resources(model,
//     sync.status)`;
//   - `bind_watch_controls` binds "play-pause" and "share" of the resource
//     "orba.current:{id}" found in `build_action_tree(model)`;
//   - `invoke_device_action` binds actions of `device_sync_resource(sync.status)`;
//   - `execute_operation` reads an encoded action with `decode_operation`;
//   - the launcher's registry callback calls `register_orba_action_kind`.
// Screens bind with `video_queue_binding`, `toggle_sidebar_binding` and `route_action_name`.
//
// Everything here runs on the interface thread, from the model and status it is given.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/actions/encoded_action.h"
#include "src/actions/typed_action.h"
#include "src/model/segment.h"
#include "vesk/actions/action_spec.h"
#include "vesk/actions/binding.h"
#include "vesk/actions/registry.h"

namespace orba {

struct AppModel;
struct AppSettings;
struct Comment;
struct Route;

struct SyncStatus;

// Collections list at most this many entries, and a video at most this many comments.
inline constexpr std::size_t kRegistryCollectionLimit = 100;
inline constexpr std::size_t kRegistryCommentLimit = 50;
// A label keeps at most this many characters before "…".
inline constexpr std::size_t kActionLabelLimit = 160;

inline constexpr std::string_view kAppResourceId = "orba.app";
inline constexpr std::string_view kNavigationResourceId = "orba.navigation";
inline constexpr std::string_view kDeviceSyncResourceId = "orba.device-sync";
inline constexpr std::string_view kCurrentResourcePrefix = "orba.current:";
inline constexpr std::string_view kVideoResourcePrefix = "orba.video:";
inline constexpr std::string_view kChannelResourcePrefix = "orba.channel:";
inline constexpr std::string_view kPlaylistResourcePrefix = "orba.playlist:";
inline constexpr std::string_view kHistoryResourcePrefix = "orba.history:";
inline constexpr std::string_view kDeviceResourcePrefix = "orba.device:";
inline constexpr std::string_view kCommentResourcePrefix = "orba.comment:";

inline constexpr std::string_view kVideoResourceKind = "orba.video";
inline constexpr std::string_view kChannelResourceKind = "orba.channel";
inline constexpr std::string_view kPlaylistResourceKind = "orba.playlist";
inline constexpr std::string_view kHistoryEntryKind = "orba.history-entry";

// Action names the root and the screens bind by.
inline constexpr std::string_view kOpenAction = "open";
inline constexpr std::string_view kQueueAction = "queue";
inline constexpr std::string_view kShareAction = "share";
inline constexpr std::string_view kPlayPauseAction = "play-pause";
inline constexpr std::string_view kToggleSidebarAction = "toggle-sidebar";
inline constexpr std::string_view kPairAction = "pair";
inline constexpr std::string_view kSyncAction = "sync";
inline constexpr std::string_view kApproveAction = "approve";
inline constexpr std::string_view kRevokeAction = "revoke";

inline constexpr std::string_view kSyncUnavailableReason = "grayjay_sync_unavailable";
inline constexpr std::size_t kInviteMaxLength = 16384;

// ---- Labels and keys --------------------------------------------------------------------

// At most 160 characters of the text, each control character (U+0000–U+001F, U+007F–U+009F)
// made a space, and "…" after the 160th when the text is longer. Invalid UTF-8 counts as
// U+FFFD.
std::string sanitize_action_label(std::string_view text);
// "{author}: {text}" (the text alone without an author), the text's white-space runs made one
// space and trimmed, cut to 45 characters and "…" from 49 characters on; then the label rule.
std::string comment_label(const Comment& comment);
// The video id, "#" and the 64-bit FNV-1a hash (16 hex digits) of the video id, author,
// initials, text and age text, each followed by the byte 0xFF. Stable while the comment is.
std::string comment_resource_key(std::string_view video_id, const Comment& comment);

// ---- Settings ---------------------------------------------------------------------------

// Skip → Show → Disabled → Skip.
SegmentAction next_segment_action(SegmentAction a) noexcept;
// The handling stored for the category, Skip when none is. Cycles step from it, not from the
// effective handling: while SponsorBlock is off that reads Disabled for every category, and a
// cycle from it would write Skip on every press.
SegmentAction stored_segment_action(const AppSettings& s, SegmentCategory c);

// ---- Bound action specs -----------------------------------------------------------------

// An action spec bound to one fixed action, encoded now; its flag is the action's, contract 0.
vesk_actions::BoundActionSpec action_spec_for_action(std::string name, std::string title, const OrbaAction& action);
// An action spec bound to one fixed operation with its contract; nothing when the operation
// cannot be encoded (the action is then left out of its resource).
std::optional<vesk_actions::BoundActionSpec> action_spec_for_operation(std::string name, std::string title,
                                                                      const OrbaOperation& operation);
// An action spec whose one text parameter "value" is handed to `inner`. `flag` is the action
// flag of the action `inner` makes (the reply command's is true).
vesk_actions::BoundActionSpec action_spec_with_value_param(std::string name, std::string title,
                                                           std::string parameter_title, std::string hint,
                                                           TextHandler inner, bool flag);
// "pair": the invite parameter (1 to 16384 characters), privileged, a `PairDevice` operation.
vesk_actions::BoundActionSpec pair_action_spec();

// ---- Resources --------------------------------------------------------------------------

// "orba.video:{id}" with open, like, queue, mark-watched, download and share, and its first 50
// comments as children when asked; nothing when the model lacks the video.
std::optional<vesk_actions::Resource> video_resource_actions(const AppModel& model, std::string_view video_id,
                                                             bool with_comments);
// "orba.navigation": the six route actions and toggle-sidebar.
vesk_actions::Resource navigation_resource();
// "orba.device-sync" from the status: pairing, sync and one child per peer not revoked.
vesk_actions::Resource device_sync_resource(const SyncStatus& status);
// The single root "orba.app" with the current video (on the Watch route), navigation, the
// library's eight collections and the settings; no device sync. A subscription change it holds
// carries `now` (Unix seconds) as its time: the tree is built when an invocation is resolved.
std::vector<vesk_actions::Resource> build_action_tree(const AppModel& model, std::uint64_t now = 0);
// The published tree: `build_action_tree` with `device_sync_resource` as the root's last child.
std::vector<std::shared_ptr<vesk_actions::Resource>> publish_action_resources(const AppModel& model,
                                                                             const SyncStatus& status,
                                                                             std::uint64_t now = 0);

// ---- Bindings for controls --------------------------------------------------------------

// The "queue" action of the video's resource (built without comments); nothing when the model
// lacks the video.
std::optional<vesk_actions::ActionBinding> video_queue_binding(const AppModel& model, std::string_view video_id);
std::expected<vesk_actions::ActionBinding, vesk_actions::ActionError> toggle_sidebar_binding();
// The navigation action's name for the route, from the route table ("home", "subscriptions",
// ...); nothing for Watch, Channel, Playlist and Search.
std::optional<std::string_view> route_navigation_action(const Route& route) noexcept;
// The binding of that navigation action; nothing for the routes without one.
std::optional<vesk_actions::ActionBinding> route_action_name(const Route& route);

// ---- Decoding ---------------------------------------------------------------------------

// Nothing when the action is not of the kind "orba.operation"; the operation; or the reader's
// failure. A decoded `PairDevice` wipes its invite when it goes.
std::expected<std::optional<OrbaOperation>, TypedDecodeError> decode_operation(
    const vesk_actions::EncodedAction& action);
// Declares the "orba.action" kind with its decoder.
void register_orba_action_kind(vesk_actions::ActionRegistry& registry);

}  // namespace orba
