#pragma once
// What the benchmarks that start processes under a private X server share: the clock the probes
// print, the median of their runs, and the display they run on.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/window_xvfb.h"

namespace orba_bench {

// The clock the start-up probes print their times on.
inline std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The upper median; `v` is not empty.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Starts a private X server and points DISPLAY at it; nothing (and the benchmark marked skipped,
// with the reason) when Xvfb is missing or does not start.
inline std::unique_ptr<orba_test::Xvfb> private_display(benchmark::State& state) {
  if (auto why = orba_test::Xvfb::unavailable()) {
    state.SkipWithError(why->c_str());
    return nullptr;
  }
  auto server = std::make_unique<orba_test::Xvfb>();
  if (!server->running()) {
    state.SkipWithError("Xvfb did not start");
    return nullptr;
  }
  server->use();
  return server;
}

}  // namespace orba_bench
