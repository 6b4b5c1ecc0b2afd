// Reading the shared library document into the model, on documents built with lib/automerge.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/model/model.h"
#include "src/library/read.h"
#include "tests/src/history/doc_helpers.h"

namespace {

using orba_test::put_map;

using automerge::AutoCommit;
using automerge::ObjId;
using automerge::ObjType;
using automerge::ROOT;
using automerge::ScalarValue;
using orba::AppModel;
using orba::load_shared_library_state;
using orba::SegmentAction;

using Strings = std::vector<std::string>;

// ASSERT inside a void helper only returns from the helper; gtest still records the failure
// against the calling test.
void put(AutoCommit& doc, ObjId obj, std::string_view key, ScalarValue v) {
  ASSERT_TRUE(doc.put(obj, key, std::move(v)));
}

ScalarValue yes() { return ScalarValue::boolean(true); }
ScalarValue no() { return ScalarValue::boolean(false); }

// A model whose every read field differs from what the documents below hold.
AppModel model_with_videos(Strings ids) {
  AppModel m;
  for (std::string& id : ids) {
    orba::Video v;
    v.id = std::move(id);
    m.videos.push_back(std::move(v));
  }
  // The "stale" entries show whether a section was replaced (they vanish) or skipped (they
  // remain).
  m.liked_videos = {"stale"};
  m.subscriptions = {"stale"};
  m.queue = {"stale"};
  m.comment_likes = {{"stale", true}};
  // Autoplay off and quality "480p" likewise show whether settings were read.
  m.settings.autoplay = false;
  m.settings.preferred_quality = "480p";
  return m;
}

TEST(SharedLibraryRead, WithoutAnOrbaMapNothingIsRead) {
  const AppModel original = model_with_videos({"v1"});
  // Three documents: an empty one, one with "orba" as a text, and one with "orba" as a counter;
  // none has a map there.
  std::vector<AutoCommit> docs(3);
  put(docs[1], ROOT, "orba", ScalarValue::str("text"));
  put(docs[2], ROOT, "orba", ScalarValue::counter(3));
  for (AutoCommit& doc : docs) {
    AppModel m = original;
    // Each one reports no change and leaves the model equal to the original.
    EXPECT_FALSE(load_shared_library_state(m, doc));
    EXPECT_EQ(m, original);
  }
}

TEST(SharedLibraryRead, ListsFollowTheirMaps) {
  AutoCommit doc;
  const ObjId orba = put_map(doc, ROOT, "orba");
  const ObjId likes = put_map(doc, orba, "likes");
  put(doc, likes, "v2", yes());
  put(doc, likes, "v1", yes());
  // This key is not a model video, so it cannot become a like.
  put(doc, likes, "unknown-video", yes());
  // v3, v4 and v5 are model videos, but they hold a text, an integer and a map; only a boolean
  // true counts as a like.
  put(doc, likes, "v3", ScalarValue::str("true"));
  put(doc, likes, "v4", ScalarValue::int64(1));
  put_map(doc, likes, "v5");
  const ObjId subs = put_map(doc, orba, "subscriptions");
  put(doc, subs, "b-channel", yes());
  put(doc, subs, "a-channel", yes());
  // A false subscription is left out of the list.
  put(doc, subs, "dropped", no());
  // Subscriptions are not checked against the model, and an uppercase key is kept as written.
  put(doc, subs, "B-upper", yes());
  const ObjId queue = put_map(doc, orba, "queue");
  put(doc, queue, "q2", yes());
  put(doc, queue, "q1", yes());
  // A counter is not a boolean, so q0 is left out.
  put(doc, queue, "q0", ScalarValue::counter(1));
  const ObjId comments = put_map(doc, orba, "comment_likes");
  // Comment likes keep false values as well, unlike the other lists. The unsigned integer and
  // bytes below are dropped.
  put(doc, comments, "c2", no());
  put(doc, comments, "c1", yes());
  put(doc, comments, "c3", ScalarValue::uint64(1));
  put(doc, comments, "c4", ScalarValue::bytes(std::string("\x01")));

  // v1 listed twice in the model is taken twice, in the model's order.
  AppModel m = model_with_videos({"v1", "v2", "v3", "v4", "v5", "v1"});
  // Returns true because the model changed.
  EXPECT_TRUE(load_shared_library_state(m, doc));
  // Likes follow the model's video order, not the document's key order: v1, v2, then v1 again for
  // the duplicate entry.
  EXPECT_EQ(m.liked_videos, (Strings{"v1", "v2", "v1"}));
  // Result is in byte order, where uppercase "B" sorts before lowercase "a" and "b".
  EXPECT_EQ(m.subscriptions, (Strings{"B-upper", "a-channel", "b-channel"}));
  EXPECT_EQ(m.queue, (Strings{"q1", "q2"}));
  EXPECT_EQ(m.comment_likes, (std::map<std::string, bool>{{"c1", true}, {"c2", false}}));
  // The return value reports whether the model changed, so reading the same document again gives
  // false.
  EXPECT_FALSE(load_shared_library_state(m, doc)) << "an unchanged document changes nothing";

  // Recomputed whole while the map is there: a removed subscription leaves the list.
  put(doc, subs, "a-channel", no());
  // The section is rebuilt from the map, not merged, so the switched-off channel drops out.
  EXPECT_TRUE(load_shared_library_state(m, doc));
  EXPECT_EQ(m.subscriptions, (Strings{"B-upper", "b-channel"}));
  EXPECT_FALSE(load_shared_library_state(m, doc));
}

TEST(SharedLibraryRead, ABrokenSectionDoesNotStopTheOthers) {
  AutoCommit doc;
  const ObjId orba = put_map(doc, ROOT, "orba");
  // Likes holds a text and comment_likes a boolean; both sections are skipped and keep their stale
  // model values.
  put(doc, orba, "likes", ScalarValue::str("broken"));
  put(doc, orba, "comment_likes", yes());
  put(doc, put_map(doc, orba, "subscriptions"), "s", yes());
  put(doc, put_map(doc, orba, "queue"), "q", yes());
  put(doc, put_map(doc, orba, "settings"), "autoplay", yes());

  AppModel m = model_with_videos({"v1"});
  // Still true, because the three intact sections changed the model.
  EXPECT_TRUE(load_shared_library_state(m, doc));
  EXPECT_EQ(m.liked_videos, Strings{"stale"});
  EXPECT_EQ(m.comment_likes, (std::map<std::string, bool>{{"stale", true}}));
  EXPECT_EQ(m.subscriptions, Strings{"s"});
  EXPECT_EQ(m.queue, Strings{"q"});
  EXPECT_TRUE(m.settings.autoplay);
}

TEST(SharedLibraryRead, SwitchesTakeOnlyBooleans) {
  AutoCommit doc;
  const ObjId settings = put_map(doc, put_map(doc, ROOT, "orba"), "settings");
  const std::pair<orba::FeatureToggle, std::string_view> keys[] = {
      {orba::FeatureToggle::SponsorBlock, "sponsorblock"},
      {orba::FeatureToggle::DeArrow, "dearrow"},
      {orba::FeatureToggle::DeArrowTitles, "dearrow_titles"},
      {orba::FeatureToggle::DeArrowThumbnails, "dearrow_thumbnails"},
      {orba::FeatureToggle::ReturnDislike, "return_dislike"},
      {orba::FeatureToggle::Autoplay, "autoplay"},
      {orba::FeatureToggle::ShowComments, "show_comments"},
  };
  for (auto [toggle, key] : keys) {
    // Every switch starts true in a default model (the first read reports a change), so false is a
    // change.
    put(doc, settings, key, no());
    AppModel m;
    EXPECT_TRUE(load_shared_library_state(m, doc)) << key;
    EXPECT_FALSE(orba::feature_flag(m.settings, toggle)) << key;
    // Reading again with nothing new reports no change.
    EXPECT_FALSE(load_shared_library_state(m, doc)) << key;
    // Any other kind of value leaves the switch as it is.
    put(doc, settings, key, ScalarValue::str("true"));
    // A text "true" is ignored: the read reports no change and the switch stays false.
    EXPECT_FALSE(load_shared_library_state(m, doc)) << key;
    EXPECT_FALSE(orba::feature_flag(m.settings, toggle)) << key;
    // Put back to false, so the document holds only booleans when the next switch is checked.
    put(doc, settings, key, no());
  }
}

TEST(SharedLibraryRead, PreferredQualityIsOneOfTheFourExactTexts) {
  struct Case {
    ScalarValue value;
    std::string quality;  // what the model holds afterwards, from "480p"
  } cases[] = {
      {ScalarValue::str("720p"), "720p"},
      {ScalarValue::str("auto"), "auto"},
      {ScalarValue::str("1080P"), "480p"},
      {ScalarValue::str("4k"), "480p"},
      {ScalarValue::str(""), "480p"},
      {ScalarValue::bytes(std::string("720p")), "480p"},
      {ScalarValue::int64(720), "480p"},
  };
  for (const Case& c : cases) {
    // Each case uses a fresh document and a model starting at "480p".
    AutoCommit doc;
    put(doc, put_map(doc, put_map(doc, ROOT, "orba"), "settings"), "preferred_quality", c.value);
    AppModel m;
    m.settings.preferred_quality = "480p";
    // Reports a change exactly when the quality leaves "480p". A wrong case ("1080P"), an unknown
    // text, an empty text, bytes and an integer all leave it as it was.
    EXPECT_EQ(load_shared_library_state(m, doc), c.quality != "480p");
    EXPECT_EQ(m.settings.preferred_quality, c.quality);
  }
}

TEST(SharedLibraryRead, SponsorCategoriesAreOnlyInsertedOrOverwritten) {
  AutoCommit doc;
  const ObjId cats = put_map(doc, put_map(doc, put_map(doc, ROOT, "orba"), "settings"), "sponsor_categories");
  put(doc, cats, "sponsor", ScalarValue::str("show"));
  put(doc, cats, "music_offtopic", ScalarValue::str("disabled"));
  put(doc, cats, "intro", ScalarValue::str("Skip"));  // case matters: ignored
  // A boolean and an unknown category name are both ignored.
  put(doc, cats, "outro", yes());
  put(doc, cats, "not-a-category", ScalarValue::str("skip"));

  AppModel m;
  // The model starts with intro shown and filler disabled. Neither appears validly in the
  // document.
  m.settings.sponsor_categories = {{"intro", SegmentAction::Show}, {"filler", SegmentAction::Disabled}};
  EXPECT_TRUE(load_shared_library_state(m, doc));
  // intro stays Show because "Skip" was rejected, and filler stays although the document lacks it;
  // only sponsor and music_offtopic are written in.
  EXPECT_EQ(m.settings.sponsor_categories,
            (std::map<std::string, SegmentAction>{{"filler", SegmentAction::Disabled},
                                                  {"intro", SegmentAction::Show},
                                                  {"music_offtopic", SegmentAction::Disabled},
                                                  {"sponsor", SegmentAction::Show}}));
  EXPECT_FALSE(load_shared_library_state(m, doc));

  // A value that leaves the document is not reset in the model.
  ASSERT_TRUE(doc.delete_key(cats, "sponsor"));
  // No change is reported, and sponsor keeps its last read value.
  EXPECT_FALSE(load_shared_library_state(m, doc));
  EXPECT_EQ(m.settings.sponsor_categories.at("sponsor"), SegmentAction::Show);
}

}  // namespace
