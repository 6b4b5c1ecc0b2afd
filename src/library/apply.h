#pragma once
// src/library/: the shared library document, the platform's Automerge document that holds
// likes, comment likes and replies, subscriptions, the queue and the settings: read into the
// model by read.h, written by replaying actions here.
//
// The shared library document: its layout, and the writing side (every change is the replay
// of one `OrbaAction`, through the executor). The reading side, with the switch keys and mode
// texts both sides use, is src/library/read.h.
//
// Layout: one map "orba" under the root, holding the maps "likes" (video id -> boolean),
// "comment_likes" (comment key -> boolean), "comment_replies" (comment key -> reply id -> a
// text, or a map {"text", "active"}), "subscriptions" (channel id -> boolean) and beside it
// "subscription_times" (channel id -> Unix seconds of its last change, when known), "queue"
// (video id -> boolean) and "settings" (the seven switch keys -> boolean, "preferred_quality"
// -> text, "sponsor_categories" -> category API name -> "skip" | "show" | "disabled"), and the
// legacy "private_history", which is never written.
//
// A section that holds anything but a map is replaced by an empty map at its next write: a
// damaged section heals and loses its old value.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/automerge/types.h"
#include "src/actions/comment_ids.h"
#include "src/library/read.h"  // the document layout: keys and mode texts
#include "src/actions/typed_action.h"
#include "vesk/actions/error.h"

namespace automerge {
class AutoCommit;
}

namespace orba {

inline constexpr std::string_view kSharedDocumentRefusal = "this Orba action is not accepted by the shared document";
inline constexpr std::string_view kUnsupportedQualityPrefix = "unsupported preferred quality: ";

// The map under `key` of `parent`; a new empty map written there when the key is absent or
// holds anything else.
std::expected<automerge::ObjId, automerge::Error> ensure_shared_map(automerge::AutoCommit& doc, automerge::ObjId parent,
                                                                    std::string_view key);

// Writes the action into the document's open transaction. Legacy toggles and history actions
// are refused, as is a preferred quality outside "1080p", "720p", "480p", "auto", before
// anything is written.
std::expected<void, vesk_actions::ActionError> apply_action_to_shared_doc(const OrbaAction& action,
                                                                          automerge::AutoCommit& doc);
// The document-action flag: the actions that change the shared queue or a comment's replies.
bool is_queue_or_reply_action(const OrbaAction& action) noexcept;

}  // namespace orba
