// Start-up of the runtime: from exec to the first frame of a trivial root, in a fresh process
// each time (bench/window/startup_probe.cpp), under a private X server. 15 runs; the medians of
// the whole and of its three parts: before `main` (loading and linking the shared libraries),
// `main` to an open window, and the window to its first frame shown. Target: 80 ms in all.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "bench/support/process_bench.h"
#include "tests/support/run_program.h"

namespace {

using orba_bench::median;

constexpr int kRuns = 15;

struct Run {
  double pre_main_ms, to_window_ms, to_frame_ms, total_ms;
};

// Starts the probe and reads its one line: "main=N window=N frame=N".
std::optional<Run> run_probe() {
  const std::int64_t started = orba_bench::monotonic_ns();
  const orba_test::RunResult ran = orba_test::run_program({STARTUP_PROBE});
  long long at_main = 0, at_window = 0, at_frame = 0;
  if (ran.status != 0 ||
      std::sscanf(ran.out.c_str(), "main=%lld window=%lld frame=%lld", &at_main, &at_window, &at_frame) != 3) {
    return std::nullopt;
  }
  const auto ms = [](long long from, long long to) { return static_cast<double>(to - from) / 1e6; };
  return Run{ms(started, at_main), ms(at_main, at_window), ms(at_window, at_frame), ms(started, at_frame)};
}

void BM_WindowStartup(benchmark::State& state) {
  const auto server = orba_bench::private_display(state);
  if (!server) return;
  for (auto _ : state) {
    std::vector<double> pre, window, frame, total;
    for (int i = 0; i < kRuns; ++i) {
      const auto run = run_probe();
      if (!run) {
        state.SkipWithError("the start-up probe failed");
        return;
      }
      pre.push_back(run->pre_main_ms);
      window.push_back(run->to_window_ms);
      frame.push_back(run->to_frame_ms);
      total.push_back(run->total_ms);
    }
    state.counters["median_total_ms"] = median(total);
    state.counters["median_before_main_ms"] = median(pre);
    state.counters["median_main_to_window_ms"] = median(window);
    state.counters["median_window_to_frame_ms"] = median(frame);
  }
}

BENCHMARK(BM_WindowStartup)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
