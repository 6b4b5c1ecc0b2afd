// Hostile replies: 16 MiB of failing lenient items, and 16 MiB of items nested 200 levels
// deep that fail at every level, beside the same failing items flat. Time per reply, and the
// memory of one decode (parse included) as a multiple of the reply's size: the peak of heap
// allocations (heap_x_size: the parser reserves ~15x up front and touches what the input
// needs) and the peak of resident memory (rss_x_size).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "quarnet/src/client/response/search.h"
#include "tests/support/heap_count/heap_count.h"

namespace {

constexpr std::size_t kReplyBytes = 16u << 20;

std::string search_reply(const std::string& item) {
  const std::string head =
      R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[)";
  const std::string tail = R"(]}}}},"responseContext":{}})";
  std::string out = head;
  out.reserve(kReplyBytes);
  for (bool first = true; out.size() + item.size() + 1 + tail.size() <= kReplyBytes; first = false) {
    if (!first) out += ',';
    out += item;
  }
  return out + tail;
}

constexpr std::string_view kLeaf = R"({"videoRenderer":{"videoId":"x","title":"a title"}})";

// A rich item that fails (its key repeats) around `content`.
std::string failing_rich_item(std::string_view content) {
  return R"({"richItemRenderer":{"content":)" + std::string(content) + R"(,"content":1}})";
}

// An item whose rich-item wrapper fails at every level, `levels` deep; each level is five
// JSON levels (item section, its list, the rich item).
std::string nested_item(int levels) {
  std::string item(kLeaf);
  for (int i = 0; i < levels; ++i) item = R"({"itemSectionRenderer":{"contents":[)" + failing_rich_item(item) + "]}}";
  return item;
}

// Resident memory in bytes: now, and the peak since the last reset.
std::size_t status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::strtoull(line.c_str() + field.size(), nullptr, 10);
  return 0;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void decode_reply(benchmark::State& state, const std::string& body) {
  // The first decode of the process's run of this benchmark: resident memory it touched.
  // (Run one benchmark per process for a clean figure; later runs reuse freed pages.)
  reset_peak_rss();
  const std::size_t rss_before = status_kib("VmRSS:");
  { auto reply = quarnet::response::decode_search(body); benchmark::DoNotOptimize(reply); }
  const std::size_t rss_peak = status_kib("VmHWM:");
  std::size_t warnings = 0;
  for (auto _ : state) {
    auto reply = quarnet::response::decode_search(body);
    if (!reply) {
      state.SkipWithError(reply.error().message.c_str());
      return;
    }
    warnings = quarnet::response::warnings_of(*reply).size();
    benchmark::DoNotOptimize(reply);
  }
  // The peak of one decode, on its own.
  const std::size_t peak = heap_count::peak_during([&] {
    auto reply = quarnet::response::decode_search(body);
    benchmark::DoNotOptimize(reply);
  });
  state.counters["heap_x_size"] = static_cast<double>(peak) / static_cast<double>(body.size());
  state.counters["rss_x_size"] = static_cast<double>((rss_peak - rss_before) * 1024) / static_cast<double>(body.size());
  state.counters["warnings"] = static_cast<double>(warnings);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

void BM_FailingLenientItems(benchmark::State& state) {
  static const std::string body = search_reply(R"({"videoRenderer":{"title":"no id"}})");
  decode_reply(state, body);
}
BENCHMARK(BM_FailingLenientItems)->Unit(benchmark::kMillisecond);

void BM_Nested200Deep(benchmark::State& state) {
  // 39 levels of five plus the reply's own wrappers: 200 JSON levels.
  static const std::string body = search_reply(nested_item(39));
  decode_reply(state, body);
}
BENCHMARK(BM_Nested200Deep)->Unit(benchmark::kMillisecond);

void BM_SameItemsFlat(benchmark::State& state) {
  static const std::string body = search_reply(failing_rich_item(kLeaf));
  decode_reply(state, body);
}
BENCHMARK(BM_SameItemsFlat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
