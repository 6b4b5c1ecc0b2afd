// Scanning a page for the client version when every hit is rejected (a value that is not a
// version, or no closing quote): 1 MiB of such hits, of one prefix or of both in turn. The scan
// runs with the version slot's lock held, so its time must grow with the page's length alone.

#include <benchmark/benchmark.h>

#include <string>

#include "quarnet/src/util/patterns.h"

namespace {

std::string rejected_hits(std::size_t size, bool both_prefixes) {
  const std::string a = R"("clientVersion":"x)", b = R"("INNERTUBE_CONTEXT_CLIENT_VERSION":"1.x)";
  std::string page;
  page.reserve(size + b.size());
  for (std::size_t i = 0; page.size() < size; ++i) page += both_prefixes && i % 2 ? b : a;
  return page;
}

void scan(benchmark::State& state, bool both_prefixes) {
  const std::string page = rejected_hits(static_cast<std::size_t>(state.range(0)), both_prefixes);
  for (auto _ : state) {
    auto found = quarnet::get_cg_from_regex(quarnet::CLIENT_VERSION_REGEX, page);
    if (found) state.SkipWithError("a rejected hit was taken");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

void BM_RejectedClientVersionHits(benchmark::State& state) { scan(state, false); }
BENCHMARK(BM_RejectedClientVersionHits)->Arg(200 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_RejectedHitsOfBothPrefixes(benchmark::State& state) { scan(state, true); }
BENCHMARK(BM_RejectedHitsOfBothPrefixes)->Arg(200 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
