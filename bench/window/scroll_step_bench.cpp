// A wheel step in the real program: Orba itself on the sample catalogue in a 1280x800 window on
// a private X server, wheel steps pressed through the X test extension one at a time (4 down, 4
// up, over and over: every step moves the page). Per step: the program's CPU time (all its
// threads, those that ended meanwhile too, less what it spends idle over as long), the wall time from the press until the frame's pixels reach the
// server, and the pixels the window sends the server (the damage extension, watched from the
// server's side). On Home, and on the Queue, a page that cannot scroll (where a step should send
// nothing). Beside them the machine's load. ORBA_SCROLL_BINARY names another build's program to
// run instead, so that two builds can be compared by the same benchmark.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/support/machine_load.h"
#include "bench/support/process_bench.h"
#include "tests/support/paths.h"

// After the project's headers: Xlib's macros (None, Bool, Status…) would meet their names.
#include <X11/Xlib.h>

#include "tests/support/x_damage.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using orba_bench::median;

constexpr int kSteps = 160;
constexpr int kTurnEvery = 4;
// How long a step may take to reach the server before it counts as one that sent nothing.
constexpr auto kStepWait = std::chrono::milliseconds(80);
// After the last pixels of a step, the quiet that ends it.
constexpr auto kQuiet = std::chrono::milliseconds(8);

using orba_test::DamageNotify;

// Xlib, its test extension and the damage extension, opened privately.
struct Xlib {
  Display* (*open_display)(const char*) = nullptr;
  int (*close_display)(Display*) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  int (*flush)(Display*) = nullptr;
  int (*pending)(Display*) = nullptr;
  int (*next_event)(Display*, XEvent*) = nullptr;
  int (*free)(void*) = nullptr;
  Status (*query_tree)(Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*) = nullptr;
  Status (*fetch_name)(Display*, ::Window, char**) = nullptr;
  int (*fake_button)(Display*, unsigned int, Bool, unsigned long) = nullptr;
  int (*fake_motion)(Display*, int, int, int, unsigned long) = nullptr;
  Bool (*damage_query)(Display*, int*, int*) = nullptr;
  XID (*damage_create)(Display*, Drawable, int) = nullptr;

  bool load() {
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* xtst = ::dlopen("libXtst.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* xdamage = ::dlopen("libXdamage.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!x11 || !xtst || !xdamage) return false;
    const auto find = [](void* lib, auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(lib, name));
      return slot != nullptr;
    };
    return find(x11, open_display, "XOpenDisplay") && find(x11, close_display, "XCloseDisplay") &&
           find(x11, sync, "XSync") && find(x11, flush, "XFlush") && find(x11, pending, "XPending") &&
           find(x11, next_event, "XNextEvent") && find(x11, free, "XFree") && find(x11, query_tree, "XQueryTree") &&
           find(x11, fetch_name, "XFetchName") && find(xtst, fake_button, "XTestFakeButtonEvent") &&
           find(xtst, fake_motion, "XTestFakeMotionEvent") && find(xdamage, damage_query, "XDamageQueryExtension") &&
           find(xdamage, damage_create, "XDamageCreate");
  }
};

std::string program() {
  const char* other = std::getenv("ORBA_SCROLL_BINARY");
  return other && *other ? other : ORBA_BINARY;
}

// CPU time of the whole process, in nanoseconds: every thread, those that have ended too (a
// thread that ends between two readings keeps counting). Nothing when its clock cannot be read.
std::optional<std::int64_t> cpu_ns(pid_t pid) {
  clockid_t clock{};
  timespec ts{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &ts) != 0) return std::nullopt;
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The program, started in a private home; stopped (this child only) when the object goes.
class Program {
 public:
  Program(const std::string& route, const orba_test::TempDir& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("HOME=" + home.path().string());
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      env.push_back(std::string(var) + "=" + (home.path() / var).string());
    }
    std::vector<std::string> args = {program(), "--route", route, "--window-size", "1280x800"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The window of this title once the server shows it (0 until then).
::Window find_window(const Xlib& x, Display* d, const char* title) {
  ::Window root = 0, parent = 0, found = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (x.query_tree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (x.fetch_name(d, children[i], &name) && name) {
        if (std::string(name) == title) found = children[i];
        x.free(name);
      }
    }
    if (children) x.free(children);
  }
  return found;
}

struct Steps {
  double cpu_ms_per_step = 0;
  std::vector<double> wall_ms;  // of the steps that sent something
  double shown_px_per_step = 0;
};

// Waits for the damage the last step caused: the pixels it sent, and when the first arrived.
std::int64_t take_damage(const Xlib& x, Display* d, int damage_event, std::optional<Clock::time_point>& first,
                         Clock::time_point give_up) {
  std::int64_t pixels = 0;
  auto quiet_until = give_up;
  while (Clock::now() < quiet_until) {
    if (x.pending(d) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    XEvent e;
    x.next_event(d, &e);
    if (e.type != damage_event) continue;
    const auto& area = reinterpret_cast<const DamageNotify*>(&e)->area;
    pixels += std::int64_t{area.width} * area.height;
    if (!first) first = Clock::now();
    quiet_until = std::min(give_up, Clock::now() + kQuiet);
  }
  return pixels;
}

std::optional<Steps> run_steps(benchmark::State& state, const std::string& route) {
  Xlib x;
  if (!x.load()) {
    state.SkipWithError("libX11, libXtst or libXdamage cannot be loaded");
    return std::nullopt;
  }
  const char* display_name = std::getenv("DISPLAY");
  Display* d = x.open_display(display_name);
  int damage_event = 0, damage_error = 0;
  if (!d || !x.damage_query(d, &damage_event, &damage_error)) {
    state.SkipWithError("no display with the damage extension");
    return std::nullopt;
  }
  orba_test::TempDir home;
  Program app(route, home);
  ::Window window = 0;
  for (int i = 0; i < 500 && !window && app.pid() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    window = find_window(x, d, "Orba");
  }
  if (!window) {
    x.close_display(d);
    state.SkipWithError("the program's window never showed");
    return std::nullopt;
  }
  // Settled: the first frame shown, the window's late start-up work done.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  x.damage_create(d, window, orba_test::kReportRawRectangles);
  x.fake_motion(d, 0, 640, 400, 0);
  x.sync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::optional<Clock::time_point> none;
  take_damage(x, d, damage_event, none, Clock::now() + std::chrono::milliseconds(50));

  Steps steps;
  std::int64_t shown = 0;
  const auto t0 = Clock::now();
  const std::optional<std::int64_t> cpu0 = cpu_ns(app.pid());
  for (int i = 0; i < kSteps; ++i) {
    const unsigned int button = (i / kTurnEvery) % 2 == 0 ? 5 : 4;  // down, then up
    const auto pressed = Clock::now();
    x.fake_button(d, button, True, 0);
    x.fake_button(d, button, False, 0);
    x.flush(d);
    std::optional<Clock::time_point> first;
    shown += take_damage(x, d, damage_event, first, pressed + kStepWait);
    if (first) steps.wall_ms.push_back(std::chrono::duration<double, std::milli>(*first - pressed).count());
  }
  const std::optional<std::int64_t> cpu1 = cpu_ns(app.pid());
  const auto span = Clock::now() - t0;
  // What the program spends over as long with nothing to do.
  std::this_thread::sleep_for(span);
  const std::optional<std::int64_t> cpu2 = cpu_ns(app.pid());
  x.close_display(d);
  if (!cpu0 || !cpu1 || !cpu2) {
    state.SkipWithError("the program's CPU clock cannot be read");
    return std::nullopt;
  }
  const std::int64_t busy = *cpu1 - *cpu0, idle = *cpu2 - *cpu1;
  steps.cpu_ms_per_step = static_cast<double>(busy - idle) / kSteps / 1e6;
  steps.shown_px_per_step = static_cast<double>(shown) / kSteps;
  return steps;
}

void run(benchmark::State& state, const std::string& route) {
  const auto server = orba_bench::private_display(state);
  if (!server) return;
  for (auto _ : state) {
    const double load_before = orba_bench::load_average().one;
    const auto steps = run_steps(state, route);
    if (!steps) return;
    state.counters["cpu_ms_per_step"] = steps->cpu_ms_per_step;
    state.counters["wall_ms_median"] = steps->wall_ms.empty() ? 0.0 : median(steps->wall_ms);
    state.counters["steps_shown"] = static_cast<double>(steps->wall_ms.size());
    state.counters["shown_px_per_step"] = steps->shown_px_per_step;
    state.counters["load_1m"] = (load_before + orba_bench::load_average().one) / 2;
  }
}

void BM_WheelStepOnHome(benchmark::State& state) { run(state, "home"); }
void BM_WheelStepOnAPageThatCannotScroll(benchmark::State& state) { run(state, "queue"); }

BENCHMARK(BM_WheelStepOnHome)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WheelStepOnAPageThatCannotScroll)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
