// Save and load of history-like documents (compact JSON entry texts keyed by video id) in two
// shapes, one change holding every put and one change per entry, at 1,000, 10,000 and
// 100,000 entries; writes to one map key; a read as the frame loop does it.
//
// The reference implementation (@automerge/automerge under Node, tools/interop/automerge/
// bench.js) builds the same documents and saves them to files; both sides load those files
// (identical bytes) and save the documents they built (the same changes: the heads are
// compared; the deflated bytes may differ slightly).
//
// Every case runs in a process of its own, on either side, as it would run alone: a case run
// after others would find their memory in its heap, already faulted in, and look cheaper than
// it is. Warm figures are medians of repeated runs in that process; cold figures
// are the first save or load in a fresh process (median of a few processes). Both sides'
// figures and the ratios print together at the end, in wall time and in CPU time of the whole
// process (every thread: a save that spreads over threads must not look cheaper than it is;
// Google Benchmark's own CPU column is the process's too), with the machine's load. Beside the
// CPU time of each case stand its page faults per iteration (minor and major, of the whole
// process): on a virtual machine each one costs microseconds, so memory handed back to the
// kernel and touched again shows there before it shows in the time.
// Beside the page faults of each case stands the process's resident set when it ended. Last, a
// memory probe builds, saves, loads and destroys documents and prints the resident set after
// each step, ours and the reference's (its process.memoryUsage().rss after the same steps).
// ORBA_BENCH_NO_REFERENCE=1 skips the reference; Google Benchmark's --benchmark_filter picks
// cases.
//
//   automerge_bench --case DIR NAME       the case NAME alone, loading the files in DIR
//                                         (Google Benchmark's JSON on standard output)
//   automerge_bench --facts SHAPE N FILE  builds and saves the document; writes FILE from that
//                                         save where it is missing; prints the save's size and
//                                         whether FILE has the same heads
//   automerge_bench --cold save SHAPE N   one save in this fresh process (after building)
//   automerge_bench --cold load FILE      one load in this fresh process (after reading)
//   automerge_bench --probe N IDLE_MS     the memory probe alone (JSON on standard output)

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/machine_load.h"
#include "lib/automerge/document.h"
#include "lib/automerge/kept.h"
#include "lib/json/read.h"
#include "tests/support/proc_status.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCounts[] = {1000, 10000, 100000};
constexpr const char* kShapes[] = {"one_change", "change_per_entry"};
constexpr int kOneKeyWrites = 40000;
constexpr int kColdRuns = 3;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kOwner[] = "user:e6ac991904e00a72";
constexpr char kActorHex[] = "6f7262612d62656e63682d6163746f72";

// Where the documents both sides load lie (`--case`).
fs::path g_files_dir;

// Same generator and texts as tools/interop/automerge/history_data.js: `f(id, text)` for each
// entry in turn.
template <class F>
void for_each_entry(int count, F f) {
  std::uint32_t state = 0x9e3779b9u;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int i = 0; i < count; ++i) {
    std::string id;
    for (int j = 0; j < 11; ++j) id.push_back(kAlphabet[next() % 64]);
    const std::uint64_t watched = 1765000000000ull + static_cast<std::uint64_t>(i) * 60000;
    f(id, fmt::format(R"({{"present":true,"watched_at_ms":{},"mutation_id":"{}:{}"}})", watched, kOwner, i));
  }
}

std::vector<std::pair<std::string, std::string>> entries(int count) {
  std::vector<std::pair<std::string, std::string>> out;
  for_each_entry(count, [&](std::string& id, std::string text) { out.emplace_back(std::move(id), std::move(text)); });
  return out;
}

const automerge::CommitOptions kAtZero{std::nullopt, 0};

// Page faults of the whole process so far, minor and major.
long page_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Counts the page faults of a case's timed loop and reports them per iteration ("faults"), and
// the process's resident set once the loop has ended ("rss_kib").
class FaultCounter {
 public:
  explicit FaultCounter(benchmark::State& state) : state_(state), start_(page_faults()) {}
  ~FaultCounter() {
    state_.counters["faults"] = benchmark::Counter(static_cast<double>(page_faults() - start_),
                                                   benchmark::Counter::kAvgIterations);
    state_.counters["rss_kib"] = static_cast<double>(orba_test::resident_kb());
  }
  FaultCounter(const FaultCounter&) = delete;
  FaultCounter& operator=(const FaultCounter&) = delete;

 private:
  benchmark::State& state_;
  long start_;
};

// The history document of `count` entries, with a change every `per_change` entries (0: one
// change).
automerge::AutoCommit build(int count, int per_change) {
  automerge::AutoCommit doc;
  doc.set_actor(*automerge::ActorId::from_hex(kActorHex));
  auto history = doc.put_object(automerge::ROOT, "owner_history", automerge::ObjType::Map);
  auto list = doc.put_object(*history, "entries", automerge::ObjType::Map);
  if (per_change > 0) doc.commit(kAtZero);
  int in_change = 0;
  for_each_entry(count, [&](const std::string& id, const std::string& text) {
    (void)doc.put(*list, id, automerge::ScalarValue::str(text));
    if (per_change > 0 && ++in_change == per_change) {
      doc.commit(kAtZero);
      in_change = 0;
    }
  });
  doc.commit(kAtZero);
  return doc;
}

automerge::AutoCommit build(bool change_per_entry, int count) { return build(count, change_per_entry ? 1 : 0); }

std::string name_of(bool change_per_entry, int count) {
  return fmt::format("{}_{}", kShapes[change_per_entry ? 1 : 0], count);
}

// The document a case measures, made once: Google Benchmark calls a case's function more than
// once. A process runs one case, so only the last document asked for is kept.
automerge::AutoCommit& document(bool change_per_entry, int count) {
  static std::string name;
  static std::optional<automerge::AutoCommit> doc;
  if (!doc || name != name_of(change_per_entry, count)) {
    doc.reset();
    doc.emplace(build(change_per_entry, count));
    name = name_of(change_per_entry, count);
  }
  return *doc;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path file_of(const fs::path& dir, bool change_per_entry, int count) {
  return dir / (name_of(change_per_entry, count) + ".automerge");
}

// The bytes both sides load: the reference's save, or this side's own without the reference.
// Read once for the case's repeated calls, like its document.
const std::string& load_input(bool change_per_entry, int count) {
  static fs::path read;
  static std::string bytes;
  const fs::path file = file_of(g_files_dir, change_per_entry, count);
  if (file != read) {
    bytes = read_file(file);
    read = file;
  }
  return bytes;
}

void BM_Save(benchmark::State& state) {
  auto& doc = document(state.range(0) != 0, static_cast<int>(state.range(1)));
  std::size_t size = 0;
  FaultCounter faults(state);
  for (auto _ : state) {
    auto bytes = doc.save();
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_Load(benchmark::State& state) {
  const std::string& bytes = load_input(state.range(0) != 0, static_cast<int>(state.range(1)));
  if (bytes.empty()) {
    state.SkipWithError("no document to load (run the benchmark without --case)");
    return;
  }
  FaultCounter faults(state);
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
  FaultCounter faults(state);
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
  FaultCounter faults(state);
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
BENCHMARK(BM_OneKeyWrites)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("change_per_write")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEntry)->MeasureProcessCPUTime()->Unit(benchmark::kNanosecond);

// ---- Running each case alone, and the comparison -------------------------------------------

std::string run_command(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return {};
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p.get())) out.append(buf, n);
  return out;
}

// One shell word.
std::string shell_word(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string reference_command(const std::string& args) {
  return fmt::format("cd {} && node automerge/bench.js {}", shell_word(std::string(ORBA_SOURCE_DIR) + "/tools/interop"),
                     args);
}

std::string reference(const std::string& args) { return run_command(reference_command(args) + " 2>&1"); }

std::optional<double> number_member(json::Object obj, std::string_view key) {
  const auto v = json::member(obj, key);
  return v ? json::as_number(*v) : std::nullopt;
}

std::optional<double> number_member(const std::string& json_text, std::string_view key) {
  auto parsed = json::parse(json_text);
  if (!parsed) return std::nullopt;
  const auto obj = parsed->root().get_object();
  if (obj.error()) return std::nullopt;
  return number_member(obj.value_unsafe(), key);
}

struct Timed {
  double ms = 0;
  double cpu_ms = 0;
  double faults = 0;  // page faults; ours only (the reference does not count them)
};

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The medians (wall, process CPU, page faults) of a few fresh processes' single measurement.
Timed cold_median(const std::string& ours_or_theirs_command) {
  std::vector<double> times, cpus, faults;
  for (int i = 0; i < kColdRuns; ++i) {
    const std::string out = run_command(ours_or_theirs_command);
    if (auto t = number_member(out, "ms")) times.push_back(*t);
    if (auto c = number_member(out, "cpu_ms")) cpus.push_back(*c);
    if (auto f = number_member(out, "faults")) faults.push_back(*f);
  }
  return {median_of(times), median_of(cpus), median_of(faults)};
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
    const long f = page_faults();
    const double c = process_cpu_ms();
    const auto t = Clock::now();
    auto bytes = doc.save();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    const double cpu = process_cpu_ms() - c;
    const long faults = page_faults() - f;
    benchmark::DoNotOptimize(bytes.data());
    fmt::print("{{\"ms\":{},\"cpu_ms\":{},\"faults\":{}}}\n", ms, cpu, faults);
    return 0;
  }
  if (what == "load" && argc == 4) {
    const std::string bytes = read_file(argv[3]);
    const long f = page_faults();
    const double c = process_cpu_ms();
    const auto t = Clock::now();
    auto doc = automerge::AutoCommit::load(bytes);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    const double cpu = process_cpu_ms() - c;
    const long faults = page_faults() - f;
    if (!doc) return 1;
    fmt::print("{{\"ms\":{},\"cpu_ms\":{},\"faults\":{}}}\n", ms, cpu, faults);
    return 0;
  }
  fmt::print(stderr, "usage: automerge_bench --cold save SHAPE N | --cold load FILE\n");
  return 2;
}

// The memory probe: a history document of N entries built with a change every 1,000, saved
// and destroyed; then loaded, saved and destroyed three times; then the C library's free
// memory handed back (malloc_trim). Prints, as one JSON object, the resident KiB after each
// step, at once and again after IDLE_MS of idling, with the KiB the library keeps for reuse
// then, and the kept blocks' counters at the end.
constexpr int kProbeEntriesPerChange = 1000;
constexpr int kProbeLoads = 3;

int probe_main(int argc, char** argv) {
  if (argc != 4) {
    fmt::print(stderr, "usage: automerge_bench --probe N IDLE_MS\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  const auto idle = std::chrono::milliseconds(std::atoi(argv[3]));
  std::string out = "{";
  const auto step = [&](std::string_view name) {
    const long at_once = orba_test::resident_kb();
    std::this_thread::sleep_for(idle);
    out += fmt::format("{}\"{}\":[{},{},{}]", out.size() > 1 ? "," : "", name, at_once, orba_test::resident_kb(),
                       automerge::detail::kept_counters().kept >> 10);
  };
  std::vector<std::uint8_t> saved;
  {
    step("start");
    std::optional<automerge::AutoCommit> doc = build(count, kProbeEntriesPerChange);
    step("built");
    saved = doc->save();
    step("saved");
    doc.reset();
    step("destroyed");
  }
  for (int i = 1; i <= kProbeLoads; ++i) {
    auto doc = automerge::AutoCommit::load(saved);
    if (!doc) return 1;
    step(fmt::format("loaded_{}", i));
    benchmark::DoNotOptimize(doc->save().data());
    step(fmt::format("saved_{}", i));
    doc = std::unexpected(automerge::Error{});
    step(fmt::format("destroyed_{}", i));
  }
  ::malloc_trim(0);
  step("trimmed");
  const automerge::detail::KeptCounters kept = automerge::detail::kept_counters();
  fmt::print("{},\"kept_bytes\":{},\"handed_back_bytes\":{}}}\n", out, kept.kept, kept.handed_back);
  return 0;
}

int facts_main(int argc, char** argv) {
  if (argc != 5) {
    fmt::print(stderr, "usage: automerge_bench --facts SHAPE N FILE\n");
    return 2;
  }
  auto doc = build(std::string_view(argv[2]) == "change_per_entry", std::atoi(argv[3]));
  const auto ours = doc.save();
  const fs::path file = argv[4];
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(ours.data()),
                                                                      static_cast<std::streamsize>(ours.size()));
  auto loaded = automerge::AutoCommit::load(read_file(file));
  const bool same_heads = loaded && loaded->get_heads() == doc.get_heads();
  fmt::print("{{\"bytes\":{},\"same_heads\":{}}}\n", ours.size(), same_heads ? 1 : 0);
  return 0;
}

int case_main(int argc, char** argv) {
  if (argc != 4) {
    fmt::print(stderr, "usage: automerge_bench --case DIR NAME\n");
    return 2;
  }
  g_files_dir = argv[2];
  std::string filter = fmt::format("--benchmark_filter=^{}$", argv[3]);
  std::string format = "--benchmark_format=json";
  char* args[] = {argv[0], filter.data(), format.data(), nullptr};
  int n = 3;
  benchmark::Initialize(&n, args);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// One case's figures, from its process.
struct CaseResult {
  double ms = 0;      // wall, per iteration
  double cpu_ms = 0;  // CPU of the whole process, per iteration
  double time = 0, cpu_time = 0;  // the same in the case's own unit
  std::string unit;
  double faults = 0;  // page faults of the whole process, per iteration
  double rss_kib = 0;  // the process's resident set when the case ended
  double load = 0;    // the machine's one-minute load when the case ended
  std::string error;
};

CaseResult failed(std::string why) {
  CaseResult r;
  r.error = std::move(why);
  return r;
}

double to_ms(double t, std::string_view unit) {
  if (unit == "ns") return t / 1e6;
  if (unit == "us") return t / 1e3;
  if (unit == "s") return t * 1e3;
  return t;
}

CaseResult run_case(const std::string& self, const fs::path& dir, const std::string& name) {
  const std::string out =
      run_command(fmt::format("{} --case {} {}", shell_word(self), shell_word(dir.string()), shell_word(name)));
  auto parsed = json::parse(out);
  if (!parsed) return failed("no figures: " + out.substr(0, 300));
  const auto root = parsed->root().get_object();
  const auto runs = root.error() ? std::nullopt : json::member(root.value_unsafe(), "benchmarks");
  if (!runs || runs->get_array().error() || runs->get_array().value_unsafe().size() == 0)
    return failed("no figures: " + out.substr(0, 300));
  const json::Object run = runs->get_array().value_unsafe().at(0).get_object().value_unsafe();
  if (const auto message = json::member(run, "error_message")) {
    return failed(std::string(json::as_string(*message).value_or("failed")));
  }
  const std::string_view unit = json::as_string(*json::member(run, "time_unit")).value_or("ms");
  CaseResult r;
  r.time = number_member(run, "real_time").value_or(0);
  r.cpu_time = number_member(run, "cpu_time").value_or(0);
  r.unit = unit;
  r.ms = to_ms(r.time, unit);
  r.cpu_ms = to_ms(r.cpu_time, unit);
  r.faults = number_member(run, "faults").value_or(0);
  r.rss_kib = number_member(run, "rss_kib").value_or(0);
  const auto context = json::member(root.value_unsafe(), "context");
  const auto load = context ? json::member(context->get_object().value_unsafe(), "load_avg") : std::nullopt;
  if (load && !load->get_array().error() && load->get_array().value_unsafe().size() > 0)
    r.load = json::as_number(load->get_array().value_unsafe().at(0)).value_or(0);
  return r;
}

// The cases Google Benchmark would run with these arguments (a --benchmark_filter among them).
std::vector<std::string> case_names(const std::string& self, int argc, char** argv) {
  std::string cmd = shell_word(self) + " --benchmark_list_tests=true";
  for (int i = 1; i < argc; ++i) cmd += " " + shell_word(argv[i]);
  std::vector<std::string> names;
  std::string listed = run_command(cmd);
  for (std::size_t at = 0, end; at < listed.size(); at = end + 1) {
    end = listed.find('\n', at);
    if (end == std::string::npos) end = listed.size();
    if (end > at) names.push_back(listed.substr(at, end - at));
  }
  return names;
}

using Results = std::map<std::string, CaseResult>;

Results run_cases(const std::string& self, const fs::path& dir, const std::vector<std::string>& names) {
  Results results;
  fmt::print("each case in a process of its own; wall, CPU and page faults of the whole process per iteration, "
             "its resident set and the load when it ended:\n");
  for (const std::string& name : names) {
    const CaseResult r = run_case(self, dir, name);
    if (r.error.empty()) {
      fmt::print("  {:56} wall {:9.3f} {:2}  cpu {:9.3f} {:2}  faults {:9.1f}  rss {:7.0f} KiB  load {:5.2f}\n",
                 name, r.time, r.unit, r.cpu_time, r.unit, r.faults, r.rss_kib, r.load);
    } else {
      fmt::print("  {:56} {}\n", name, r.error);
    }
    results[name] = r;
  }
  return results;
}

struct DocFacts {
  double bytes = 0;
  bool same_heads = false;
};

// Builds every document in a process of its own: its save's size, whether the file to load has
// its heads, and the file itself when the reference did not write it.
std::map<std::string, DocFacts> document_facts(const std::string& self, const fs::path& dir) {
  std::map<std::string, DocFacts> facts;
  for (const bool per_entry : {false, true}) {
    for (const int count : kCounts) {
      const std::string out =
          run_command(fmt::format("{} --facts {} {} {}", shell_word(self), kShapes[per_entry ? 1 : 0], count,
                                  shell_word(file_of(dir, per_entry, count).string())));
      facts[name_of(per_entry, count)] = {number_member(out, "bytes").value_or(0),
                                          number_member(out, "same_heads").value_or(0) != 0};
    }
  }
  return facts;
}

struct ReferenceWarm {
  Timed timed;
  double size = 0;  // of the document's file
};

// The reference's warm figures for one document's save or load (`what`), in a Node process of
// its own; nothing when it did not run.
std::optional<ReferenceWarm> reference_warm(const fs::path& dir, bool per_entry, int count, std::string_view what) {
  const auto parsed = json::parse(reference(
      fmt::format("warm {} 9 {} {} {}", shell_word(dir.string()), kShapes[per_entry ? 1 : 0], count, what)));
  if (!parsed || parsed->root().get_object().error()) return std::nullopt;
  const auto doc = json::member(parsed->root().get_object().value_unsafe(), name_of(per_entry, count));
  if (!doc || doc->get_object().error()) return std::nullopt;
  const json::Object figures = doc->get_object().value_unsafe();
  const auto ms = number_member(figures, fmt::format("{}_ms", what));
  const auto cpu_ms = number_member(figures, fmt::format("{}_cpu_ms", what));
  if (!ms || !cpu_ms) return std::nullopt;
  return ReferenceWarm{{*ms, *cpu_ms}, number_member(figures, "size").value_or(0)};
}

std::string ratio_line(const std::string& name, const Timed& save, const Timed& ref_save, const Timed& load,
                       const Timed& ref_load, const Timed& cold_save, const Timed& ref_cold_save,
                       const Timed& cold_load, const Timed& ref_cold_load, bool cpu) {
  const auto pick = [cpu](const Timed& t) { return cpu ? t.cpu_ms : t.ms; };
  // Beside CPU time, our page faults.
  const auto cell = [&](const char* what, const Timed& ours, const Timed& theirs) {
    const std::string faults = cpu ? fmt::format(" {:6.0f} flt", ours.faults) : "";
    return fmt::format("  {} {:7.2f}{} vs {:7.2f} ms ({:4.1f}x)", what, pick(ours), faults, pick(theirs),
                       pick(theirs) / pick(ours));
  };
  return fmt::format("  {:24}{}{}{}{}\n", name, cell("warm save", save, ref_save), cell("load", load, ref_load),
                     cell("cold save", cold_save, ref_cold_save), cell("load", cold_load, ref_cold_load));
}

void compare_with_reference(const Results& results, const std::map<std::string, DocFacts>& facts,
                            const std::string& self, const fs::path& dir) {
  fmt::print("\nreference @automerge/automerge 3.5.0 (Node), same documents, same files, each case alone (sizes: "
             "ours vs its), load {:.2f}:\n",
             orba_bench::load_average().one);
  const auto ours = [&](const std::string& name) {
    const auto it = results.find(name);
    return it == results.end() ? Timed{} : Timed{it->second.ms, it->second.cpu_ms, it->second.faults};
  };
  std::vector<std::string> cpu_lines;
  for (const bool per_entry : {false, true}) {
    for (const int count : kCounts) {
      const std::string name = name_of(per_entry, count);
      const std::string suffix = fmt::format("/change_per_entry:{}/entries:{}/process_time", per_entry ? 1 : 0, count);
      if (!results.contains("BM_Save" + suffix) || !results.contains("BM_Load" + suffix)) continue;  // filtered out
      // The reference's save and load, like ours, each in a process of its own.
      const auto ref_saves = reference_warm(dir, per_entry, count, "save");
      const auto ref_loads = reference_warm(dir, per_entry, count, "load");
      if (!ref_saves || !ref_loads) {
        fmt::print("  {:24} reference unavailable\n", name);
        continue;
      }
      const Timed save = ours("BM_Save" + suffix), load = ours("BM_Load" + suffix);
      const Timed ref_save = ref_saves->timed, ref_load = ref_loads->timed;
      const std::string file = shell_word(file_of(dir, per_entry, count).string());
      const std::string shape_count = fmt::format("{} {}", kShapes[per_entry ? 1 : 0], count);
      const Timed cold_save = cold_median(fmt::format("{} --cold save {}", shell_word(self), shape_count));
      const Timed cold_load = cold_median(fmt::format("{} --cold load {}", shell_word(self), file));
      const Timed ref_cold_save = cold_median(reference_command("cold save " + shape_count));
      const Timed ref_cold_load = cold_median(reference_command("cold load " + file));
      const DocFacts f = facts.contains(name) ? facts.at(name) : DocFacts{};
      fmt::print("  {:24} {:>8} vs {:>8} bytes (heads {})\n", name, f.bytes, ref_loads->size,
                 f.same_heads ? "identical" : "DIFFER");
      fmt::print("{}", ratio_line(name, save, ref_save, load, ref_load, cold_save, ref_cold_save, cold_load,
                                  ref_cold_load, false));
      cpu_lines.push_back(ratio_line(name, save, ref_save, load, ref_load, cold_save, ref_cold_save, cold_load,
                                     ref_cold_load, true));
    }
  }
  fmt::print("\nthe same in CPU time of the whole process (all threads), ours (with its page faults) vs the "
             "reference's:\n");
  for (const std::string& line : cpu_lines) fmt::print("{}", line);
  // The reference's two shapes of writes, like ours, each in a process of its own.
  const std::string one_change = reference(fmt::format("writes {} 5 one_change", kOneKeyWrites));
  const std::string change_per_write = reference(fmt::format("writes {} 5 change_per_write", kOneKeyWrites));
  const Timed one = ours("BM_OneKeyWrites/change_per_write:0/process_time");
  const Timed per = ours("BM_OneKeyWrites/change_per_write:1/process_time");
  const auto ref_one = number_member(one_change, "one_change_ms");
  const auto ref_one_cpu = number_member(one_change, "one_change_cpu_ms");
  const auto ref_per = number_member(change_per_write, "change_per_write_ms");
  const auto ref_per_cpu = number_member(change_per_write, "change_per_write_cpu_ms");
  if (!ref_one || !ref_one_cpu || !ref_per || !ref_per_cpu || one.ms == 0 || per.ms == 0) return;
  const auto line = [&](const char* what, double a, double ra, double b, double rb, const std::string& fa,
                        const std::string& fb) {
    fmt::print("  {} writes to one key, {:4}  one change {:7.2f}{} vs {:7.2f} ms ({:4.1f}x)  change per write {:7.2f}{} "
               "vs {:7.2f} ms ({:4.1f}x)\n",
               kOneKeyWrites, what, a, fa, ra, ra / a, b, fb, rb, rb / b);
  };
  fmt::print("\n");
  line("CPU", one.cpu_ms, *ref_one_cpu, per.cpu_ms, *ref_per_cpu, fmt::format(" {:6.0f} flt", one.faults),
       fmt::format(" {:6.0f} flt", per.faults));
  line("wall", one.ms, *ref_one, per.ms, *ref_per, "", "");
}

// The memory probe's figures, ours and (when it ran) the reference's, side by side: the resident
// KiB after each step, at once and after idling a little longer than the library waits before
// it hands its kept blocks back.
constexpr int kProbeCounts[] = {50000, 200000};
constexpr std::string_view kProbeSteps[] = {"start",    "built",       "saved",    "destroyed", "loaded_1",
                                            "saved_1",  "destroyed_1", "loaded_2", "saved_2",   "destroyed_2",
                                            "loaded_3", "saved_3",     "destroyed_3", "trimmed"};

struct ProbeStep {
  double at_once = 0, after_idle = 0;
};

std::map<std::string, ProbeStep> probe_figures(const std::string& json_text) {
  std::map<std::string, ProbeStep> out;
  auto parsed = json::parse(json_text);
  if (!parsed || parsed->root().get_object().error()) return out;
  const json::Object obj = parsed->root().get_object().value_unsafe();
  for (const std::string_view step : kProbeSteps) {
    const auto v = json::member(obj, step);
    if (!v || v->get_array().error() || v->get_array().value_unsafe().size() < 2) continue;
    const auto arr = v->get_array().value_unsafe();
    out[std::string(step)] = {json::as_number(arr.at(0)).value_or(0), json::as_number(arr.at(1)).value_or(0)};
  }
  return out;
}

void print_probe(const std::string& self, bool with_reference) {
  const int idle_ms = static_cast<int>(automerge::detail::kIdleBeforeHandBack.count()) + 300;
  for (const int count : kProbeCounts) {
    const std::string ours_text = run_command(fmt::format("{} --probe {} {}", shell_word(self), count, idle_ms));
    const auto ours = probe_figures(ours_text);
    const auto theirs = with_reference
                            ? probe_figures(run_command(fmt::format(
                                  "cd {} && node --expose-gc automerge/bench.js probe {} {} 2>&1",
                                  shell_word(std::string(ORBA_SOURCE_DIR) + "/tools/interop"), count, idle_ms)))
                            : std::map<std::string, ProbeStep>{};
    fmt::print("\nresident KiB, {} entries put with a change every {}, saved, destroyed; loaded, saved, destroyed "
               "{} times; then the C library's free memory handed back (the reference: its collector run); at once "
               "and after {} ms idle:\n",
               count, kProbeEntriesPerChange, kProbeLoads, idle_ms);
    fmt::print("  {:12} {:>10} {:>10}   {:>10} {:>10}\n", "step", "ours", "idle", "reference", "idle");
    for (const std::string_view step : kProbeSteps) {
      const auto o = ours.find(std::string(step));
      if (o == ours.end()) continue;
      const auto t = theirs.find(std::string(step));
      const std::string ref = t == theirs.end() ? std::string("         -          -")
                                                : fmt::format("{:10.0f} {:10.0f}", t->second.at_once, t->second.after_idle);
      fmt::print("  {:12} {:10.0f} {:10.0f}   {}\n", step, o->second.at_once, o->second.after_idle, ref);
    }
    if (ours.empty()) fmt::print("  no figures: {}\n", ours_text.substr(0, 300));
  }
}

int compare_main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  char pattern[] = "/tmp/orba-automerge-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    fmt::print(stderr, "could not make a temporary folder\n");
    return 1;
  }
  const fs::path dir = pattern;
  bool with_reference = std::getenv("ORBA_BENCH_NO_REFERENCE") == nullptr;
  fmt::print("load at the start {:.2f}\n", orba_bench::load_average().one);
  if (with_reference) {
    const std::string prepared = reference(fmt::format("prepare {}", shell_word(dir.string())));
    with_reference = json::parse(prepared).has_value();
    if (!with_reference) fmt::print("reference unavailable: {}\n", prepared.substr(0, 300));
  }
  const auto facts = document_facts(self, dir);
  const Results results = run_cases(self, dir, case_names(self, argc, argv));
  if (with_reference) compare_with_reference(results, facts, self, dir);
  print_probe(self, with_reference);
  fmt::print("load at the end {:.2f}\n", orba_bench::load_average().one);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "--cold") return cold_main(argc, argv);
  if (mode == "--probe") return probe_main(argc, argv);
  if (mode == "--facts") return facts_main(argc, argv);
  if (mode == "--case") return case_main(argc, argv);
  if (mode.starts_with("--benchmark_list_tests")) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  }
  return compare_main(argc, argv);
}
