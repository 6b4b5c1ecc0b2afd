// What each action writes into the shared library document, what it refuses, and how damaged
// sections heal.

#include "src/library/apply.h"

#include <gtest/gtest.h>

#include "lib/automerge/document.h"

namespace orba {
namespace {

using A = OrbaAction;
using automerge::AutoCommit;
using automerge::ObjId;
using automerge::ScalarValue;

// The value at a path of map keys, as a printable form: "true", "false", "\"text\"", "map",
// "absent" or "other".
std::string at(AutoCommit& doc, const std::vector<std::string_view>& path) {
  // Descends from the root one key at a time; only the value under the last key is rendered.
  ObjId obj = automerge::ROOT;
  std::size_t i = 0;
  for (std::string_view key : path) {
    auto v = doc.get(obj, key);
    // A missing key at any depth reads as "absent".
    if (!v || !*v) return "absent";
    // `i` counts the keys consumed; `last` is true at the final key.
    const bool last = ++i == path.size();
    if (last) {
      if (const auto b = (*v)->as_bool()) return *b ? "true" : "false";
      if (const auto s = (*v)->as_str()) return "\"" + std::string(*s) + "\"";
      if ((*v)->as_map()) return "map";
      return "other";
    }
    // A non-map in the middle of the path also reads as "absent", so a damaged section looks
    // missing.
    const auto m = (*v)->as_map();
    if (!m) return "absent";
    obj = *m;
  }
  // Reached only for an empty path.
  return "absent";
}

std::size_t key_count(AutoCommit& doc, std::initializer_list<std::string_view> path) {
  ObjId obj = automerge::ROOT;
  // Expects every key on the path to exist and hold a map, then counts the keys of the last map.
  for (std::string_view key : path) obj = *(*doc.get(obj, key))->as_map();
  return doc.keys(obj)->size();
}

// One action, the key path it should write, and the printed value expected there.
struct Write {
  OrbaAction action;
  std::vector<std::string_view> path;
  std::string value;
};

TEST(SharedLibraryWrite, EachActionWritesItsKey) {
  // The reply id comes from the same function the action uses, so the case does not depend on its
  // exact value.
  const std::string reply = reply_id_for("v#2", "hi");
  // An empty comment id falls back to `comment_key` ("v#3", "v#2"), while a non-empty one is used
  // as the key itself. A reply stores its text and its active flag as separate keys.
  const std::vector<Write> cases = {
      {A::SetVideoLiked{"v", true}, {"orba", "likes", "v"}, "true"},
      {A::SetVideoLiked{"v", false}, {"orba", "likes", "v"}, "false"},
      {A::AddToQueue{"v"}, {"orba", "queue", "v"}, "true"},
      {A::SetQueueMembership{"v", false}, {"orba", "queue", "v"}, "false"},
      {A::SetSubscription{"c", true}, {"orba", "subscriptions", "c"}, "true"},
      {A::SetSetting{FeatureToggle::SponsorBlock, false}, {"orba", "settings", "sponsorblock"}, "false"},
      {A::SetSetting{FeatureToggle::DeArrowTitles, true}, {"orba", "settings", "dearrow_titles"}, "true"},
      {A::SetSetting{FeatureToggle::ReturnDislike, true}, {"orba", "settings", "return_dislike"}, "true"},
      {A::SetSetting{FeatureToggle::ShowComments, false}, {"orba", "settings", "show_comments"}, "false"},
      {A::SetPreferredQuality{"720p"}, {"orba", "settings", "preferred_quality"}, "\"720p\""},
      {A::SetPreferredQuality{"auto"}, {"orba", "settings", "preferred_quality"}, "\"auto\""},
      {A::SetSponsorCategory{SegmentCategory::MusicOfftopic, SegmentAction::Disabled},
       {"orba", "settings", "sponsor_categories", "music_offtopic"},
       "\"disabled\""},
      {A::LikeComment{"v", 3, ""}, {"orba", "comment_likes", "v#3"}, "true"},
      {A::LikeComment{"v", 3, "c1"}, {"orba", "comment_likes", "c1"}, "true"},
      {A::SetCommentLiked{"", false}, {"orba", "comment_likes", ""}, "false"},
      {A::ReplyToComment{"v", 2, "", "hi"}, {"orba", "comment_replies", "v#2", reply}, "\"hi\""},
      {A::SetCommentReply{"c", "r", "t", false}, {"orba", "comment_replies", "c", "r", "text"}, "\"t\""},
      {A::SetCommentReply{"c", "r", "t", false}, {"orba", "comment_replies", "c", "r", "active"}, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.debug());
    // Each action is applied to an empty document, so every section on its path has to be created.
    AutoCommit doc;
    ASSERT_TRUE(apply_action_to_shared_doc(c.action, doc));
    EXPECT_EQ(at(doc, c.path), c.value);
  }
}

// A channel kept under its id and under the link of its id that another device sent is written
// off under both by one unsubscription, whichever form it names; other channels are untouched.
TEST(SharedLibraryWrite, UnsubscribingWritesOffEveryFormOfTheChannel) {
  const std::string link = "https://youtube.com/channel/UCa";
  // The channel is named as a bare id, as a link, and as a link with a trailing slash.
  for (const std::string& named : {std::string("UCa"), link, link + "/"}) {
    SCOPED_TRACE(named);
    AutoCommit doc;
    // Stored entries: the bare id, the slashed link, and two other channels whose names only share
    // a prefix with it.
    for (const std::string& entry : {std::string("UCa"), link + "/", std::string("UCb"), link + "b"})
      ASSERT_TRUE(apply_action_to_shared_doc(A::SetSubscription{entry, true}, doc));
    // One unsubscription, whichever form it names.
    ASSERT_TRUE(apply_action_to_shared_doc(A::SetSubscription{named, false}, doc));
    EXPECT_EQ(at(doc, {"orba", "subscriptions", "UCa"}), "false");
    EXPECT_EQ(at(doc, {"orba", "subscriptions", link + "/"}), "false");
    EXPECT_EQ(at(doc, {"orba", "subscriptions", "UCb"}), "true");
    EXPECT_EQ(at(doc, {"orba", "subscriptions", link + "b"}), "true");
  }
}

TEST(SharedLibraryWrite, RefusalsWriteNothing) {
  const std::vector<OrbaAction> refused = {
      A::LikeVideo{"v"}, A::CyclePreferredQuality{}, A::SetHistoryEntry{"o", "v", 1, true, "m"},
      A::ClearHistory{"o", 1, "c"}, A::ToggleSubscription{"c"},
  };
  for (const auto& a : refused) {
    AutoCommit doc;
    auto r = apply_action_to_shared_doc(a, doc);
    ASSERT_FALSE(r) << a.debug();
    EXPECT_EQ(r.error().message, "this Orba action is not accepted by the shared document");
    // No pending operations means nothing was written, not even an empty section.
    EXPECT_EQ(doc.pending_ops(), 0u);
  }
  AutoCommit doc;
  // Only exact quality texts are accepted; uppercase "720P" is refused.
  auto r = apply_action_to_shared_doc(A::SetPreferredQuality{"720P"}, doc);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "unsupported preferred quality: 720P");
  EXPECT_EQ(doc.pending_ops(), 0u);
  // Even the "orba" map is not created before the refusal.
  EXPECT_EQ(at(doc, {"orba"}), "absent");
}

TEST(SharedLibraryWrite, DamagedSectionsHeal) {
  AutoCommit doc;
  // The root "orba" key holds a text; the like replaces it with a map and writes under it.
  ASSERT_TRUE(doc.put(automerge::ROOT, "orba", ScalarValue::str("broken")));
  ASSERT_TRUE(apply_action_to_shared_doc(A::SetVideoLiked{"v", true}, doc));
  EXPECT_EQ(at(doc, {"orba", "likes", "v"}), "true");

  // A section holding a text becomes a map with only the new value.
  const ObjId orba = *(*doc.get(automerge::ROOT, "orba"))->as_map();
  // The likes section is then damaged by a text in its place.
  ASSERT_TRUE(doc.put(orba, "likes", ScalarValue::str("old")));
  ASSERT_TRUE(apply_action_to_shared_doc(A::SetVideoLiked{"w", true}, doc));
  EXPECT_EQ(at(doc, {"orba", "likes", "w"}), "true");
  // Nothing from the old text carries over: the new map holds only "w".
  EXPECT_EQ(key_count(doc, {"orba", "likes"}), 1u);

  // Settings and its categories are created together on an empty document.
  AutoCommit fresh;
  ASSERT_TRUE(apply_action_to_shared_doc(A::SetSponsorCategory{SegmentCategory::Sponsor, SegmentAction::Show}, fresh));
  EXPECT_EQ(at(fresh, {"orba", "settings", "sponsor_categories", "sponsor"}), "\"show\"");
}

// A reply map created with text "first" and active true.
TEST(SharedLibraryWrite, RepliesKeepOtherKeysAndOverwriteBySameText) {
  AutoCommit doc;
  ASSERT_TRUE(apply_action_to_shared_doc(A::SetCommentReply{"c", "r", "first", true}, doc));
  const ObjId reply = [&] {
    ObjId o = *(*doc.get(automerge::ROOT, "orba"))->as_map();
    o = *(*doc.get(o, "comment_replies"))->as_map();
    o = *(*doc.get(o, "c"))->as_map();
    return *(*doc.get(o, "r"))->as_map();
  }();
  // An extra key, not written by any action, is added to the reply map.
  ASSERT_TRUE(doc.put(reply, "edited_at", ScalarValue::uint64(7)));
  ASSERT_TRUE(apply_action_to_shared_doc(A::SetCommentReply{"c", "r", "second", false}, doc));
  EXPECT_EQ(at(doc, {"orba", "comment_replies", "c", "r", "text"}), "\"second\"");
  EXPECT_EQ(at(doc, {"orba", "comment_replies", "c", "r", "active"}), "false");
  // Three keys are text, active and the extra "edited_at", which the overwrite keeps.
  EXPECT_EQ(key_count(doc, {"orba", "comment_replies", "c", "r"}), 3u);

  // The same comment and text give the same reply id; another text another one.
  ASSERT_TRUE(apply_action_to_shared_doc(A::ReplyToComment{"v", 1, "", "hi"}, doc));
  // The reply id depends on the comment and the text, so the same reply twice leaves one key.
  ASSERT_TRUE(apply_action_to_shared_doc(A::ReplyToComment{"v", 1, "", "hi"}, doc));
  EXPECT_EQ(key_count(doc, {"orba", "comment_replies", "v#1"}), 1u);
  ASSERT_TRUE(apply_action_to_shared_doc(A::ReplyToComment{"v", 1, "", "ho"}, doc));
  // Another text gives a new id, and so a second key.
  EXPECT_EQ(key_count(doc, {"orba", "comment_replies", "v#1"}), 2u);
}

TEST(SharedLibraryKeys, CommentKeysAndReplyIds) {
  EXPECT_EQ(comment_key("v", 3), "v#3");
  // A fixed expected id pins the function's output; any change to how ids are formed breaks this.
  EXPECT_EQ(reply_id_for("abc", "hi"), "reply-580e42424aa26c8f");
  EXPECT_NE(reply_id_for("abc", "hi"), reply_id_for("abc", "ho"));
  // 22 characters: the 6-character "reply-" prefix plus 16 more, even for an empty text.
  EXPECT_EQ(reply_id_for("abc", "").size(), 22u);
  // Of the actions checked here, only adding to the queue reports true.
  EXPECT_TRUE(is_queue_or_reply_action(A::AddToQueue{"v"}));
  EXPECT_FALSE(is_queue_or_reply_action(A::SetVideoLiked{"v", true}));
  EXPECT_FALSE(is_queue_or_reply_action(A::SetSetting{}));
  EXPECT_FALSE(is_queue_or_reply_action(A::SetHistoryEntry{}));
}

}  // namespace
}  // namespace orba
