// Cold start of Orba on a heavy user's profile: the start-up probe (`--route home`, a fresh
// process each run under a private X server, one uncounted run first) on profiles written by
// the program's own history and library roads (heavy_profile.h), in the folder that start
// reads: the sample catalogue's own. For each profile: exec to
// the first frame, the resident set after the window idled (the probe closes 1.5 s after
// start), the application's own peak resident set, the CPU time of the whole process (all threads) from `main` to
// the first frame, and over its whole run (user and system). Medians of the runs.
//
// Beside them, the memory the program keeps after a piece of work on such a profile, in a process
// of its own that opens the stores as the program does (no window): the resident set once the
// process has idled after opening, and again after the work and an idle (the library hands the
// memory its work took back once it idles). Goals: after the first watch on a 50,000-entry
// history (which compacts it) at most the empty profile's + 10 MB; after one like on a library
// of 200,000 operations, within 10 MB of before it.
//
// Goals: with 50,000 history entries, 1,000 subscriptions and 500 queued videos the first
// frame within 20 ms of the empty profile's, resident after idling ≤ 60 MB, peak ≤ 70 MB; with
// 200,000 entries the first frame within 50 ms of the empty profile's, resident ≤ 100 MB.
//
// The peak is the one the probe reads of its own address space. The kernel gives a spawned
// process at least its spawner's high-water mark, so the profile is also written by a process
// of its own: this one stays small, and an older probe's peak (from wait4) stays its own too.
//
// ORBA_STARTUP_PROBE=PATH runs another build's probe (to compare two builds on the same load).
// `orba_heavy_start_bench --write-profile DIR HISTORY SUBSCRIPTIONS QUEUE` only writes a
// profile under DIR (as XDG_DATA_HOME) and prints the file sizes, for runs under other tools;
// `--after-work DIR empty|watch|like` prints the resident set of the memory figures above;
// `--open-history DIR` opens that profile's history and reads its visible history once, and
// prints the CPU and wall time of each step. `--history-stills DIR OUT` writes two stills of
// the History page of an application started on that profile (its newest watches made videos
// of the sample catalogue, so that they show as rows): "history-first.png" as the first frame
// draws it, "history-loaded.png" once the history has loaded.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/heavy_start/heavy_profile.h"
#include "bench/support/process_bench.h"
#include "src/actions/typed_action.h"
#include "src/actions/typed_dispatch.h"
#include "src/app/app.h"
#include "src/history/actions.h"
#include "src/history/document.h"
#include "src/modes/context.h"
#include "src/modes/launch.h"
#include "src/modes/shots.h"
#include "src/history/store.h"
#include "src/model/model.h"
#include "tests/support/paths.h"
#include "tests/support/proc_status.h"
#include "tests/support/run_program.h"
#include "vesk/actions/host.h"
#include "vesk/persist/persist.h"

extern char** environ;

namespace {

using orba_bench::median;
using orba_bench::monotonic_ns;

constexpr int kRuns = 7;

struct Run {
  double to_frame_ms;
  double cpu_to_frame_ms;  // process CPU time from `main` to the first frame
  double rss_mb;
  double peak_mb;
  double cpu_ms;
};

double tv_ms(const timeval& tv) { return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3; }

// Runs the probe, reads its line "main=N frame=N rss_kb=N libs=N cpu_main_us=N cpu_frame_us=N
// faults_main=N faults_frame=N hwm_kb=N" (another build's probe may end before `hwm_kb`) and its
// resource use.
std::optional<Run> run_probe() {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const char* other = std::getenv("ORBA_STARTUP_PROBE");
  std::string program = other ? other : STARTUP_PROBE, route = "--route", home = "home";
  char* argv[] = {program.data(), route.data(), home.data(), nullptr};
  const std::int64_t started = monotonic_ns();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  long long at_main = 0, at_frame = 0, cpu_main_us = 0, cpu_frame_us = 0;
  long rss_kb = 0, faults_main = 0, faults_frame = 0, hwm_kb = 0;
  int libs = 0;
  const int fields = std::sscanf(
      text.c_str(),
      "main=%lld frame=%lld rss_kb=%ld libs=%d cpu_main_us=%lld cpu_frame_us=%lld faults_main=%ld faults_frame=%ld "
      "hwm_kb=%ld",
      &at_main, &at_frame, &rss_kb, &libs, &cpu_main_us, &cpu_frame_us, &faults_main, &faults_frame, &hwm_kb);
  if (fields < 6 || at_frame == 0) return std::nullopt;
  const long peak_kb = fields == 9 && hwm_kb > 0 ? hwm_kb : usage.ru_maxrss;
  return Run{static_cast<double>(at_frame - started) / 1e6, static_cast<double>(cpu_frame_us - cpu_main_us) / 1e3,
             static_cast<double>(rss_kb) / 1024.0, static_cast<double>(peak_kb) / 1024.0,
             tv_ms(usage.ru_utime) + tv_ms(usage.ru_stime)};
}

void point_data_home_at(const std::filesystem::path& root) {
  for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    ::setenv(var, (root / var).c_str(), 1);
  }
}

// Writes the profile with `--write-profile` in a process of its own (see the top of the file)
// and reads the sizes it prints.
std::expected<orba_bench::HeavyProfileFiles, std::string> write_profile_apart(
    const std::filesystem::path& data_home, const orba_bench::HeavyProfile& profile) {
  const orba_test::RunResult ran = orba_test::run_program(
      {std::filesystem::read_symlink("/proc/self/exe").string(), "--write-profile", data_home.string(),
       std::to_string(profile.history), std::to_string(profile.subscriptions), std::to_string(profile.queue)});
  orba_bench::HeavyProfileFiles files;
  const std::size_t sizes = ran.out.find(" history_bytes=");
  if (ran.status != 0 || sizes == std::string::npos ||
      std::sscanf(ran.out.c_str() + sizes, " history_bytes=%ju library_bytes=%ju", &files.history_bytes,
                  &files.library_bytes) != 2)
    return std::unexpected("could not write the profile: " + ran.out);
  return files;
}

// Arguments: history entries, subscriptions, queued videos.
void BM_HeavyProfileColdStart(benchmark::State& state) {
  const auto server = orba_bench::private_display(state);
  if (!server) return;
  orba_test::TempDir home;
  point_data_home_at(home.path());
  orba_bench::HeavyProfile profile{static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)),
                                   static_cast<std::size_t>(state.range(2))};
  const auto files = write_profile_apart(home.path() / "XDG_DATA_HOME", profile);
  if (!files) {
    state.SkipWithError(files.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (!run_probe()) {  // warms the caches; not counted
      state.SkipWithError("the start-up probe failed");
      return;
    }
    std::vector<double> to_frame, cpu_to_frame, rss, peak, cpu;
    for (int i = 0; i < kRuns; ++i) {
      const auto run = run_probe();
      if (!run) {
        state.SkipWithError("the start-up probe failed");
        return;
      }
      to_frame.push_back(run->to_frame_ms);
      cpu_to_frame.push_back(run->cpu_to_frame_ms);
      rss.push_back(run->rss_mb);
      peak.push_back(run->peak_mb);
      cpu.push_back(run->cpu_ms);
    }
    state.counters["exec_to_first_frame_ms"] = median(to_frame);
    state.counters["cpu_main_to_first_frame_ms"] = median(cpu_to_frame);
    state.counters["rss_after_idle_mb"] = median(rss);
    state.counters["peak_rss_mb"] = median(peak);
    state.counters["process_cpu_ms"] = median(cpu);
    state.counters["history_file_kb"] = static_cast<double>(files->history_bytes) / 1024.0;
    state.counters["library_file_kb"] = static_cast<double>(files->library_bytes) / 1024.0;
  }
}

BENCHMARK(BM_HeavyProfileColdStart)
    ->ArgNames({"history", "subs", "queue"})
    ->Args({0, 0, 0})
    ->Args({1'000, 0, 0})
    ->Args({10'000, 0, 0})
    ->Args({50'000, 0, 0})
    ->Args({50'000, 1'000, 500})
    ->Args({200'000, 0, 0})
    ->Args({200'000, 1'000, 500})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int write_profile_only(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s --write-profile DIR HISTORY SUBSCRIPTIONS QUEUE\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  const orba_bench::HeavyProfile profile{std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10),
                                         std::strtoul(argv[5], nullptr, 10)};
  const auto files = orba_bench::write_heavy_profile(dir, profile, orba::kSampleStateFolder);
  if (!files) {
    std::fprintf(stderr, "%s\n", files.error().c_str());
    return 1;
  }
  std::printf("history=%s history_bytes=%ju library_bytes=%ju\n", files->history_file.c_str(), files->history_bytes,
              files->library_bytes);
  return 0;
}

using orba_test::resident_kb;

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// What the start asks of the history, alone: open the owner's store (which loads the document)
// and read the newest entries of its visible history once, as the first frame does.
int open_history_only(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s --open-history DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  const std::string owner = orba::history_owner_id();
  const double t0 = process_cpu_ms();
  const std::int64_t w0 = monotonic_ns();
  orba::OwnerHistoryStore store = orba::open_owner_history(owner, dir, orba::kSampleStateFolder);
  const double t1 = process_cpu_ms();
  const std::int64_t w1 = monotonic_ns();
  // The first frame's read: the newest entries the History list shows.
  const auto& visible = orba::owner_recent_history(store, orba::kHistoryLimit);
  const double t2 = process_cpu_ms();
  const std::int64_t w2 = monotonic_ns();
  std::printf("rss_kb=%ld ", resident_kb());
  std::printf("open_cpu_ms=%.2f open_wall_ms=%.2f recent_cpu_ms=%.2f recent_wall_ms=%.2f entries=%zu recovery=%d\n",
              t1 - t0, static_cast<double>(w1 - w0) / 1e6, t2 - t1, static_cast<double>(w2 - w1) / 1e6,
              visible ? visible->size() : 0, store.recovery_required ? 1 : 0);
  return 0;
}

// The memory a piece of work leaves resident: the stores opened as the program opens them, an
// idle, the work (the first watch, or one like), an idle again. Prints "before_kb=N after_kb=N".
constexpr auto kSettle = std::chrono::milliseconds(2500);  // longer than the library's idle wait

int memory_after_work(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s --after-work DIR empty|watch|like\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  const std::string_view work = argv[3];
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  const std::string owner = orba::history_owner_id();
  orba::OwnerHistoryStore history = orba::open_owner_history(owner, dir, orba::kSampleStateFolder);
  vesk::persist::Options options;
  options.app_id = std::string(orba::kApplicationId);
  options.data_home = dir;
  options.subfolder = std::string(orba::kSampleStateFolder);
  vesk::persist::Store library = vesk::persist::open_with(options);
  (void)orba::owner_recent_history(history, orba::kHistoryLimit);
  ::malloc_trim(0);  // as the program does after its history's load
  std::this_thread::sleep_for(kSettle);
  const long before = resident_kb();
  vesk_actions::ActionHost host;
  if (work == "watch") {
    const orba::OwnerHistoryAction watch{
        orba::OwnerHistoryAction::SetEntry{"vid_sourdough", 1'766'000'000'000, true, owner + ":watch:1"}};
    if (!orba::apply_owner_history_action(history, host, watch)) return 1;
  } else if (work == "like") {
    const orba::OrbaAction like(orba::OrbaAction::SetVideoLiked{"vid_sourdough", true});
    if (!orba::dispatch_typed_entry(host, library.document(), orba::kOrbaActionKind, like)) return 1;
    if (!library.write_if_changed()) return 1;
  }
  std::this_thread::sleep_for(kSettle);
  std::printf("before_kb=%ld after_kb=%ld\n", before, resident_kb());
  return 0;
}

// The memory figures: the empty profile's resident set, and before and after each piece of work.
void BM_MemoryAfterWork(benchmark::State& state) {
  const std::size_t history = static_cast<std::size_t>(state.range(0));
  const std::size_t library_ops = static_cast<std::size_t>(state.range(1));
  const char* work = history > 0 ? "watch" : library_ops > 0 ? "like" : "empty";
  orba_test::TempDir dir;
  const orba_bench::HeavyProfile profile{history, library_ops / 2, library_ops - library_ops / 2};
  if (auto files = write_profile_apart(dir.path(), profile); !files) {
    state.SkipWithError(files.error().c_str());
    return;
  }
  for (auto _ : state) {
    const std::string out = orba_test::run_program({std::filesystem::read_symlink("/proc/self/exe").string(),
                                                    "--after-work", dir.path().string(), work})
                                .out;
    long before = 0, after = 0;
    if (std::sscanf(out.c_str(), "before_kb=%ld after_kb=%ld", &before, &after) != 2) {
      state.SkipWithError(("no figures: " + out.substr(0, 200)).c_str());
      return;
    }
    state.counters["before_mb"] = static_cast<double>(before) / 1024.0;
    state.counters["after_mb"] = static_cast<double>(after) / 1024.0;
  }
}
BENCHMARK(BM_MemoryAfterWork)
    ->ArgNames({"history", "library_ops"})
    ->Args({0, 0})
    ->Args({50'000, 0})
    ->Args({0, 200'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int history_stills(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s --history-stills DIR OUT\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[2], out = argv[3];
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  const std::string owner = orba::history_owner_id();
  {
    orba::OwnerHistoryStore store = orba::open_owner_history(owner, dir, orba::kSampleStateFolder);
    constexpr std::uint64_t kLater = 1'766'000'000'000;  // after every watch of the profile
    const char* newest[] = {"vid_chord_moves", "vid_solder_basics", "vid_sourdough", "vid_mars_landing"};
    for (std::uint64_t i = 0; i < std::size(newest); ++i) {
      const orba::OwnerHistoryAction action{
          orba::OwnerHistoryAction::SetEntry{newest[i], kLater - i, true, owner + ":still:" + std::to_string(i)}};
      if (!orba::apply_history_action_to_doc(store.document, action)) return 1;
    }
    store.document.commit();
    if (!orba::persist_owner_history(store)) return 1;
  }
  auto preload = orba::HistoryPreload::start();
  orba::OrbaApp app = orba::with_route(
      orba::with_window_size(orba::OrbaApp::create(orba::sample_app_services(preload)), orba::kShotWidth,
                             orba::kShotHeight),
      orba::Route::History{});
  const orba::ModeContext ctx;
  const bool loading_at_first = app.history_loading();
  if (auto w = orba::write_shot_png(app, out / "history-first.png", ctx); !w) {
    std::fprintf(stderr, "%s\n", w.error().c_str());
    return 1;
  }
  (void)app.history_store();  // waits for the load
  if (auto w = orba::write_shot_png(app, out / "history-loaded.png", ctx); !w) {
    std::fprintf(stderr, "%s\n", w.error().c_str());
    return 1;
  }
  std::printf("loading_at_first_frame=%d history=%zu\n", loading_at_first ? 1 : 0, app.model().history.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--write-profile") == 0) return write_profile_only(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--open-history") == 0) return open_history_only(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--after-work") == 0) return memory_after_work(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--history-stills") == 0) return history_stills(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
