// The offline sample catalogue and the backend over it.
#include "src/backend/sample.h"
#include "src/model/lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace orba {
namespace {

// Collects the video ids of an answer that holds a video list; the answer is dereferenced, so it
// must hold a value, and std::get throws bad_variant_access if it holds another result kind.
std::vector<std::string> ids(const CatalogueAnswer& a) {
  std::vector<std::string> out;
  for (const Video& v : std::get<CatalogueResult::Videos>(a->value).videos) out.push_back(v.id);
  return out;
}

// Pins the sample catalogue's fixed shape: counts of channels and videos, empty collections, the
// owner, settings and status, and cross-links so every video's channel exists and matches its name
// and seed.
TEST(Sample, CatalogueShape) {
  const AppModel m = sample_catalogue();
  EXPECT_EQ(m.route, Route(Route::Home{}));
  ASSERT_EQ(m.channels.size(), 6u);
  ASSERT_EQ(m.videos.size(), 12u);
  EXPECT_TRUE(m.playlists.empty());
  EXPECT_TRUE(m.queue.empty() && m.liked_videos.empty() && m.notices.empty());
  EXPECT_TRUE(m.dearrow_thumbnails.empty() && m.result_video_ids.empty());
  EXPECT_EQ(m.owner_id, "profile:local");
  EXPECT_EQ(m.settings, default_settings());
  EXPECT_EQ(m.status, (SourceStatus{"offline — sample data", false}));

  // The bool verified flags are summed, so four of the six channels must be verified.
  int verified = 0;
  for (const Channel& c : m.channels) {
    EXPECT_TRUE(c.id.starts_with("ch_")) << c.id;
    EXPECT_TRUE(c.handle.starts_with("@")) << c.id;
    EXPECT_EQ(c.seed, c.id);
    EXPECT_TRUE(c.avatar_url.empty() && c.banner_url.empty());
    EXPECT_FALSE(channel_videos_local(m, c.id).empty()) << c.id << " has no video";
    verified += c.verified;
  }
  EXPECT_EQ(verified, 4);

  // Totals over all videos, checked against fixed numbers below; only a video's first comment may
  // be pinned or hearted.
  std::size_t segments = 0, comments = 0, dearrow = 0, pinned = 0, hearted = 0, with_replies = 0,
              without_segments = 0;
  std::set<std::string> unique;
  for (const Video& v : m.videos) {
    unique.insert(v.id);
    EXPECT_TRUE(v.id.starts_with("vid_")) << v.id;
    EXPECT_EQ(v.seed, v.id);
    EXPECT_TRUE(v.thumbnail_url.empty() && v.channel_avatar_url.empty());
    EXPECT_FALSE(v.live);
    const Channel* c = find_channel(m, v.channel_id);
    ASSERT_NE(c, nullptr) << v.id;
    EXPECT_EQ(v.channel_name, c->name);
    EXPECT_EQ(v.channel_seed, c->seed);
    EXPECT_EQ(v.dearrow_thumb, v.dearrow_title.has_value()) << v.id;
    dearrow += v.dearrow_title.has_value();
    EXPECT_LE(v.sponsor.size(), 4u);
    segments += v.sponsor.size();
    without_segments += v.sponsor.empty();
    for (const Segment& s : v.sponsor) EXPECT_LT(s.start, s.end) << v.id;
    EXPECT_GE(v.comments.size(), 1u);
    EXPECT_LE(v.comments.size(), 4u);
    comments += v.comments.size();
    for (std::size_t i = 0; i < v.comments.size(); ++i) {
      const Comment& cm = v.comments[i];
      EXPECT_EQ(cm.initials.size(), 2u);
      if (i > 0) {
        EXPECT_FALSE(cm.pinned || cm.hearted) << v.id;
      }
      with_replies += cm.replies > 0;
    }
    pinned += v.comments[0].pinned;
    // A first comment counts here only when it is both pinned and hearted.
    hearted += v.comments[0].pinned && v.comments[0].hearted;
  }
  EXPECT_EQ(unique.size(), 12u);
  EXPECT_EQ(dearrow, 6u);
  EXPECT_EQ(segments, 27u);
  EXPECT_EQ(without_segments, 1u);
  EXPECT_EQ(comments, 21u);
  EXPECT_EQ(pinned, 3u);
  EXPECT_EQ(hearted, 2u);
  EXPECT_EQ(with_replies, 4u);

  ASSERT_EQ(m.subscriptions.size(), 3u);
  for (const auto& s : m.subscriptions) EXPECT_NE(find_channel(m, s), nullptr) << s;
  ASSERT_EQ(m.history.size(), 2u);
  EXPECT_EQ(history_videos(m).size(), 2u);
  ASSERT_EQ(m.dislikes.size(), 5u);
  for (const auto& [id, n] : m.dislikes) EXPECT_NE(find_video(m, id), nullptr) << id;
  EXPECT_EQ(sample_catalogue(), m);  // a fresh, equal copy each call
}

// Each answer comes from the backend's own model: a channel's uploads equal channel_videos_local
// in the same order, and unknown ids fail with a message naming the id.
TEST(Sample, BackendAnswersFromItsModel) {
  auto b = SampleBackend::create();
  const AppModel& m = b->model();
  EXPECT_EQ(b->name(), "offline sample");

  const auto ch = b->channel("ch_tempo");
  ASSERT_TRUE(ch.has_value());
  const auto& answer = std::get<CatalogueResult::Channel>(ch->value);
  EXPECT_EQ(answer.channel, *find_channel(m, "ch_tempo"));
  std::vector<Video> expected;
  for (const Video* v : channel_videos_local(m, "ch_tempo")) expected.push_back(*v);
  EXPECT_EQ(answer.uploads, expected);
  EXPECT_GE(answer.uploads.size(), 2u);
  EXPECT_EQ(b->channel("ch_nope").error().message, "no sample channel ch_nope");

  EXPECT_EQ(std::get<CatalogueResult::Video>(b->video("vid_sourdough")->value).video,
            *find_video(m, "vid_sourdough"));
  EXPECT_EQ(b->video("vid_nope").error().message, "no sample video vid_nope");

  const auto trending = b->trending();
  const auto& all = std::get<CatalogueResult::Videos>(trending->value).videos;
  ASSERT_EQ(all.size(), 12u);
  // Trending lists every sample video, ordered by views from most to fewest.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const Video& a, const Video& c) { return a.views > c.views; }));
  EXPECT_EQ(b->run_query(CatalogueQuery::Trending{}), trending);

  EXPECT_EQ(ids(b->related("unknown")).size(), 12u);  // a list, never a failure
  EXPECT_EQ(ids(b->search("  ")).size(), 12u);
  // popular_search gives exactly what search gives for the same text.
  EXPECT_EQ(b->popular_search("music"), b->search("music"));
  EXPECT_FALSE(ids(b->search("MUSIC")).empty());  // category match
  EXPECT_EQ(b->playlist("PL1").error().message, "this backend cannot resolve playlists");
}

// Views 5, 9, 5, 9 for a, b, c, d become b, d (9 each) then a, c (5 each), so videos with equal
// views keep their order in the model.
TEST(Sample, TrendingKeepsModelOrderOnTies) {
  AppModel m;
  for (auto [id, views] : {std::pair{"a", 5}, {"b", 9}, {"c", 5}, {"d", 9}}) {
    Video v;
    v.id = id;
    v.views = static_cast<std::uint64_t>(views);
    m.videos.push_back(v);
  }
  SampleBackend b(m);
  EXPECT_EQ(ids(b.trending()), (std::vector<std::string>{"b", "d", "a", "c"}));
}

}  // namespace
}  // namespace orba
