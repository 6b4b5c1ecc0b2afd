// Start-up of the runtime: from exec to the first frame of a trivial root, in a fresh process
// each time (bench/window/startup_probe.cpp), under a private X server. 15 runs; the medians of
// the whole and of its three parts: before `main` (loading and linking the shared libraries),
// `main` to an open window, and the window to its first frame shown. Target: 80 ms in all.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/window_xvfb.h"

extern char** environ;

namespace {

constexpr int kRuns = 15;

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Run {
  double pre_main_ms, to_window_ms, to_frame_ms, total_ms;
};

// Starts the probe and reads its one line: "main=N window=N frame=N".
std::optional<Run> run_probe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char* argv[] = {const_cast<char*>(STARTUP_PROBE), nullptr};
  pid_t pid = -1;
  const std::int64_t started = monotonic_ns();
  const int r = posix_spawn(&pid, STARTUP_PROBE, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (r != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  long long at_main = 0, at_window = 0, at_frame = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(out.c_str(), "main=%lld window=%lld frame=%lld", &at_main, &at_window, &at_frame) != 3) {
    return std::nullopt;
  }
  const auto ms = [](long long from, long long to) { return static_cast<double>(to - from) / 1e6; };
  return Run{ms(started, at_main), ms(at_main, at_window), ms(at_window, at_frame), ms(started, at_frame)};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_WindowStartup(benchmark::State& state) {
  if (auto why = orba_test::Xvfb::unavailable()) {
    state.SkipWithError(why->c_str());
    return;
  }
  orba_test::Xvfb server;
  if (!server.running()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  server.use();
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
