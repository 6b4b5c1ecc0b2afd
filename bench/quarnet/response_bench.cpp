// Decoding every recorded search reply: the whole decode (parse + typed records) beside
// simdjson's raw parse of the same bytes, in bytes per second on one thread.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarnet/src/client/response/search.h"
#include "quarnet/src/client/rich_text.h"

namespace {

const std::vector<std::string>& search_replies() {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> out;
    const std::filesystem::path dir = std::filesystem::path(ORBA_SHARED_DIR) / "fixtures/innertube/search";
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return bodies;
}

std::int64_t total_bytes(const std::vector<std::string>& bodies) {
  std::int64_t n = 0;
  for (const auto& b : bodies) n += static_cast<std::int64_t>(b.size());
  return n;
}


void BM_DecodeSearch(benchmark::State& state) {
  const auto& bodies = search_replies();
  if (bodies.empty()) {
    state.SkipWithError("no recorded search replies (../shared is absent)");
    return;
  }
  for (auto _ : state) {
    for (const auto& b : bodies) {
      auto reply = quarnet::response::decode_search(b);
      if (!reply) {
        state.SkipWithError(reply.error().message.c_str());
        return;
      }
      benchmark::DoNotOptimize(reply);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(bodies));
}
BENCHMARK(BM_DecodeSearch);

void BM_SimdjsonParseOnly(benchmark::State& state) {
  const auto& bodies = search_replies();
  if (bodies.empty()) {
    state.SkipWithError("no recorded search replies (../shared is absent)");
    return;
  }
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const auto& b : bodies) {
      simdjson::dom::element root;
      if (parser.parse(b).get(root) != simdjson::SUCCESS) {
        state.SkipWithError("parse failed");
        return;
      }
      benchmark::DoNotOptimize(root);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(bodies));
}
BENCHMARK(BM_SimdjsonParseOnly);

// Attributed text of 100,000 characters into rich-text components, with few and with many
// style runs: one pass over characters and runs, so many runs cost about as much as few.
void BM_AttributedTextStyles(benchmark::State& state) {
  quarnet::response::AttributedText text;
  text.content.assign(100000, 'x');
  const auto runs = static_cast<std::size_t>(state.range(0));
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
