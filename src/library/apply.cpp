/*
 * Writes one OrbaAction into the shared library document. apply_action_to_shared_doc first refuses
 * the variants in refused() and any quality outside kPreferredQualities, then makes sure the map
 * "orba" exists under the root, and then visits the action with Writer. Each Writer overload
 * reaches its section through section(), which makes every key on the path a map, and puts scalars
 * there. Document errors come back as document_failure and refusals as refused.
 * DocumentActionTraits sends the dispatch path through the same function.
 */
#include "src/library/apply.h"

#include <algorithm>
#include <cstdint>

#include "lib/automerge/document.h"
#include "src/actions/typed_dispatch.h"
#include "src/model/lookup.h"

namespace orba {

using automerge::ObjId;
using automerge::ScalarValue;
using vesk_actions::ActionError;


// A failed lookup passes its error on, and an existing map is reused. An absent key, or one
// holding anything else, gets a new empty map put over it, and the old value is lost.
std::expected<ObjId, automerge::Error> ensure_shared_map(automerge::AutoCommit& doc, ObjId parent, std::string_view key) {
  auto existing = doc.get(parent, key);
  if (!existing) return std::unexpected(std::move(existing).error());
  if (*existing) {
    if (const auto map = (*existing)->as_map()) return *map;
  }
  return doc.put_object(parent, key, automerge::ObjType::Map);
}

bool is_queue_or_reply_action(const OrbaAction& action) noexcept { return action_flag(action); }

namespace {

using Result = std::expected<void, ActionError>;

// Wraps a document error as the action error that callers receive.
ActionError failure(automerge::Error e) { return ActionError::document_failure(std::move(e)); }

// A path of sections below "orba", each made a map as it is reached.
std::expected<ObjId, automerge::Error> section(automerge::AutoCommit& doc, ObjId orba,
                                               std::initializer_list<std::string_view> path) {
  // Walks the path one key at a time. {kSettingsKey, kSponsorCategoriesKey} ensures orba.settings
  // and then orba.settings.sponsor_categories. The first error stops the walk, and maps made
  // before it stay in the document.
  ObjId at = orba;
  for (std::string_view key : path) {
    auto next = ensure_shared_map(doc, at, key);
    if (!next) return next;
    at = *next;
  }
  return at;
}

Result put(automerge::AutoCommit& doc, ObjId orba, std::initializer_list<std::string_view> path, std::string_view key,
           ScalarValue value) {
  auto at = section(doc, orba, path);
  if (!at) return std::unexpected(failure(std::move(at).error()));
  if (auto done = doc.put(*at, key, std::move(value)); !done) return std::unexpected(failure(std::move(done).error()));
  return {};
}

// These variants are rejected before anything is written. The Writer fallback gives the same
// refusal.
bool refused(const OrbaAction& a) {
  using A = OrbaAction;
  return a.get_if<A::LikeVideo>() || a.get_if<A::SetHistoryEntry>() || a.get_if<A::ClearHistory>() ||
         a.get_if<A::ToggleSubscription>() || a.get_if<A::CyclePreferredQuality>();
}

std::string addressed_comment(std::string_view comment_id, std::string_view video_id, std::uint64_t index) {
  // An empty comment_id means the key is derived from the video id and index through comment_key.
  // Otherwise the given id is used as it is.
  return comment_id.empty() ? comment_key(video_id, index) : std::string(comment_id);
}

// Holds the document and the id of the "orba" map. One operator() per accepted variant picks the
// section path, the key and the scalar.
struct Writer {
  automerge::AutoCommit& doc;
  ObjId orba;

  Result operator()(const OrbaAction::SetVideoLiked& a) const {
    return put(doc, orba, {kLikesKey}, a.video_id, ScalarValue::boolean(a.liked));
  }
  Result operator()(const OrbaAction::AddToQueue& a) const {
    // AddToQueue always writes true, while SetQueueMembership writes the given flag.
    return put(doc, orba, {kQueueKey}, a.video_id, ScalarValue::boolean(true));
  }
  Result operator()(const OrbaAction::SetQueueMembership& a) const {
    return put(doc, orba, {kQueueKey}, a.video_id, ScalarValue::boolean(a.queued));
  }
  Result operator()(const OrbaAction::SetSubscription& a) const {
    auto at = section(doc, orba, {kSubscriptionsKey});
    if (!at) return std::unexpected(failure(std::move(at).error()));
    // The entry's boolean and time are written first. Subscribing stops there, and only
    // unsubscribing goes on to the other forms of the same channel.
    if (auto r = set_entry(*at, a.channel_id, a.subscribed, a.changed_at); !r) return r;
    if (a.subscribed) return {};
    return write_off_other_forms(*at, a.channel_id, a.changed_at);
  }
  // One entry and, when known, the time of its change beside it.
  Result set_entry(ObjId subscriptions, std::string_view entry, bool subscribed, std::uint64_t changed_at) const {
    if (auto done = doc.put(subscriptions, entry, ScalarValue::boolean(subscribed)); !done)
      return std::unexpected(failure(std::move(done).error()));
    // A changed_at of 0 means the time is unknown: no time is written, and any earlier time stays.
    if (changed_at == 0) return {};
    // The value is clamped before the signed conversion, so a value of 2^63 + 5 is stored as
    // INT64_MAX instead of wrapping negative.
    const auto seconds = static_cast<std::int64_t>(std::min<std::uint64_t>(changed_at, INT64_MAX));
    return put(doc, orba, {kSubscriptionTimesKey}, entry, ScalarValue::int64(seconds));
  }
  // A channel may be kept under its id and under the link of its id (another device's form):
  // unsubscribing it under one writes off the other too, or it would stay subscribed.
  Result write_off_other_forms(ObjId subscriptions, std::string_view entry, std::uint64_t changed_at) const {
    const std::optional<std::string_view> link_id = channel_id_of_link(entry);
    // When the entry is a link form, its channel id is compared. Otherwise the entry itself is
    // used as the id.
    const std::string_view id = link_id ? *link_id : entry;
    auto keys = doc.keys(subscriptions);
    if (!keys) return std::unexpected(failure(std::move(keys).error()));
    for (const std::string& key : *keys) {
      // Skips the entry written just before, and keys that do not stand for the same channel.
      if (key == entry || !entry_stands_for(key, id, nullptr)) continue;
      auto value = doc.get(subscriptions, key);
      if (!value) return std::unexpected(failure(std::move(value).error()));
      const auto on = *value ? (*value)->as_bool() : std::nullopt;
      // Only entries that are currently true are written off. False, absent and non-boolean
      // entries get no write and no time.
      if (!on || !*on) continue;
      if (auto r = set_entry(subscriptions, key, false, changed_at); !r) return r;
    }
    return {};
  }
  Result operator()(const OrbaAction::SetSetting& a) const {
    return put(doc, orba, {kSettingsKey}, shared_setting_key(a.setting), ScalarValue::boolean(a.enabled));
  }
  Result operator()(const OrbaAction::SetPreferredQuality& a) const {
    return put(doc, orba, {kSettingsKey}, kPreferredQualityKey, ScalarValue::str(a.quality));
  }
  Result operator()(const OrbaAction::SetSponsorCategory& a) const {
    // The mode is stored as its document text under the category's API name, one level below
    // settings.
    return put(doc, orba, {kSettingsKey, kSponsorCategoriesKey}, sponsor_category_api_name(a.category),
               ScalarValue::str(std::string(shared_segment_mode(a.mode))));
  }
  Result operator()(const OrbaAction::LikeComment& a) const {
    return put(doc, orba, {kCommentLikesKey}, addressed_comment(a.comment_id, a.video_id, a.index),
               ScalarValue::boolean(true));
  }
  Result operator()(const OrbaAction::SetCommentLiked& a) const {
    return put(doc, orba, {kCommentLikesKey}, a.comment_id, ScalarValue::boolean(a.liked));
  }
  Result operator()(const OrbaAction::ReplyToComment& a) const {
    const std::string key = addressed_comment(a.comment_id, a.video_id, a.index);
    // The reply is written as plain text under comment_replies → key → reply id. SetCommentReply
    // instead writes a map, which section() makes by replacing any plain text there.
    return put(doc, orba, {kCommentRepliesKey, key}, reply_id_for(key, a.text), ScalarValue::str(a.text));
  }
  Result operator()(const OrbaAction::SetCommentReply& a) const {
    // The text is written before the flag. If the text write fails, the flag is not written; if
    // the flag write fails, the text stays.
    if (auto r = put(doc, orba, {kCommentRepliesKey, a.comment_id, a.reply_id}, kReplyTextKey, ScalarValue::str(a.text));
        !r) {
      return r;
    }
    return put(doc, orba, {kCommentRepliesKey, a.comment_id, a.reply_id}, kReplyActiveKey, ScalarValue::boolean(a.active));
  }
  // The refused variants never get here.
  template <class Other>
  Result operator()(const Other&) const {
    // Any alternative without its own overload lands here.
    return std::unexpected(ActionError::refused(std::string(kSharedDocumentRefusal)));
  }
};

}  // namespace

std::expected<void, ActionError> apply_action_to_shared_doc(const OrbaAction& action, automerge::AutoCommit& doc) {
  // Checked before any write, so a refused action does not even create "orba".
  if (refused(action)) return std::unexpected(ActionError::refused(std::string(kSharedDocumentRefusal)));
  if (const auto* q = action.get_if<OrbaAction::SetPreferredQuality>()) {
    // The quality must match an entry of kPreferredQualities exactly. A quality q outside it is
    // refused with kUnsupportedQualityPrefix followed by q.
    if (std::find(kPreferredQualities.begin(), kPreferredQualities.end(), q->quality) == kPreferredQualities.end()) {
      return std::unexpected(ActionError::refused(std::string(kUnsupportedQualityPrefix) + q->quality));
    }
  }
  auto orba = ensure_shared_map(doc, automerge::ROOT, kSharedRootKey);
  if (!orba) return std::unexpected(failure(std::move(orba).error()));
  return std::visit(Writer{doc, *orba}, action.value);
}

// How the dispatch road applies an `OrbaAction`: by the writes above.
std::expected<void, ActionError> DocumentActionTraits<OrbaAction>::apply(const OrbaAction& a,
                                                                          automerge::AutoCommit& doc) {
  return apply_action_to_shared_doc(a, doc);
}

bool DocumentActionTraits<OrbaAction>::flag(const OrbaAction& a) { return is_queue_or_reply_action(a); }

}  // namespace orba
