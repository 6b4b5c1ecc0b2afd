// The two trees the root builds when the platform asks: the published action tree of a model
// full to every cap (100 entries in each collection, the watched video with 50 comments, two
// peers), and the search provider over 400 entries (100 per group). Neither is built on an idle
// frame; these are the costs of one request.

#include <benchmark/benchmark.h>

#include <string>

#include "src/actions/registry.h"
#include "src/actions/palette_search.h"
#include "src/model/model.h"
#include "src/sync/handle.h"

namespace {

std::string id(char kind, int n) { return std::string(1, kind) + "_" + std::to_string(n) + "_Xq7LmN2pRz"; }

orba::AppModel full_model() {
  orba::AppModel m;
  for (int i = 0; i < 150; ++i) {
    orba::Video v;
    v.id = id('v', i);
    v.title = "A fairly ordinary video title number " + std::to_string(i) + " with a few more words";
    v.channel_id = id('c', i % 120);
    v.channel_name = "Channel " + std::to_string(i % 120);
    v.seed = v.id;
    for (int c = 0; c < 60; ++c) {
      orba::Comment comment;
      comment.author = "@commenter" + std::to_string(c);
      comment.initials = "C";
      comment.text = "This is comment " + std::to_string(c) + ", long enough to be shortened in its label text.";
      comment.time_ago = std::to_string(c + 1) + " days ago";
      v.comments.push_back(std::move(comment));
    }
    m.videos.push_back(std::move(v));
  }
  for (int i = 0; i < 120; ++i) {
    orba::Channel c;
    c.id = id('c', i);
    c.name = "Channel " + std::to_string(i);
    c.handle = "@channel" + std::to_string(i);
    orba::PlaylistRecord p;
    p.id = id('p', i);
    p.title = "Playlist " + std::to_string(i);
    p.channel_name = c.name;
    m.channels.push_back(std::move(c));
    m.playlists.push_back(std::move(p));
    m.subscriptions.push_back(id('c', i));
    m.queue.push_back(id('v', i));
    m.result_video_ids.push_back(id('v', i));
    m.result_playlist_ids.push_back(id('p', i));
    m.result_channel_ids.push_back(id('c', i));
  }
  // The model keeps 50 history entries; the provider would list up to 100.
  for (int i = 0; i < 100; ++i) m.history.push_back(id('v', i + 10));
  m.results_query = "ordinary";
  m.liked_videos = {id('v', 3), id('v', 7)};
  m.route = orba::Route::Watch{id('v', 5)};
  return m;
}

void BM_PublishActionResources(benchmark::State& state) {
  orba::AppModel model = full_model();
  model.history.resize(orba::kHistoryLimit);
  const orba::DeviceSyncHandle sync = orba::demo_device_sync_state(1'765'000'000);
  for (auto _ : state) benchmark::DoNotOptimize(orba::publish_action_resources(model, sync.status));
}
BENCHMARK(BM_PublishActionResources)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_BuildSearchProvider400(benchmark::State& state) {
  const orba::AppModel model = full_model();
  if (orba::build_search_provider(model)->stats()->entries != 400) {
    state.SkipWithError("the model does not fill 400 entries");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(orba::build_search_provider(model));
}
BENCHMARK(BM_BuildSearchProvider400)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
