// Resident memory of the application's root while its window is narrowed: Home with three of its
// eighteen titles 1 MiB long (Latin, Hebrew and Arabic mixed; the text renderer cuts each to
// what it shapes), in a real frame loop that also paints every frame offscreen, narrowed one
// pixel at a time for 300 steps from 1280 pixels. Then the loop is left to itself for two
// seconds, as an idle window is (it runs whatever it asks to be woken for).
//
// Counters, in MB: `start_mb` (resident after the first frame), `peak_mb` (the highest resident
// set over the steps), `end_mb` (resident after the last step), `idle_mb` (two seconds later),
// and the text renderer's own figures: `cache_layouts` after the steps and after the idle time,
// and `cache_mb_idle`, the bytes its layouts count then.
// The goals (peak ≤ 150 MB, idle ≤ start + 20 MB) are read from the figures, not asserted.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "bench/support/offline_app.h"
#include "src/actions/registry.h"
#include "src/app/app.h"
#include "src/model/model.h"
#include "tests/support/proc_status.h"
#include "vesk/actions/registry.h"
#include "vesk/core/clock.h"
#include "vesk/ui/frame_loop.h"
#include "vesk/ui/offscreen.h"

namespace {

constexpr std::size_t kTitleBytes = 1024 * 1024;
constexpr int kSteps = 300;
constexpr float kStartWidth = 1280, kHeight = 800;

using orba_bench::offline_app;

// A title of `kTitleBytes` in three scripts, its words numbered so that no two titles share a
// layout.
std::string mixed_title(int which) {
  std::string title;
  for (int word = 0; title.size() < kTitleBytes; ++word) {
    title += "Title" + std::to_string(which) + "-" + std::to_string(word) +
             " \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 ";
  }
  title.resize(kTitleBytes);
  return title;
}

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

void BM_NarrowedHomeWithLongTitles(benchmark::State& state) {
  for (auto _ : state) {
    orba::OrbaApp app = offline_app();
    orba::AppModel model = app.model();
    for (int i = 0; i < 3 && i < static_cast<int>(model.videos.size()); ++i) {
      model.videos[static_cast<std::size_t>(i) * 5 % model.videos.size()].title = mixed_title(i);
    }
    vesk_actions::ActionRegistry registry;
    orba::register_orba_action_kind(registry);
    vesk_ui::FrameLoop loop(std::make_unique<orba::OrbaApp>(orba::with_model(std::move(app), std::move(model))),
                            vesk::system_clock());
    loop.set_registry(&registry);
    loop.set_viewport(kStartWidth, kHeight, 1.0);
    const vesk_ui::OffscreenRenderer painter(static_cast<std::uint32_t>(kStartWidth),
                                             static_cast<std::uint32_t>(kHeight));
    vesk_ui::RgbaImage picture;
    loop.run_frame();
    painter.render_into(loop.scene(), picture);
    const long start = orba_test::resident_kb();
    long peak = start;
    for (int step = 1; step <= kSteps; ++step) {
      loop.set_viewport(kStartWidth - static_cast<float>(step), kHeight, 1.0);
      loop.step();
      painter.render_into(loop.scene(), picture);
      peak = std::max(peak, orba_test::resident_kb());
    }
    const long end = orba_test::resident_kb();
    const std::size_t layouts_after_steps = loop.text_renderer().cache_size();
    // Idle for two seconds: the loop runs only what it asks to be woken for.
    const auto idle_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < idle_until) {
      if (const auto due = loop.next_wake(); due && *due <= vesk::system_clock().now()) {
        loop.step();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    const long idle = orba_test::resident_kb();
    state.counters["start_mb"] = mb(start);
    state.counters["peak_mb"] = mb(peak);
    state.counters["end_mb"] = mb(end);
    state.counters["idle_mb"] = mb(idle);
    state.counters["cache_layouts"] = static_cast<double>(layouts_after_steps);
    state.counters["cache_layouts_idle"] = static_cast<double>(loop.text_renderer().cache_size());
    state.counters["cache_mb_idle"] = mb(static_cast<long>(loop.text_renderer().cache_bytes() / 1024));
  }
}

}  // namespace

// One run: the figures are of one process's life, which a second iteration would start from.
BENCHMARK(BM_NarrowedHomeWithLongTitles)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_MAIN();
