#pragma once
// Reading the shared library document into the model. The document is the platform's; the
// application only reads it here and writes it by replaying actions.
//
// Layout, all under the map "orba" of the root:
//   "likes", "subscriptions", "queue":  id -> boolean
//   "subscription_times":               subscription entry -> Unix seconds of its last change
//                                       (an integer; beside "subscriptions", which other
//                                       readers keep reading as before)
//   "comment_likes":                    comment key -> boolean
//   "comment_replies":                  comment key -> reply id -> text | {"text", "active"}
//   "settings":                         the seven switch keys -> boolean,
//                                       "preferred_quality" -> text,
//                                       "sponsor_categories" -> category API name -> mode text
//   "private_history":                  legacy per-owner watch history (read once, by the
//                                       history migration)
// Only Automerge booleans count as booleans and only strings as texts; a key whose value has
// another kind counts as absent.

#include <optional>
#include <string>
#include <string_view>

#include "lib/automerge/document.h"
#include "src/model/segment.h"
#include "src/model/settings.h"

namespace orba {

struct AppModel;

inline constexpr std::string_view kSharedRootKey = "orba";
inline constexpr std::string_view kLikesKey = "likes";
inline constexpr std::string_view kCommentLikesKey = "comment_likes";
inline constexpr std::string_view kCommentRepliesKey = "comment_replies";
inline constexpr std::string_view kSubscriptionsKey = "subscriptions";
inline constexpr std::string_view kSubscriptionTimesKey = "subscription_times";
inline constexpr std::string_view kQueueKey = "queue";
inline constexpr std::string_view kSettingsKey = "settings";
inline constexpr std::string_view kPreferredQualityKey = "preferred_quality";
inline constexpr std::string_view kSponsorCategoriesKey = "sponsor_categories";
inline constexpr std::string_view kPrivateHistoryKey = "private_history";
inline constexpr std::string_view kReplyTextKey = "text";
inline constexpr std::string_view kReplyActiveKey = "active";

// Reading one value of a map; a failed lookup, an absent key and a value of another kind are
// all "nothing". The text is a copy: the document hands out its values by value, so a view
// would point into a temporary.
std::optional<automerge::ObjId> map_under(const automerge::AutoCommit& doc,
                                          automerge::ObjId parent, std::string_view key);
std::optional<bool> bool_under(const automerge::AutoCommit& doc, automerge::ObjId parent,
                               std::string_view key);
std::optional<std::string> text_under(const automerge::AutoCommit& doc, automerge::ObjId parent,
                                      std::string_view key);

// The map of a section under "orba" ("subscriptions", ...); nothing when it was never written.
std::optional<automerge::ObjId> shared_section(const automerge::AutoCommit& doc, std::string_view key);

// The settings key of a switch ("sponsorblock", "dearrow", "dearrow_titles",
// "dearrow_thumbnails", "return_dislike", "autoplay", "show_comments").
std::string_view shared_setting_key(FeatureToggle t) noexcept;
// The document's text of a segment action ("skip", "show", "disabled") and back (exact).
std::string_view shared_segment_mode(SegmentAction a) noexcept;
std::optional<SegmentAction> parse_shared_segment_mode(std::string_view text) noexcept;

// Copies the document's values into the model and reports whether any model field changed.
// Runs every frame: an unchanged document leaves the model untouched and answers false.
// Without a map under "orba" nothing is read. Each section is read on its own; one of the
// wrong kind is skipped. The liked, subscription and queue lists and the comment-like map are
// recomputed whole when their map is present; switches, quality and segment modes change only
// when the document holds a valid value (a value that disappears is not reset). No log, no
// notice.
bool load_shared_library_state(AppModel& model, const automerge::AutoCommit& doc);

}  // namespace orba
