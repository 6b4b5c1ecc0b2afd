// What start-up leaves for later must not make the first click slow: the first clip opened by
// the media engine (an H.264/AAC clip on loopback, from `open` to its first picture) and the
// first search of the live backend (a recorded reply on loopback, from building the backend to
// its answer), each in a fresh process, so that loading what the use needs is counted. 9 runs
// each after one not counted (warm caches); medians of wall and process CPU time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/process_bench.h"
#include "tests/support/paths.h"
#include "tests/support/run_program.h"
#include "tests/vesk/media/test_clips.h"

namespace {

constexpr int kRuns = 9;

struct Use {
  double wall_ms, cpu_ms;
};

std::optional<Use> run_probe(const char* use, const std::string& file) {
  const orba_test::RunResult ran = orba_test::run_program({FIRST_USE_PROBE, use, file});
  long long wall_us = 0, cpu_us = 0;
  if (ran.status != 0 || std::sscanf(ran.out.c_str(), "wall_us=%lld cpu_us=%lld", &wall_us, &cpu_us) != 2)
    return std::nullopt;
  return Use{static_cast<double>(wall_us) / 1e3, static_cast<double>(cpu_us) / 1e3};
}

void measure(benchmark::State& state, const char* use, const std::string& file) {
  for (auto _ : state) {
    std::vector<double> wall, cpu;
    for (int i = 0; i <= kRuns; ++i) {
      const auto run = run_probe(use, file);
      if (!run) {
        state.SkipWithError("the first-use probe failed");
        return;
      }
      if (i == 0) continue;  // warms the caches
      wall.push_back(run->wall_ms);
      cpu.push_back(run->cpu_ms);
    }
    state.counters["median_wall_ms"] = orba_bench::median(wall);
    state.counters["median_cpu_ms"] = orba_bench::median(cpu);
  }
}

void BM_FirstClipOpenToFirstPicture(benchmark::State& state) {
  auto clip = orba_test::make_clip({orba_test::ClipKind::Mp4H264Aac, 4, 640, 360, 25, 50});
  if (!clip) {
    state.SkipWithError(clip.error().c_str());
    return;
  }
  orba_test::TempDir dir;
  const auto file = dir / "clip.mp4";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(clip->data()),
                                              static_cast<std::streamsize>(clip->size()));
  measure(state, "open", file.string());
}
BENCHMARK(BM_FirstClipOpenToFirstPicture)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FirstLiveSearch(benchmark::State& state) {
  const std::filesystem::path reply =
      std::filesystem::path(ORBA_SHARED_DIR) / "fixtures/innertube/search/search_youtubesearchextractor_videos_2.json";
  if (!std::filesystem::exists(reply)) {
    state.SkipWithError("the recorded replies (ORBA_SHARED_DIR) are missing");
    return;
  }
  measure(state, "search", reply.string());
}
BENCHMARK(BM_FirstLiveSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
