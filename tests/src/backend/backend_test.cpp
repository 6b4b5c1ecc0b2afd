// The backend interface: defaults, dispatch, the subscription feed and its merge, and the debug
// forms of what travels through it.
#include "src/backend/backend.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orba {
namespace {

// Builds a Video with only its id set, so results can be compared by id alone while every other
// field keeps its default.
Video make_video(std::string id) {
  Video v;
  v.id = std::move(id);
  return v;
}

// Reduces videos to their ids in order, so an expected merge order reads as a plain list.
std::vector<std::string> ids(const std::vector<Video>& videos) {
  std::vector<std::string> out;
  for (const Video& v : videos) out.push_back(v.id);
  return out;
}

using Ids = std::vector<std::string>;

// A backend that keeps only the required operations and records which were called; channels
// answer from a table, unknown ids fail.
class TableBackend final : public Backend {
 public:
  // Answers for channel(): an id missing from this map makes channel() fail with "boom", which is
  // how the feed tests fake a channel that cannot be reached.
  std::map<std::string, CatalogueAnswer> channels;
  // Each required operation appends "name:argument" before it answers, so a test sees both which
  // operation ran and with what argument.
  std::vector<std::string> calls;

  std::string name() const override { return "table"; }
  CatalogueAnswer search(std::string_view q) override {
    calls.push_back("search:" + std::string(q));
    // The query itself becomes the one video's id, so two answers compare equal only when they
    // were asked with the same text.
    return CatalogueResult::Videos{{make_video(std::string(q))}};
  }
  CatalogueAnswer video(std::string_view id) override {
    calls.push_back("video:" + std::string(id));
    return CatalogueResult::Video{make_video(std::string(id))};
  }
  CatalogueAnswer channel(std::string_view id) override {
    calls.push_back("channel:" + std::string(id));
    auto it = channels.find(std::string(id));
    if (it == channels.end()) return std::unexpected(BackendError{"boom"});
    return it->second;
  }
  CatalogueAnswer related(std::string_view id) override {
    calls.push_back("related:" + std::string(id));
    return CatalogueResult::Videos{};
  }
  CatalogueAnswer trending() override {
    calls.push_back("trending");
    return CatalogueResult::Videos{{make_video("t")}};
  }
};

// Builds a channel-kind answer whose uploads hold one video per id, in the given order; the
// channel record itself stays default.
CatalogueAnswer uploads(Ids video_ids) {
  CatalogueResult::Channel c;
  for (auto& id : video_ids) c.uploads.push_back(make_video(id));
  return c;
}

// Only the required operations are overridden, so playlist, resolve_playback, comments and
// popular_search here run the base class's defaults: the first two fail with fixed texts, comments
// answers an empty list, and popular_search gives what search gives.
TEST(Backend, Defaults) {
  TableBackend b;
  EXPECT_EQ(b.playlist("PL1").error().message, "this backend cannot resolve playlists");
  EXPECT_EQ(b.resolve_playback("v").error().message,
            "this backend cannot resolve a playback source");
  ASSERT_TRUE(b.comments("v").has_value());
  EXPECT_TRUE(b.comments("v")->empty());
  EXPECT_EQ(b.popular_search("music"), b.search("music"));
}

TEST(Backend, RunQueryDispatch) {
  struct Case {
    CatalogueQuery query;
    const char* call;
  };
  // Each query kind must call exactly one matching operation; a subscription feed with the single
  // id "s" asks for that channel once.
  const Case cases[] = {
      {CatalogueQuery::Search{"q"}, "search:q"},
      {CatalogueQuery::Video{"v"}, "video:v"},
      {CatalogueQuery::Channel{"c"}, "channel:c"},
      {CatalogueQuery::Related{"r"}, "related:r"},
      {CatalogueQuery::Trending{}, "trending"},
      {CatalogueQuery::SubscriptionFeed{{"s"}}, "channel:s"},
  };
  for (const Case& c : cases) {
    // A fresh backend for each case, so calls holds only that case's call.
    TableBackend b;
    (void)b.run_query(c.query);
    EXPECT_EQ(b.calls, (Ids{c.call})) << c.query.debug();
  }
  TableBackend b;
  // run_query must hand back the operation's answer itself, not only call it.
  EXPECT_EQ(b.run_query(CatalogueQuery::Trending{}), b.trending());
}

TEST(Backend, SubscriptionFeed) {
  TableBackend b;
  // An empty id list succeeds with no videos.
  const auto none = b.subscription_feed({});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, CatalogueResult(CatalogueResult::Videos{}));
  EXPECT_TRUE(b.calls.empty());  // no ids: nothing asked

  // When every channel fails, the feed fails with one fixed text rather than passing on any
  // channel's own error.
  EXPECT_EQ(b.subscription_feed({"x", "y"}).error().message, "no uploads across subscriptions");

  b.channels.insert_or_assign("empty", uploads({}));
  b.channels.insert_or_assign("other-kind", CatalogueResult::Videos{{make_video("not-uploads")}});
  b.channels.insert_or_assign("a", uploads({"a1", "a2", "a3"}));
  b.channels.insert_or_assign("b", uploads({"b1"}));
  // A channel with no uploads and one answering a non-channel kind both count as giving nothing,
  // so the feed still fails.
  EXPECT_EQ(b.subscription_feed({"empty", "other-kind"}).error().message,
            "no uploads across subscriptions");

  // The failing "x" and the empty channel are skipped once another channel gives uploads: the feed
  // succeeds with a's three videos.
  const auto one = b.subscription_feed({"x", "a", "empty"});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(ids(std::get<CatalogueResult::Videos>(one->value).videos), (Ids{"a1", "a2", "a3"}));

  // The failing "fail" is dropped and the rest are merged in turns: a1 and b1 in the first round,
  // then a2 and a3 once b has run out.
  const auto both = b.subscription_feed({"a", "fail", "b"});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(ids(std::get<CatalogueResult::Videos>(both->value).videos),
            (Ids{"a1", "b1", "a2", "a3"}));
}

TEST(Backend, Interleave) {
  auto list = [](Ids video_ids) {
    std::vector<Video> out;
    for (auto& id : video_ids) out.push_back(make_video(id));
    return out;
  };
  struct Case {
    std::vector<Ids> lists;
    Ids merged;
  };
  // Merging takes the first video of each list, then the second of each, and so on; an empty list
  // adds nothing and a list that runs out drops from later rounds. For example {}, {b1, b2}, {c1}
  // gives b1, c1, b2.
  const Case cases[] = {
      {{}, {}},
      {{{"a1", "a2", "a3"}, {"b1"}}, {"a1", "b1", "a2", "a3"}},
      {{{"a1", "a2"}}, {"a1", "a2"}},
      {{{}, {"b1", "b2"}, {"c1"}}, {"b1", "c1", "b2"}},
      {{{"x", "y"}, {"x"}}, {"x", "x", "y"}},  // repeats are kept
  };
  for (const Case& c : cases) {
    std::vector<std::vector<Video>> lists;
    for (const Ids& l : c.lists) lists.push_back(list(l));
    EXPECT_EQ(ids(interleave_channel_uploads(std::move(lists))), c.merged);
  }
}

TEST(Backend, DebugForms) {
  // Strings in debug forms are quoted, with inner quotes escaped by a backslash.
  EXPECT_EQ(CatalogueQuery(CatalogueQuery::Search{"cats \"live\""}).debug(),
            "Search(\"cats \\\"live\\\"\")");
  EXPECT_EQ(CatalogueQuery(CatalogueQuery::Trending{}).debug(), "Trending");
  EXPECT_EQ(CatalogueQuery(CatalogueQuery::Related{"v1"}).debug(), "Related(\"v1\")");
  EXPECT_EQ(CatalogueQuery(CatalogueQuery::SubscriptionFeed{{"a", "b"}}).debug(),
            "SubscriptionFeed([\"a\", \"b\"])");
  EXPECT_EQ(CatalogueQuery(CatalogueQuery::SubscriptionFeed{}).debug(), "SubscriptionFeed([])");
  // debug wraps the message as BackendError("..."), while display gives the bare message.
  EXPECT_EQ(BackendError{"no sample video x"}.debug(), "BackendError(\"no sample video x\")");
  EXPECT_EQ(BackendError{"m"}.display(), "m");

  Video v;
  v.id = "v1";
  v.dearrow_title = "D";
  v.views = 7;
  v.sponsor = {Segment{SegmentCategory::MusicOfftopic, 1.5, 10, -2}};
  Comment comment;
  comment.author = "A";
  comment.initials = "A";
  comment.replies = 3;
  v.comments = {comment};
  // Every field appears, unset strings as "", an unset optional as None and a set one as
  // Some(...); the segment's end of 10 prints as 10.0.
  const std::string video_form =
      "Video { id: \"v1\", title: \"\", dearrow_title: Some(\"D\"), channel_id: \"\", "
      "channel_name: \"\", channel_seed: \"\", channel_avatar_url: \"\", views: 7, published: "
      "\"\", duration: 0, description: \"\", likes: None, seed: \"\", thumbnail_url: \"\", category: "
      "\"\", dearrow_thumb: false, sponsor: [Segment { category: MusicOfftopic, start: 1.5, end: "
      "10.0, votes: -2 }], comments: [Comment { author: \"A\", initials: \"A\", text: \"\", likes: "
      "0, time_ago: \"\", pinned: false, hearted: false, replies: 3 }], live: false }";
  EXPECT_EQ(CatalogueResult(CatalogueResult::Video{v}).debug(), "Video(" + video_form + ")");
  EXPECT_EQ(CatalogueResult(CatalogueResult::Videos{}).debug(), "Videos([])");
  Channel c;
  c.id = "c";
  EXPECT_EQ(CatalogueResult(CatalogueResult::Channel{c, {v}}).debug(),
            "Channel { channel: Channel { id: \"c\", name: \"\", handle: \"\", subscribers: 0, "
            "verified: false, description: \"\", seed: \"\", avatar_url: \"\", banner_url: \"\" "
            "}, uploads: [" +
                video_form + "] }");
}

}  // namespace
}  // namespace orba
