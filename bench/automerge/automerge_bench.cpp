// Save and load of history-like documents (compact JSON entry texts keyed by video id) in two
// shapes, one change holding every put and one change per entry, at 1,000, 10,000 and
// 100,000 entries; writes to one map key; a read as the frame loop does it.
//
// The reference implementation (@automerge/automerge under Node, tools/interop/automerge/
// bench.js) builds the same documents and saves them to files; both sides load those files
// (identical bytes) and save the documents they built (the same changes: the heads are
// compared; the deflated bytes may differ slightly). Warm figures are medians of repeated runs in one process; cold figures are the
// first save or load in a fresh process (median of a few processes). Both sides' figures and
// the ratios print together at the end, in wall time and in CPU time of the whole process (every
// thread: a save that spreads over threads must not look cheaper than it is; Google Benchmark's
// own CPU column is set to the process's too). ORBA_BENCH_NO_REFERENCE=1 skips the reference.
//
//   automerge_bench --cold save SHAPE N   one save in this fresh process (after building)
//   automerge_bench --cold load FILE      one load in this fresh process (after reading)

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/automerge/document.h"
#include "lib/json/read.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCounts[] = {1000, 10000, 100000};
constexpr const char* kShapes[] = {"one_change", "change_per_entry"};
constexpr int kOneKeyWrites = 40000;
constexpr int kColdRuns = 3;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kOwner[] = "user:e6ac991904e00a72";
constexpr char kActorHex[] = "6f7262612d62656e63682d6163746f72";

// Where the reference saved its documents; empty when it could not run.
fs::path g_reference_dir;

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

const automerge::CommitOptions kAtZero{std::nullopt, 0};

automerge::AutoCommit build(bool change_per_entry, int count) {
  automerge::AutoCommit doc;
  doc.set_actor(*automerge::ActorId::from_hex(kActorHex));
  auto history = doc.put_object(automerge::ROOT, "owner_history", automerge::ObjType::Map);
  auto list = doc.put_object(*history, "entries", automerge::ObjType::Map);
  if (change_per_entry) doc.commit(kAtZero);
  for (const auto& [id, text] : entries(count)) {
    (void)doc.put(*list, id, automerge::ScalarValue::str(text));
    if (change_per_entry) doc.commit(kAtZero);
  }
  doc.commit(kAtZero);
  return doc;
}

std::string name_of(bool change_per_entry, int count) {
  return fmt::format("{}_{}", kShapes[change_per_entry ? 1 : 0], count);
}

automerge::AutoCommit& document(bool change_per_entry, int count) {
  static std::map<std::string, automerge::AutoCommit> built;
  const std::string name = name_of(change_per_entry, count);
  auto it = built.find(name);
  if (it == built.end()) it = built.emplace(name, build(change_per_entry, count)).first;
  return it->second;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes both sides load: the reference's file, or this side's own save without it.
const std::string& load_input(bool change_per_entry, int count) {
  static std::map<std::string, std::string> bytes;
  const std::string name = name_of(change_per_entry, count);
  auto it = bytes.find(name);
  if (it == bytes.end()) {
    std::string b;
    if (!g_reference_dir.empty()) b = read_file(g_reference_dir / (name + ".automerge"));
    if (b.empty()) {
      const auto saved = document(change_per_entry, count).save();
      b.assign(saved.begin(), saved.end());
    }
    it = bytes.emplace(name, std::move(b)).first;
  }
  return it->second;
}

void BM_Save(benchmark::State& state) {
  auto& doc = document(state.range(0) != 0, static_cast<int>(state.range(1)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = doc.save();
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_Load(benchmark::State& state) {
  const std::string& bytes = load_input(state.range(0) != 0, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto doc = automerge::AutoCommit::load(bytes);
    if (!doc) {
      state.SkipWithError(doc.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(&*doc);
    // Freeing the document is not part of loading it (the reference frees later, unseen).
    state.PauseTiming();
    doc = std::unexpected(automerge::Error{});
    state.ResumeTiming();
  }
}

// Alternating writes to one key: in one change, or a change per write.
void BM_OneKeyWrites(benchmark::State& state) {
  const bool per_write = state.range(0) != 0;
  for (auto _ : state) {
    automerge::AutoCommit doc;
    for (int i = 0; i < kOneKeyWrites; ++i) {
      (void)doc.put(automerge::ROOT, "k", automerge::ScalarValue::str(i % 2 ? "a" : "b"));
      if (per_write) doc.commit(kAtZero);
    }
    doc.commit(kAtZero);
    benchmark::DoNotOptimize(&doc);
  }
}

// A read as the frame loop does it: two map lookups and one value.
void BM_ReadEntry(benchmark::State& state) {
  auto& doc = document(false, 10000);
  static const auto data = entries(10000);
  std::size_t i = 0;
  for (auto _ : state) {
    auto h = doc.get(automerge::ROOT, "owner_history");
    auto list = (*h)->as_map();
    auto v = doc.get(*list, data[i++ % data.size()].first);
    benchmark::DoNotOptimize(v);
  }
}

void shapes_and_counts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"change_per_entry", "entries"});
  for (const int shape : {0, 1})
    for (const int count : kCounts) b->Args({shape, count});
}

BENCHMARK(BM_Save)->Apply(shapes_and_counts)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Apply(shapes_and_counts)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneKeyWrites)->Arg(0)->Arg(1)->ArgName("change_per_write")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEntry)->Unit(benchmark::kNanosecond);

// Keeps the real and CPU time of each run for the comparison table.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms, cpu_ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        ms[r.benchmark_name()] = r.GetAdjustedRealTime();  // in the benchmark's unit (ms)
        cpu_ms[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string run_command(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return {};
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p.get())) out.append(buf, n);
  return out;
}

std::string reference(const std::string& args) {
  return run_command(
      fmt::format("cd '{}/tools/interop' && node automerge/bench.js {} 2>&1", ORBA_SOURCE_DIR, args));
}

std::optional<double> number_member(const std::string& json_text, std::string_view key) {
  auto parsed = json::parse(json_text);
  if (!parsed) return std::nullopt;
  const auto obj = parsed->root().get_object();
  if (obj.error()) return std::nullopt;
  const auto v = json::member(obj.value_unsafe(), key);
  return v ? json::as_number(*v) : std::nullopt;
}

struct Timed {
  double ms = 0;
  double cpu_ms = 0;
};

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The medians (wall, process CPU) of a few fresh processes' single measurement.
Timed cold_median(const std::string& ours_or_theirs_command) {
  std::vector<double> times, cpus;
  for (int i = 0; i < kColdRuns; ++i) {
    const std::string out = run_command(ours_or_theirs_command);
    if (auto t = number_member(out, "ms")) times.push_back(*t);
    if (auto c = number_member(out, "cpu_ms")) cpus.push_back(*c);
  }
  return {median_of(times), median_of(cpus)};
}

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int cold_main(int argc, char** argv) {
  const std::string what = argc > 2 ? argv[2] : "";
  using Clock = std::chrono::steady_clock;
  if (what == "save" && argc == 5) {
    auto doc = build(std::string_view(argv[3]) == "change_per_entry", std::atoi(argv[4]));
    const double c = process_cpu_ms();
    const auto t = Clock::now();
    auto bytes = doc.save();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    const double cpu = process_cpu_ms() - c;
    benchmark::DoNotOptimize(bytes.data());
    fmt::print("{{\"ms\":{},\"cpu_ms\":{}}}\n", ms, cpu);
    return 0;
  }
  if (what == "load" && argc == 4) {
    const std::string bytes = read_file(argv[3]);
    const double c = process_cpu_ms();
    const auto t = Clock::now();
    auto doc = automerge::AutoCommit::load(bytes);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    const double cpu = process_cpu_ms() - c;
    if (!doc) return 1;
    fmt::print("{{\"ms\":{},\"cpu_ms\":{}}}\n", ms, cpu);
    return 0;
  }
  fmt::print(stderr, "usage: automerge_bench --cold save SHAPE N | --cold load FILE\n");
  return 2;
}

void compare_with_reference(Recorder& rec, const std::string& self) {
  fmt::print("\nreference @automerge/automerge 3.5.0 (Node), same documents, same files (sizes: ours vs its):\n");
  const std::string warm = reference(fmt::format("warm '{}' 9", g_reference_dir.string()));
  auto parsed = json::parse(warm);
  if (!parsed) {
    fmt::print("  unavailable: {}\n", warm.substr(0, 300));
    return;
  }
  const auto root = parsed->root().get_object().value_unsafe();
  std::vector<std::string> cpu_lines;
  for (const bool per_entry : {false, true}) {
    for (const int count : kCounts) {
      const std::string name = name_of(per_entry, count);
      auto s = json::member(root, name);
      if (!s) continue;
      const auto obj = s->get_object().value_unsafe();
      const double ref_save = *json::as_number(*json::member(obj, "save_ms"));
      const double ref_load = *json::as_number(*json::member(obj, "load_ms"));
      const auto ref_number = [&](std::string_view key) {
        auto v = json::member(obj, key);
        return v ? json::as_number(*v).value_or(0) : 0.0;
      };
      const double ref_save_cpu = ref_number("save_cpu_ms");
      const double ref_load_cpu = ref_number("load_cpu_ms");
      const auto ours = document(per_entry, count).save();
      auto theirs = automerge::AutoCommit::load(load_input(per_entry, count));
      const bool same_heads = theirs && theirs->get_heads() == document(per_entry, count).get_heads();
      // Measured in process CPU time, the runs carry that in their names.
      const std::string suffix =
          fmt::format("/change_per_entry:{}/entries:{}/process_time", per_entry ? 1 : 0, count);
      const double save = rec.ms["BM_Save" + suffix];
      const double load = rec.ms["BM_Load" + suffix];
      const double save_cpu = rec.cpu_ms["BM_Save" + suffix];
      const double load_cpu = rec.cpu_ms["BM_Load" + suffix];
      const std::string file = (g_reference_dir / (name + ".automerge")).string();
      const Timed cold_save = cold_median(fmt::format("'{}' --cold save {} {}", self, kShapes[per_entry ? 1 : 0], count));
      const Timed cold_load = cold_median(fmt::format("'{}' --cold load '{}'", self, file));
      const Timed ref_cold_save = cold_median(fmt::format("cd '{}/tools/interop' && node automerge/bench.js cold save {} {}",
                                                           ORBA_SOURCE_DIR, kShapes[per_entry ? 1 : 0], count));
      const Timed ref_cold_load = cold_median(
          fmt::format("cd '{}/tools/interop' && node automerge/bench.js cold load '{}'", ORBA_SOURCE_DIR, file));
      fmt::print(
          "  {:24} {:>8} vs {:>8} bytes (heads {})  warm save {:7.2f} vs {:7.2f} ms ({:4.1f}x)  load {:7.2f} vs {:7.2f} ms ({:4.1f}x)"
          "  cold save {:7.2f} vs {:7.2f} ms ({:4.1f}x)  load {:7.2f} vs {:7.2f} ms ({:4.1f}x)\n",
          name, ours.size(), load_input(per_entry, count).size(), same_heads ? "identical" : "DIFFER", save, ref_save,
          ref_save / save, load, ref_load,
          ref_load / load, cold_save.ms, ref_cold_save.ms, ref_cold_save.ms / cold_save.ms, cold_load.ms,
          ref_cold_load.ms, ref_cold_load.ms / cold_load.ms);
      cpu_lines.push_back(fmt::format(
          "  {:24} warm save {:7.2f} vs {:7.2f} ms ({:4.1f}x)  load {:7.2f} vs {:7.2f} ms ({:4.1f}x)"
          "  cold save {:7.2f} vs {:7.2f} ms ({:4.1f}x)  load {:7.2f} vs {:7.2f} ms ({:4.1f}x)\n",
          name, save_cpu, ref_save_cpu, ref_save_cpu / save_cpu, load_cpu, ref_load_cpu, ref_load_cpu / load_cpu,
          cold_save.cpu_ms, ref_cold_save.cpu_ms, ref_cold_save.cpu_ms / cold_save.cpu_ms, cold_load.cpu_ms,
          ref_cold_load.cpu_ms, ref_cold_load.cpu_ms / cold_load.cpu_ms));
    }
  }
  fmt::print("\nthe same in CPU time of the whole process (all threads), ours vs the reference's:\n");
  for (const std::string& line : cpu_lines) fmt::print("{}", line);
  const std::string writes = reference(fmt::format("writes {} 5", kOneKeyWrites));
  const auto one = number_member(writes, "one_change_ms");
  const auto per = number_member(writes, "change_per_write_ms");
  if (one && per) {
    fmt::print("  {} writes to one key      one change {:7.2f} vs {:7.2f} ms ({:4.1f}x)  change per write {:7.2f} vs {:7.2f} ms ({:4.1f}x)\n",
               kOneKeyWrites, rec.ms["BM_OneKeyWrites/change_per_write:0"], *one,
               *one / rec.ms["BM_OneKeyWrites/change_per_write:0"], rec.ms["BM_OneKeyWrites/change_per_write:1"], *per,
               *per / rec.ms["BM_OneKeyWrites/change_per_write:1"]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--cold") return cold_main(argc, argv);
  const bool with_reference = std::getenv("ORBA_BENCH_NO_REFERENCE") == nullptr;
  fs::path tmp;
  if (with_reference) {
    char pattern[] = "/tmp/orba-automerge-bench-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) {
      tmp = pattern;
      const std::string prepared = reference(fmt::format("prepare '{}'", tmp.string()));
      if (json::parse(prepared)) g_reference_dir = tmp;
      else fmt::print("reference unavailable: {}\n", prepared.substr(0, 300));
    }
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();
  if (!g_reference_dir.empty()) compare_with_reference(rec, self);
  if (!tmp.empty()) {
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }
  return 0;
}
