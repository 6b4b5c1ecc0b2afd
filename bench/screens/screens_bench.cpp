// The scroll bench of the real root (run_scroll_bench): 80 Home cards and the watch page with
// 60 comments at 1280 × 900, dark theme, one wheel step of 3 lines per frame, 90 frames; the
// fast path and the forced re-solve. Each run reports the frame median, average and maximum (ms,
// sync + compute + apply + draw) and whether every scroll frame took the fast path. The target:
// FAST median <= 4 ms for the home feed on one core.
//
// BM_FullRebuild is one rebuild of each page: build + compute + apply + draw.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>

#include "src/app/app.h"
#include "src/modes/bench_scroll.h"
#include "src/history/store.h"
#include "src/backend/sample.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace {

using namespace orba;

// The real services but an in-memory history, so the bench never reads or writes the user's.
AppServices bench_services() {
  AppServices s = default_app_services();
  s.owner_id = [] { return std::string("user:bench"); };
  s.open_history = [](std::string_view) { return new_history_doc(); };
  return s;
}

void report(benchmark::State& state, const BenchPhases& phases) {
  const std::vector<std::uint64_t> totals = frame_totals(phases);
  const double sum = static_cast<double>(std::accumulate(totals.begin(), totals.end(), std::uint64_t{0}));
  state.counters["median_ms"] = static_cast<double>(median_duration(totals)) / 1000.0;
  state.counters["avg_ms"] = totals.empty() ? 0.0 : sum / static_cast<double>(totals.size()) / 1000.0;
  state.counters["max_ms"] = static_cast<double>(max_duration(totals)) / 1000.0;
  state.counters["sync_med_ms"] = static_cast<double>(median_duration(phases.sync)) / 1000.0;
  state.counters["compute_med_ms"] = static_cast<double>(median_duration(phases.compute)) / 1000.0;
  state.counters["draw_med_ms"] = static_cast<double>(median_duration(phases.draw)) / 1000.0;
  const auto fast_frames = std::count(phases.compute.begin(), phases.compute.end(), std::uint64_t{0});
  state.counters["fast_frames"] = static_cast<double>(fast_frames);
}

// Arguments: watch page (0/1), force re-solve (0/1).
void BM_ScrollBench(benchmark::State& state) {
  ScrollBenchConfig config;
  config.watch = state.range(0) != 0;
  const bool force = state.range(1) != 0;
  BenchPhases last;
  for (auto _ : state) {
    auto phases = run_scroll_bench(config, force, bench_services());
    if (!phases) {
      state.SkipWithError(phases.error().c_str());
      return;
    }
    last = std::move(*phases);
  }
  report(state, last);
}
BENCHMARK(BM_ScrollBench)
    ->ArgNames({"watch", "force"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// One full rebuild of the root: build_layout, compute, apply_layout, draw.
void BM_FullRebuild(benchmark::State& state) {
  const bool watch = state.range(0) != 0;
  AppModel model = watch ? bench_watch_model(sample_catalogue()) : bench_home_model(sample_catalogue());
  OrbaApp app = with_model(with_window_size(OrbaApp::create(bench_services()), 1280, 900), std::move(model));
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  vesk_ui::TextRenderer text(1.0f);
  vesk_ui::State view;
  layout::Tree tree;
  vesk_ui::Scene scene;
  vesk_ui::SyncCtx sync;
  app.sync(view, sync);
  for (auto _ : state) {
    tree.clear();
    vesk_ui::LayoutCtx ctx{tree, theme, text, 1.0f, {1280, 900}};
    const layout::NodeId node = app.build_layout(ctx);
    (void)tree.compute_layout(node, {layout::AvailableSpace::definite(1280), layout::AvailableSpace::definite(900)});
    app.apply_layout(tree, node, 0, 0);
    scene.clear();
    app.draw_with_presence(scene, theme, text, view, vesk_ui::DrawCtx{});
    app.mark_drawn();
    benchmark::DoNotOptimize(scene.commands().data());
  }
  state.counters["nodes"] = static_cast<double>(tree.node_count());
}
BENCHMARK(BM_FullRebuild)->ArgName("watch")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
