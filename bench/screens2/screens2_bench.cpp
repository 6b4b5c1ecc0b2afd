// The palette overlay and the Search page, built as a layout pass builds them.
//
// BM_PaletteView: `command_palette_view` for the one-letter query "a" over a model of 2,000
// videos (20 of them with 60 comments each) and 40 channels: the search over the model, the
// palette rows and the overlay's widgets.
//
// BM_SearchScreenBuildAndLayout: the Search page for a stored result of 300 videos, 50
// playlists and 50 creators, built, turned into layout nodes and laid out at 1194 × 794 (a
// 1280 × 860 window less the sidebar and the top bar), with the text measurements cached from
// earlier passes.

#include <benchmark/benchmark.h>

#include <string>

#include "src/model/model.h"
#include "src/screens/palette.h"
#include "src/screens/search.h"
#include "vesk/layout/tree.h"
#include "vesk/core/published_text.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace {

using namespace orba;

const char* const kWords[] = {"orbit", "bread", "chord", "solder", "alpine", "pixel", "garden", "tempo", "rocket", "kiln"};

Video bench_video(std::size_t i, std::size_t channels) {
  Video v;
  v.id = "vid_" + std::to_string(i);
  v.title = std::string("How to ") + kWords[i % 10] + " with " + kWords[(i / 10) % 10] + " number " + std::to_string(i);
  v.channel_id = "ch_" + std::to_string(i % channels);
  v.channel_name = std::string("Channel ") + kWords[(i * 7) % 10] + " " + std::to_string(i % channels);
  v.channel_seed = v.channel_id;
  v.views = 1'000 + i * 37;
  v.published = "3 days ago";
  v.duration = static_cast<std::uint32_t>(60 + i % 3000);
  v.description = "A description long enough to be a real one, with a few sentences about the video " + v.id + ".";
  v.likes = 50 + i;
  v.seed = v.id;
  v.category = kWords[i % 10];
  return v;
}

Channel bench_channel(std::size_t i) {
  Channel c;
  c.id = "ch_" + std::to_string(i);
  c.name = std::string("Channel ") + kWords[(i * 7) % 10] + " " + std::to_string(i);
  c.handle = "@channel" + std::to_string(i);
  c.subscribers = 1'000 * (i + 1);
  c.seed = c.id;
  return c;
}

void BM_PaletteView(benchmark::State& state) {
  AppModel model;
  for (std::size_t i = 0; i < 40; ++i) model.channels.push_back(bench_channel(i));
  for (std::size_t i = 0; i < 2'000; ++i) {
    Video v = bench_video(i, 40);
    if (i % 100 == 0) {
      for (int c = 0; c < 60; ++c) {
        v.comments.push_back(Comment{"Commenter " + std::to_string(c), "C" + std::to_string(c % 10),
                                     "A comment of a reasonable length that says something about the video.",
                                     static_cast<std::uint64_t>(c), "2 days ago", c == 0, c == 1,
                                     static_cast<std::uint32_t>(c % 4)});
      }
    }
    model.videos.push_back(std::move(v));
  }
  model.palette_open = true;
  model.palette_query = "a";
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  const ActionQueue queue;
  const auto text = vesk::PublishedText::create("a");
  for (auto _ : state) {
    std::optional<Flex> view = command_palette_view(model, theme, queue, text);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_PaletteView)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_SearchScreenBuildAndLayout(benchmark::State& state) {
  constexpr float kWidth = 1194, kHeight = 794;
  AppModel model;
  for (std::size_t i = 0; i < 50; ++i) model.channels.push_back(bench_channel(i));
  for (std::size_t i = 0; i < 300; ++i) model.videos.push_back(bench_video(i, 50));
  for (std::size_t i = 0; i < 50; ++i) {
    PlaylistRecord p;
    p.id = "PL" + std::to_string(i);
    p.title = std::string("Playlist of ") + kWords[i % 10] + " " + std::to_string(i);
    p.channel_id = "ch_" + std::to_string(i);
    p.channel_name = model.channels[i].name;
    p.seed = p.id;
    p.video_count = 10 + i;
    model.playlists.push_back(std::move(p));
  }
  model.results_query = "q";
  for (const Video& v : model.videos) model.result_video_ids.push_back(v.id);
  for (const PlaylistRecord& p : model.playlists) model.result_playlist_ids.push_back(p.id);
  for (const Channel& c : model.channels) model.result_channel_ids.push_back(c.id);

  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  const ActionQueue queue;
  vesk_ui::TextRenderer text(1.0f);
  layout::Tree tree;
  auto pass = [&] {
    vesk_ui::Scrollable page = search_screen(model, theme, queue, nullptr, "q");
    tree.clear();
    vesk_ui::LayoutCtx ctx{tree, theme, text, theme.ui_scale, {kWidth, kHeight}};
    const layout::NodeId node = page.build_layout(ctx);
    (void)tree.compute_layout(node, {layout::AvailableSpace::definite(kWidth), layout::AvailableSpace::definite(kHeight)});
    page.apply_layout(tree, node, 0, 0);
    benchmark::DoNotOptimize(page);
  };
  pass();  // warms the text cache
  for (auto _ : state) pass();
}
BENCHMARK(BM_SearchScreenBuildAndLayout)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
