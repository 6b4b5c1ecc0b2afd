// Mapping the recorded replies of each kind into the public model: decoding alone beside
// decoding and mapping, in bytes of reply per second on one thread. Mapping should add little
// to decoding (a target of at most 10%).

#include <benchmark/benchmark.h>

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

template <auto Decode, bool Map>
void run(benchmark::State& state, std::string_view kind) {
  const auto& bodies = quarnet_bench::replies(kind);
  if (bodies.empty()) {
    state.SkipWithError("no recorded replies (../shared is absent)");
    return;
  }
  quarnet::MapContext ctx;
  ctx.id = "id";
  ctx.lang = "en";
  for (auto _ : state) {
    for (const auto& b : bodies) {
      auto reply = Decode(b);
      if (!reply) {
        state.SkipWithError(reply.error().message.c_str());
        return;
      }
      if constexpr (Map) {
        auto mapped = quarnet::map_response(std::move(*reply), ctx);
        benchmark::DoNotOptimize(mapped);
      } else {
        benchmark::DoNotOptimize(reply);
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * quarnet_bench::total_bytes(bodies));
}

void BM_DecodeSearch(benchmark::State& s) { run<r::decode_search, false>(s, "search"); }
void BM_DecodeMapSearch(benchmark::State& s) { run<r::decode_search, true>(s, "search"); }
void BM_DecodeWatch(benchmark::State& s) { run<r::decode_video_details, false>(s, "watch"); }
void BM_DecodeMapWatch(benchmark::State& s) { run<r::decode_video_details, true>(s, "watch"); }
void BM_DecodeComments(benchmark::State& s) { run<r::decode_video_comments, false>(s, "comments"); }
void BM_DecodeMapComments(benchmark::State& s) { run<r::decode_video_comments, true>(s, "comments"); }
void BM_DecodeChannel(benchmark::State& s) { run<r::decode_channel, false>(s, "channel"); }
void BM_DecodeMapChannel(benchmark::State& s) { run<r::decode_channel, true>(s, "channel"); }
void BM_DecodePlaylist(benchmark::State& s) { run<r::decode_playlist, false>(s, "playlist"); }
void BM_DecodeMapPlaylist(benchmark::State& s) { run<r::decode_playlist, true>(s, "playlist"); }
BENCHMARK(BM_DecodeSearch);
BENCHMARK(BM_DecodeMapSearch);
BENCHMARK(BM_DecodeWatch);
BENCHMARK(BM_DecodeMapWatch);
BENCHMARK(BM_DecodeComments);
BENCHMARK(BM_DecodeMapComments);
BENCHMARK(BM_DecodeChannel);
BENCHMARK(BM_DecodeMapChannel);
BENCHMARK(BM_DecodePlaylist);
BENCHMARK(BM_DecodeMapPlaylist);

}  // namespace

BENCHMARK_MAIN();
