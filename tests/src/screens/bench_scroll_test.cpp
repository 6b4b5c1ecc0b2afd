// The scroll bench's fixture and one short run on the real root.

#include <gtest/gtest.h>

#include <string>

#include "src/modes/bench_scroll.h"
#include "src/history/store.h"
#include "src/backend/sample.h"

namespace orba_test {
namespace {

using namespace orba;

// The sample catalogue must be non-empty here, because the fill copies sample videos by index
// modulo n and needs at least one to draw from.
TEST(ScrollBenchFixture, HomeFeedOfEightyCopies) {
  const AppModel sample = sample_catalogue();
  const std::size_t n = sample.videos.size();
  ASSERT_GT(n, 0u);
  const AppModel model = bench_home_model(sample);
  ASSERT_EQ(model.videos.size(), 80u);
  // Only the appended copies are checked, from index n up to index 79. Copy k takes its title from
  // sample k % n and gets that sample's id plus "_k". For example, with n = 5, index 7 is copy 2:
  // it has sample 2's title and an id ending in "_2".
  for (std::size_t k = 0; n + k < 80; ++k) {
    EXPECT_EQ(model.videos[n + k].id, sample.videos[k % n].id + "_" + std::to_string(k));
    EXPECT_EQ(model.videos[n + k].title, sample.videos[k % n].title);
  }
  EXPECT_EQ(model.route, Route(Route::Home{}));

  // With no sample videos the fill has nothing to copy, so the feed stays empty instead of
  // reaching 80 entries.
  AppModel empty = sample;
  empty.videos.clear();
  EXPECT_TRUE(bench_home_model(empty).videos.empty()) << "nothing to copy ends the fill at once";
}

TEST(ScrollBenchFixture, WatchPageOfSixtyComments) {
  const AppModel sample = sample_catalogue();
  const Video& first = sample.videos.front();
  ASSERT_FALSE(first.comments.empty());
  const AppModel model = bench_watch_model(sample);
  const Video& watched = model.videos.front();
  ASSERT_EQ(watched.comments.size(), 60u);
  // The comments cycle through the first video's own list. Comment i equals comment i % count, so
  // with 7 comments, comment 9 repeats comment 2.
  for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(watched.comments[i], first.comments[i % first.comments.size()]);
  EXPECT_EQ(model.route, Route(Route::Watch{first.id}));

  AppModel silent = sample;
  silent.videos.front().comments.clear();
  EXPECT_TRUE(bench_watch_model(silent).videos.front().comments.empty());
  // With no videos there is nothing to watch, so the fixture's route falls back to Home.
  AppModel empty = sample;
  empty.videos.clear();
  EXPECT_EQ(bench_watch_model(empty).route, Route(Route::Home{}));
}

TEST(ScrollBench, EveryScrollFrameOfTheRealRootIsTimedOnTheFastPath) {
  AppServices services = default_app_services();
  services.owner_id = [] { return std::string("user:bench-test"); };
  services.open_history = [](std::string_view) { return new_history_doc(); };
  // There are four runs: the Home or the Watch page, each with and without force. A page counts as
  // loaded exactly when it is the Watch page.
  for (const bool watch : {false, true}) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(testing::Message() << "watch " << watch << " force " << force);
      ScrollBenchConfig config;
      config.watch = watch;
      config.loaded = watch;
      config.frames = 4;
      auto phases = run_scroll_bench(config, force, services);
      ASSERT_TRUE(phases.has_value()) << phases.error();
      // Each of the four phases records one sample per frame, so every list holds config.frames
      // entries.
      EXPECT_EQ(phases->sync.size(), 4u);
      EXPECT_EQ(phases->compute.size(), 4u);
      EXPECT_EQ(phases->apply.size(), 4u);
      EXPECT_EQ(phases->draw.size(), 4u);
      EXPECT_TRUE(phases->fast_path_seen) << "a wheel step only repositions";
    }
  }
}

}  // namespace
}  // namespace orba_test
