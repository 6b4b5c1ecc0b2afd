// Decoding the recorded replies of each kind: the whole decode (parse + typed records) beside
// simdjson's raw parse of the same bytes, in bytes per second on one thread.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench/quarnet/recorded.h"
#include "quarnet/src/client/response/channel.h"
#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/playlist.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/search.h"
#include "quarnet/src/client/response/video_details.h"

namespace {

namespace r = quarnet::response;

using quarnet_bench::replies;
using quarnet_bench::total_bytes;

// Each iteration decodes every body of the kind once, so one iteration's bytes are the sum of all
// their sizes; the first failing decode ends the whole run with the decoder's own message.
template <auto Decode>
void decode_all(benchmark::State& state, const std::vector<std::string>& bodies) {
  // The list is empty when the fixtures folder is missing, so this reports a skip rather than a
  // throughput over no bytes.
  if (bodies.empty()) {
    state.SkipWithError("no recorded replies (../shared is absent)");
    return;
  }
  for (auto _ : state) {
    for (const auto& b : bodies) {
      auto reply = Decode(b);
      if (!reply) {
        state.SkipWithError(reply.error().message.c_str());
        return;
      }
      // Keeps the decoded reply live so the decode cannot be optimized away.
      benchmark::DoNotOptimize(reply);
    }
  }
  // Throughput is iterations times the summed body sizes, matching parse_all so both read as bytes
  // per second of the same input.
  state.SetBytesProcessed(state.iterations() * total_bytes(bodies));
}

void parse_all(benchmark::State& state, const std::vector<std::string>& bodies) {
  if (bodies.empty()) {
    state.SkipWithError("no recorded replies (../shared is absent)");
    return;
  }
  // One parser is reused for every body and iteration, so its internal buffers are grown once
  // rather than per parse.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const auto& b : bodies) {
      simdjson::dom::element root;
      // Parses the string where it lies, relying on the spare capacity that the recorded reader
      // reserves past each body.
      if (parser.parse(b).get(root) != simdjson::SUCCESS) {
        state.SkipWithError("parse failed");
        return;
      }
      benchmark::DoNotOptimize(root);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(bodies));
}

// The template argument picks the decoder and the kind string picks the fixture set; each pairs
// with a parse-only benchmark below over the same bytes.
void BM_DecodeSearch(benchmark::State& s) { decode_all<r::decode_search>(s, replies("search")); }
void BM_DecodeWatch(benchmark::State& s) { decode_all<r::decode_video_details>(s, replies("watch")); }
void BM_DecodeComments(benchmark::State& s) { decode_all<r::decode_video_comments>(s, replies("comments")); }
void BM_DecodeChannel(benchmark::State& s) { decode_all<r::decode_channel>(s, replies("channel")); }
void BM_DecodePlaylist(benchmark::State& s) { decode_all<r::decode_playlist>(s, replies("playlist")); }
BENCHMARK(BM_DecodeSearch);
BENCHMARK(BM_DecodeWatch);
BENCHMARK(BM_DecodeComments);
BENCHMARK(BM_DecodeChannel);
BENCHMARK(BM_DecodePlaylist);

// The raw-parse baseline for the search replies, to set beside BM_DecodeSearch.
void BM_SimdjsonParseOnly(benchmark::State& s) { parse_all(s, replies("search")); }
void BM_ParseOnlyWatch(benchmark::State& s) { parse_all(s, replies("watch")); }
void BM_ParseOnlyComments(benchmark::State& s) { parse_all(s, replies("comments")); }
void BM_ParseOnlyChannel(benchmark::State& s) { parse_all(s, replies("channel")); }
void BM_ParseOnlyPlaylist(benchmark::State& s) { parse_all(s, replies("playlist")); }
BENCHMARK(BM_SimdjsonParseOnly);
BENCHMARK(BM_ParseOnlyWatch);
BENCHMARK(BM_ParseOnlyComments);
BENCHMARK(BM_ParseOnlyChannel);
BENCHMARK(BM_ParseOnlyPlaylist);

// Attributed text of 100,000 characters into rich-text components, with few and with many
// style runs: one pass over characters and runs, so many runs cost about as much as few.
void BM_AttributedTextStyles(benchmark::State& state) {
  const std::string content(100000, 'x');
  quarnet::response::AttributedText text;
  text.content = content;
  const auto runs = static_cast<std::size_t>(state.range(0));
  // Runs are evenly spaced and each covers half its slot: with 10 runs, starts at 0, 10000, … with
  // length 5000; with 2000 runs, starts every 50 with length 25, so runs never overlap.
  for (std::size_t i = 0; i < runs; ++i) {
    quarnet::response::StyleRun r;
    r.start_index = i * (100000 / runs);
    r.length = 100000 / runs / 2;
    r.italic = true;
    text.style_runs.push_back(r);
  }
  for (auto _ : state) {
    auto components = quarnet::components_from_attributed(text);
    benchmark::DoNotOptimize(components);
  }
}
BENCHMARK(BM_AttributedTextStyles)->Arg(10)->Arg(2000)->ArgName("style_runs")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
