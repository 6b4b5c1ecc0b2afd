// An idle window: a real window on a private X server with a small tree of toolkit widgets,
// left alone for a few seconds after its first frame. Reports the process's CPU use over that
// time (all threads) and how many frames were drawn after the first. Once with a root that
// wants nothing, once with a root that asks for idle sync (a worker in flight).

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

#include "tests/support/window_tree.h"
#include "bench/support/process_bench.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/launch.h"
#include "vesk/ui/widgets/icon_widget.h"
#include "vesk/ui/widgets/nav_split.h"
#include "vesk/ui/widgets/scrollable.h"
#include "vesk/ui/widgets/text.h"
#include "vesk/ui/widgets/text_input.h"

namespace {

using namespace vesk_ui;
using orba_test::TestBox;

// The hook closes the window after this long, which bounds the idle span measured from the first
// frame to exit.
constexpr auto kIdleFor = std::chrono::seconds(5);

// CPU time of the whole process, summed over all its threads, in seconds; for example, tv_sec 2
// and tv_nsec 500000000 give 2.5.
double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A sidebar 86 points wide and full height, then a content column that grows into the rest: a
// search bar over a scrollable list of 200 rows. The narrow-window breakpoint is 760, below the
// 1280 window launched.
std::unique_ptr<Widget> tree() {
  auto page = TestBox::page();
  auto sidebar = TestBox::column();
  sidebar->style.size = {layout::Dimension::points(86), layout::Dimension::percent(1)};
  for (std::uint32_t icon : {74u, 19u, 38u, 69u}) sidebar->add(IconWidget(icon, 22));
  auto content = TestBox::column();
  content->style.flex_grow = 1;
  auto bar = TestBox::row();
  bar->add(TextInput::local().with_id("search_input").with_placeholder("Search"));
  content->add(std::move(bar));
  auto list = TestBox::column();
  for (int i = 0; i < 200; ++i) {
    auto row = TestBox::row();
    row->add(IconWidget(74, 16));
    row->add(Text("A video title that wraps when the window is narrow, number " + std::to_string(i)));
    list->add(std::move(row));
  }
  content->add(Scrollable::with_child(std::move(list)));
  page->add(NavSplit(std::move(sidebar), std::move(content)).with_breakpoint(760).with_sidebar_width(86));
  return page;
}

// The same tree as the plain root, but it always reports that it wants idle sync.
struct IdleSyncRoot : orba_test::TestRoot {
  using TestRoot::TestRoot;
  bool needs_idle_sync() const override { return true; }
};

// Returns without iterating when no private display can be had.
void run_idle(benchmark::State& state, bool idle_sync) {
  const auto server = orba_bench::private_display(state);
  if (!server) return;
  for (auto _ : state) {
    double cpu0 = 0, cpu1 = 0;
    std::chrono::steady_clock::time_point t0, t1;
    LoopStats first, last;
    launch::LaunchDescription d;
    d.application_id = "dev.vesk.idle-bench";
    d.make_app = [idle_sync]() -> std::unique_ptr<Widget> {
      if (idle_sync) return std::make_unique<IdleSyncRoot>(tree);
      return std::make_unique<orba_test::TestRoot>(tree);
    };
    launch::TestHook hook;
    hook.close_after = kIdleFor;
    // Only the first frame's stats and clocks are kept; they are the baseline that later frames
    // are counted against.
    hook.on_frame = [&](const LoopStats& s) {
      if (s.frames != 1) return;
      first = s;
      cpu0 = process_cpu_seconds();
      t0 = std::chrono::steady_clock::now();
    };
    // The end readings, taken when the loop exits.
    hook.on_exit = [&](const LoopStats& s) {
      last = s;
      cpu1 = process_cpu_seconds();
      t1 = std::chrono::steady_clock::now();
    };
    d.test_hook = hook;
    const auto ran = launch::run_with(std::move(d), {"bench", "--window-size", "1280x800"});
    if (!ran) {
      state.SkipWithError(ran.error().debug().c_str());
      return;
    }
    // The idle span runs from the first frame to exit. For example, 0.1 s of CPU over 5 s gives 2
    // percent; a zero span reports 0 instead of dividing.
    const double wall = std::chrono::duration<double>(t1 - t0).count();
    state.counters["idle_cpu_percent"] = wall > 0 ? 100.0 * (cpu1 - cpu0) / wall : 0;
    // Frames and idle ticks are differences from the first frame, so the first frame itself never
    // counts.
    state.counters["redraws_while_idle"] = static_cast<double>(last.frames - first.frames);
    state.counters["idle_ticks"] = static_cast<double>(last.idle_ticks - first.idle_ticks);
  }
}

void BM_IdleWindow(benchmark::State& state) { run_idle(state, false); }
void BM_IdleWindowWithIdleSync(benchmark::State& state) { run_idle(state, true); }

// Each run keeps a real window open for seconds, so one iteration is enough.
BENCHMARK(BM_IdleWindow)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleWindowWithIdleSync)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
