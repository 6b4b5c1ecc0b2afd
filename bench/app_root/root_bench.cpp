// Idle frames of the application's root in a real frame loop: a frame that redraws with nothing
// changed must build neither the published action tree nor the search provider (both are built
// only when the platform resolves an invocation or opens its search). Counters per frame:
// `action_trees` and `search_providers` (both expected 0), `rebuilds`. And the snapshot the
// accessibility layer takes of Home after each frame while a reader listens: `nodes` per
// snapshot (its time and CPU are the cost of one). And what a reader's word lookups in a 16 KiB
// name without a space (a long unbreakable title) cost the bus thread: the word at an offset
// and the ones either side of it.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

#include "bench/support/offline_app.h"
#include "src/actions/registry.h"
#include "src/app/app.h"
#include "src/backend/sample.h"
#include "vesk/actions/registry.h"
#include "vesk/core/clock.h"
#include "vesk/ui/access_builder.h"
#include "vesk/ui/access_text.h"
#include "vesk/ui/frame_loop.h"

namespace {

class CountingApp final : public orba::OrbaApp {
 public:
  explicit CountingApp(orba::OrbaApp app) : OrbaApp(std::move(app)) {}
  std::vector<std::shared_ptr<vesk_actions::Resource>> action_resources() const override {
    ++trees;
    return OrbaApp::action_resources();
  }
  std::vector<std::shared_ptr<vesk_actions::SearchProvider>> search_providers() const override {
    ++providers;
    return OrbaApp::search_providers();
  }
  mutable long trees = 0;
  mutable long providers = 0;
};

using orba_bench::offline_app;

void idle_frames(benchmark::State& state, orba::Route route) {
  vesk_actions::ActionRegistry registry;
  orba::register_orba_action_kind(registry);
  auto* app = new CountingApp(orba::with_route(offline_app(), route));
  vesk_ui::FrameLoop loop(std::unique_ptr<vesk_ui::Widget>(app), vesk::system_clock());
  loop.set_registry(&registry);
  loop.set_viewport(1280, 800, 1.0);
  // Settle: the first frames build the screen (and, with the watch controls, the tree they
  // check their availability against, once).
  for (int i = 0; i < 3; ++i) loop.run_frame();
  const long trees = app->trees, providers = app->providers;
  const auto builds = loop.stats().builds;
  for (auto _ : state) {
    loop.request_frame();
    loop.step();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["action_trees"] = static_cast<double>(app->trees - trees) / frames;
  state.counters["search_providers"] = static_cast<double>(app->providers - providers) / frames;
  state.counters["rebuilds"] = static_cast<double>(loop.stats().builds - builds) / frames;
}

void BM_AccessSnapshotHome(benchmark::State& state) {
  vesk_actions::ActionRegistry registry;
  orba::register_orba_action_kind(registry);
  vesk_ui::FrameLoop loop(std::make_unique<orba::OrbaApp>(orba::with_route(offline_app(), orba::Route::Home{})),
                          vesk::system_clock());
  loop.set_registry(&registry);
  loop.set_viewport(1280, 800, 1.0);
  for (int i = 0; i < 3; ++i) loop.run_frame();
  vesk_ui::AccessTreeBuilder builder;
  const vesk_ui::WindowPlace place{{0, 0, 1280, 800}, {0, 0}, 1.0};
  std::size_t nodes = 0;
  for (auto _ : state) {
    auto built = builder.build(*loop.root(), loop.focused(), place);
    nodes = built.snapshot->entries.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_AccessTextWordsLongName(benchmark::State& state) {
  std::string name;
  while (name.size() < 16 * 1024) name += "w\u00f6rter\u65e5\u672c";
  for (auto _ : state) {
    // As the bus thread answers each question: the text decoded, then walked.
    for (const int step : {0, -1, 1}) {
      const vesk_ui::AccessText text(name);
      const std::int32_t middle = text.size() / 2;
      const vesk_ui::AccessSpan s = step == 0 ? text.span_at(middle, vesk_ui::AccessTextUnit::Word)
                                              : text.span_beside(middle, vesk_ui::AccessTextUnit::Word, step);
      benchmark::DoNotOptimize(text.slice(s));
    }
  }
}

void BM_IdleFrameHome(benchmark::State& state) { idle_frames(state, orba::Route::Home{}); }
void BM_IdleFrameWatch(benchmark::State& state) {
  idle_frames(state, orba::Route::Watch{orba::sample_catalogue().videos.at(0).id});
}

}  // namespace

BENCHMARK(BM_IdleFrameHome)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleFrameWatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessSnapshotHome)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessTextWordsLongName)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
