// Cold start of Orba: from exec to the first frame of `--route home` (the sample catalogue at
// Home), a fresh process each run under a private X server, warm caches (one run first that is
// not counted); and the resident set size after the window has idled a second past that frame.
// 10 runs; medians. Targets: `main` ≤ 10 ms, first frame ≤ 80 ms, resident set ≤ 80 MB. Beside the
// wall times:
// the process's own CPU time and page faults at `main` and at the first frame (each fault costs
// microseconds on a virtual machine, and their count does not change with the load), and the
// number of shared objects mapped before `main` (what the loader had to map and resolve).
// ORBA_STARTUP_PROBE names another build's probe to run instead, so that two builds can be
// compared run for run by the same benchmark.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/process_bench.h"
#include "tests/support/paths.h"
#include "tests/support/run_program.h"

namespace {

using orba_bench::median;
using orba_bench::monotonic_ns;

constexpr int kRuns = 10;

struct Run {
  double to_main_ms, to_frame_ms;
  double rss_mb;
  double libs, cpu_main_ms, cpu_frame_ms;
  double faults_main, faults_frame;
};

// Runs the probe and reads its one line:
// "main=N frame=N rss_kb=N libs=N cpu_main_us=N cpu_frame_us=N faults_main=N faults_frame=N".
std::string probe_path() {
  const char* other = std::getenv("ORBA_STARTUP_PROBE");
  return other && *other ? other : STARTUP_PROBE;
}

std::optional<Run> run_probe() {
  static const std::string probe = probe_path();
  const std::int64_t started = monotonic_ns();
  const orba_test::RunResult ran = orba_test::run_program({probe, "--route", "home"});
  long long at_main = 0, at_frame = 0;
  long rss_kb = 0;
  int libs = 0;
  long long cpu_main_us = 0, cpu_frame_us = 0;
  long faults_main = 0, faults_frame = 0;
  if (ran.status != 0 ||
      std::sscanf(ran.out.c_str(),
                  "main=%lld frame=%lld rss_kb=%ld libs=%d cpu_main_us=%lld cpu_frame_us=%lld faults_main=%ld "
                  "faults_frame=%ld",
                  &at_main, &at_frame, &rss_kb, &libs, &cpu_main_us, &cpu_frame_us, &faults_main, &faults_frame) != 8 ||
      at_frame == 0) {
    return std::nullopt;
  }
  const auto ms = [started](long long to) { return static_cast<double>(to - started) / 1e6; };
  return Run{ms(at_main), ms(at_frame), static_cast<double>(rss_kb) / 1024.0,
             static_cast<double>(libs), static_cast<double>(cpu_main_us) / 1e3,
             static_cast<double>(cpu_frame_us) / 1e3, static_cast<double>(faults_main),
             static_cast<double>(faults_frame)};
}

void BM_OrbaColdStart(benchmark::State& state) {
  const auto server = orba_bench::private_display(state);
  if (!server) return;
  // The application's files go to a private home, not the user's.
  orba_test::TempDir home;
  for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(var, (home.path() / var).c_str(), 1);
  }
  for (auto _ : state) {
    if (!run_probe()) {  // warms the caches; not counted
      state.SkipWithError("the start-up probe failed");
      return;
    }
    std::vector<double> to_main, to_frame, rss, libs, cpu_main, cpu_frame, faults_main, faults_frame;
    for (int i = 0; i < kRuns; ++i) {
      const auto run = run_probe();
      if (!run) {
        state.SkipWithError("the start-up probe failed");
        return;
      }
      to_main.push_back(run->to_main_ms);
      to_frame.push_back(run->to_frame_ms);
      rss.push_back(run->rss_mb);
      libs.push_back(run->libs);
      cpu_main.push_back(run->cpu_main_ms);
      cpu_frame.push_back(run->cpu_frame_ms);
      faults_main.push_back(run->faults_main);
      faults_frame.push_back(run->faults_frame);
    }
    state.counters["median_exec_to_first_frame_ms"] = median(to_frame);
    // The goal holds on every run, not on the middle one.
    state.counters["worst_exec_to_first_frame_ms"] = *std::max_element(to_frame.begin(), to_frame.end());
    state.counters["worst_cpu_to_first_frame_ms"] = *std::max_element(cpu_frame.begin(), cpu_frame.end());
    state.counters["median_exec_to_main_ms"] = median(to_main);
    state.counters["median_rss_after_idle_mb"] = median(rss);
    state.counters["shared_objects_before_main"] = median(libs);
    state.counters["median_cpu_to_main_ms"] = median(cpu_main);
    state.counters["median_cpu_to_first_frame_ms"] = median(cpu_frame);
    state.counters["median_page_faults_to_main"] = median(faults_main);
    state.counters["median_page_faults_to_first_frame"] = median(faults_frame);
  }
}

BENCHMARK(BM_OrbaColdStart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
