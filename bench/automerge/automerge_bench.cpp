// Save and load of history-like documents (10,000 entries: compact JSON entry texts keyed by
// video id), in two shapes: one change holding every put, and one change per entry. The
// reference implementation runs the same workload in a Node subprocess
// (tools/interop/automerge/bench.js); both sides' figures and the ratios print together.

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/automerge/document.h"
#include "lib/json/read.h"

namespace {

constexpr int kEntries = 10000;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kOwner[] = "user:e6ac991904e00a72";
constexpr char kActorHex[] = "6f7262612d62656e63682d6163746f72";

// Same generator and texts as tools/interop/automerge/history_data.js.
std::vector<std::pair<std::string, std::string>> entries(int count) {
  std::uint32_t state = 0x9e3779b9u;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < count; ++i) {
    std::string id;
    for (int j = 0; j < 11; ++j) id.push_back(kAlphabet[next() % 64]);
    const std::uint64_t watched = 1765000000000ull + static_cast<std::uint64_t>(i) * 60000;
    out.emplace_back(
        id, fmt::format(R"({{"present":true,"watched_at_ms":{},"mutation_id":"{}:{}"}})", watched,
                        kOwner, i));
  }
  return out;
}

automerge::AutoCommit build(bool change_per_entry) {
  static const auto data = entries(kEntries);
  automerge::AutoCommit doc;
  doc.set_actor(*automerge::ActorId::from_hex(kActorHex));
  const automerge::CommitOptions at_zero{std::nullopt, 0};
  auto history = doc.put_object(automerge::ROOT, "owner_history", automerge::ObjType::Map);
  auto list = doc.put_object(*history, "entries", automerge::ObjType::Map);
  if (change_per_entry) doc.commit(at_zero);
  for (const auto& [id, text] : data) {
    (void)doc.put(*list, id, automerge::ScalarValue::str(text));
    if (change_per_entry) doc.commit(at_zero);
  }
  doc.commit(at_zero);
  return doc;
}

automerge::AutoCommit& shape(bool change_per_entry) {
  static auto one = build(false);
  static auto many = build(true);
  return change_per_entry ? many : one;
}

void BM_Save(benchmark::State& state) {
  auto& doc = shape(state.range(0) != 0);
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = doc.save();
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_Load(benchmark::State& state) {
  const auto bytes = shape(state.range(0) != 0).save();
  for (auto _ : state) {
    auto doc = automerge::AutoCommit::load(bytes);
    if (!doc) {
      state.SkipWithError(doc.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(&*doc);
  }
}

// A read as the frame loop does it: two map lookups and one value.
void BM_ReadEntry(benchmark::State& state) {
  auto& doc = shape(false);
  static const auto data = entries(kEntries);
  std::size_t i = 0;
  for (auto _ : state) {
    auto h = doc.get(automerge::ROOT, "owner_history");
    auto list = (*h)->as_map();
    auto v = doc.get(*list, data[i++ % data.size()].first);
    benchmark::DoNotOptimize(v);
  }
}

BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ArgName("change_per_entry");
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ArgName("change_per_entry");
BENCHMARK(BM_ReadEntry)->Unit(benchmark::kNanosecond);

// Keeps the real time of each run for the comparison table.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        ms[r.benchmark_name()] = r.GetAdjustedRealTime();  // in the benchmark's unit (ms)
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string run_reference() {
  const std::string cmd = fmt::format("cd '{}/tools/interop' && node automerge/bench.js {} 2>&1",
                                      ORBA_SOURCE_DIR, kEntries);
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return {};
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p.get())) out.append(buf, n);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();

  if (std::getenv("ORBA_BENCH_NO_REFERENCE") != nullptr) return 0;
  fmt::print("\nreference @automerge/automerge 3.5.0 (Node), same documents:\n");
  const std::string out = run_reference();
  auto parsed = json::parse(out);
  if (!parsed) {
    fmt::print("  unavailable: {}\n", out.substr(0, 300));
    return 0;
  }
  const auto root = parsed->root().get_object();
  for (const auto& [shape_name, arg] :
       {std::pair{"one_change", 0}, std::pair{"change_per_entry", 1}}) {
    auto s = json::member(root.value_unsafe(), shape_name);
    if (!s) continue;
    const auto obj = s->get_object().value_unsafe();
    const double ref_save = *json::as_number(*json::member(obj, "save_ms"));
    const double ref_load = *json::as_number(*json::member(obj, "load_ms"));
    const double ref_size = *json::as_number(*json::member(obj, "size"));
    const auto heads = json::member(obj, "heads")->get_array().value_unsafe();
    auto& doc = shape(arg != 0);
    const auto ours = doc.save();
    const std::string ref_head(*json::as_string(heads.at(0).value_unsafe()));
    const bool same_heads = doc.get_heads().size() == 1 && doc.get_heads()[0].to_hex() == ref_head;
    const std::string suffix = fmt::format("/change_per_entry:{}", arg);
    const double save = rec.ms["BM_Save" + suffix];
    const double load = rec.ms["BM_Load" + suffix];
    fmt::print(
        "  {:17} size {:>7} vs {:>7} ({:+.1f}%)  save {:6.2f} ms vs {:6.2f} ms ({:.1f}x)  "
        "load {:6.2f} ms vs {:6.2f} ms ({:.1f}x)  heads {}\n",
        shape_name, ours.size(), static_cast<std::size_t>(ref_size),
        100.0 * (static_cast<double>(ours.size()) - ref_size) / ref_size, save, ref_save,
        ref_save / save, load, ref_load, ref_load / load, same_heads ? "identical" : "DIFFER");
  }
  return 0;
}
