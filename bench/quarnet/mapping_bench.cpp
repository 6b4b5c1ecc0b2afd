// What mapping the recorded replies into the public model adds to decoding them, per kind (a
// target of at most 10%).
//
// Two benchmarks run one after the other see different loads on a shared machine, and the
// difference sought is a few percent: enough to make decode-and-map come out faster than
// decode alone. So each benchmark here measures both itself, in pairs of rounds over the
// same replies: a round of decoding alone, then a round of decoding and mapping (the other
// way round in every other pair, so that neither always runs on the caches the other left),
// each timed by the process's CPU clock (every thread) and the wall clock. Both rounds of a
// pair see nearly the same load, so the ratio within a pair is what is reported: the median
// over the pairs ("map_adds_pct"), beside the median and the fastest round of each mode in
// CPU and wall time. Pairs run until there are at least kMinPairs of them and kMinSeconds of
// CPU time has gone by. The time Google Benchmark shows is the wall time of all the pairs.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/quarnet/recorded.h"
#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/response/channel.h"
#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/playlist.h"
#include "quarnet/src/client/response/search.h"
#include "quarnet/src/client/response/video_details.h"

namespace {

namespace r = quarnet::response;

constexpr std::size_t kMinPairs = 100;
constexpr double kMinSeconds = 1.0;

// Microseconds of a clock.
double clock_us(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct Times {
  double cpu;
  double wall;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One round over every reply of the kind; false when one did not decode.
template <auto Decode, bool Map>
bool one_round(const std::vector<std::string>& bodies, const quarnet::MapContext& ctx) {
  for (const auto& b : bodies) {
    auto reply = Decode(b);
    if (!reply) return false;
    if constexpr (Map) {
      // Some recorded replies map to an error by design (a removed channel): the work counts
      // either way.
      auto mapped = quarnet::map_response(std::move(*reply), ctx);
      benchmark::DoNotOptimize(mapped);
    } else {
      benchmark::DoNotOptimize(reply);
    }
  }
  return true;
}

template <auto Decode, bool Map>
bool timed_round(const std::vector<std::string>& bodies, const quarnet::MapContext& ctx, Times& out) {
  const double cpu = clock_us(CLOCK_PROCESS_CPUTIME_ID), wall = clock_us(CLOCK_MONOTONIC);
  const bool ok = one_round<Decode, Map>(bodies, ctx);
  out = {clock_us(CLOCK_PROCESS_CPUTIME_ID) - cpu, clock_us(CLOCK_MONOTONIC) - wall};
  return ok;
}

template <auto Decode>
void paired(benchmark::State& state, std::string_view kind) {
  const auto& bodies = quarnet_bench::replies(kind);
  if (bodies.empty()) {
    state.SkipWithError("no recorded replies (../shared is absent)");
    return;
  }
  quarnet::MapContext ctx;
  ctx.id = "id";
  ctx.lang = "en";
  // A round of each first, so that neither mode pays for the first touches of the heap.
  if (!one_round<Decode, false>(bodies, ctx) || !one_round<Decode, true>(bodies, ctx)) {
    state.SkipWithError("a recorded reply did not decode");
    return;
  }
  std::vector<double> decode_cpu, map_cpu, decode_wall, map_wall, ratio_cpu, ratio_wall;
  for (auto _ : state) {
    const double start_cpu = clock_us(CLOCK_PROCESS_CPUTIME_ID);
    const double start_wall = clock_us(CLOCK_MONOTONIC);
    for (std::size_t pair = 0; pair < kMinPairs || clock_us(CLOCK_PROCESS_CPUTIME_ID) - start_cpu < kMinSeconds * 1e6;
         ++pair) {
      Times decode{}, map{};
      const bool ok = pair % 2 == 0
                          ? timed_round<Decode, false>(bodies, ctx, decode) && timed_round<Decode, true>(bodies, ctx, map)
                          : timed_round<Decode, true>(bodies, ctx, map) && timed_round<Decode, false>(bodies, ctx, decode);
      if (!ok) {
        state.SkipWithError("a recorded reply did not decode");
        return;
      }
      decode_cpu.push_back(decode.cpu);
      map_cpu.push_back(map.cpu);
      decode_wall.push_back(decode.wall);
      map_wall.push_back(map.wall);
      ratio_cpu.push_back(map.cpu / decode.cpu);
      ratio_wall.push_back(map.wall / decode.wall);
    }
    state.SetIterationTime((clock_us(CLOCK_MONOTONIC) - start_wall) / 1e6);
  }
  state.counters["pairs"] = static_cast<double>(decode_cpu.size());
  state.counters["decode_cpu_us"] = median(decode_cpu);
  state.counters["map_cpu_us"] = median(map_cpu);
  state.counters["decode_cpu_min_us"] = *std::min_element(decode_cpu.begin(), decode_cpu.end());
  state.counters["map_cpu_min_us"] = *std::min_element(map_cpu.begin(), map_cpu.end());
  state.counters["decode_wall_us"] = median(decode_wall);
  state.counters["map_wall_us"] = median(map_wall);
  state.counters["map_adds_pct"] = (median(ratio_cpu) - 1) * 100;
  state.counters["map_adds_wall_pct"] = (median(ratio_wall) - 1) * 100;
}

void BM_MapAddsSearch(benchmark::State& s) { paired<r::decode_search>(s, "search"); }
void BM_MapAddsWatch(benchmark::State& s) { paired<r::decode_video_details>(s, "watch"); }
void BM_MapAddsComments(benchmark::State& s) { paired<r::decode_video_comments>(s, "comments"); }
void BM_MapAddsChannel(benchmark::State& s) { paired<r::decode_channel>(s, "channel"); }
void BM_MapAddsPlaylist(benchmark::State& s) { paired<r::decode_playlist>(s, "playlist"); }
BENCHMARK(BM_MapAddsSearch)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapAddsWatch)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapAddsComments)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapAddsChannel)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapAddsPlaylist)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
