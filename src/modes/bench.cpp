// "--bench-scroll": the scroll bench run twice (every frame re-solved, then the fast path) with
// its report. Frames are presented into a window when one can be opened, else into a picture in
// memory painted the window's way.

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "src/modes/bench_scroll.h"
#include "src/modes/bench.h"
#include "vesk/ui/toolkit.h"
#include "vesk/ui/window.h"

namespace orba {
namespace {

std::string bench_label(const mode::BenchScroll& b) {
  if (!b.watch) return fmt::format("{} Home cards", kBenchHomeVideos);
  std::string label = fmt::format("watch page (player + {} comments)", kBenchWatchComments);
  if (b.loaded) label += " [loaded+paused player]";
  return label;
}

// The machine's load averages (1, 5 and 15 minutes), as the kernel gives them.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

struct BenchWindow {
  std::unique_ptr<vesk_ui::Window> window;
  std::string where;  // for the report's header
};

// A window where a display is named, else none and why.
BenchWindow open_bench_window(const ModeContext& ctx, const ScrollBenchConfig& config) {
  const auto named = [&ctx](std::string_view name) {
    const auto v = ctx.getenv(name);
    return v && !v->empty();
  };
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return {nullptr, "in memory (no display is named)"};
  vesk_ui::WindowOptions options;
  options.title = "Orba scroll bench";
  options.width = config.width;
  options.height = config.height;
  options.resizable = false;
  auto opened = vesk_ui::open_window(options, [&ctx](std::string_view name) { return ctx.getenv(name); });
  if (!opened) return {nullptr, "in memory (no window: " + opened.error() + ")"};
  const double scale = (*opened)->scale_factor();
  return {std::move(*opened), fmt::format("in a window (scale {})", scale)};
}

}  // namespace

ModeOutcome run_bench_scroll(const ModeContext& ctx, const mode::BenchScroll& bench) {
  // Frames measured without text or drawing would be figures of nothing.
  if (const auto& toolkit = vesk_ui::window_toolkit(); !toolkit) {
    return ModeOutcome::message(std::string(vesk_ui::kWindowUnavailable) + toolkit.error());
  }
  ScrollBenchConfig config;
  config.watch = bench.watch;
  config.loaded = bench.loaded;
  config.frames = bench.frames;
  BenchWindow shown = open_bench_window(ctx, config);
  std::ostream& out = ctx.report();
  out << fmt::format("orba scroll bench: {}, {}x{}, {} scroll frames, presented {}\n", bench_label(bench),
                     config.width, config.height, config.frames, shown.where);
  out << fmt::format(
      "  load average {}; phases in wall time, CPU of the whole process (the display server's share of a present "
      "is not in it)\n\n",
      load_average());
  auto baseline = run_scroll_bench(config, true, shown.window.get());
  if (!baseline) return ModeOutcome::message(baseline.error());
  print_bench_report(out, "BASELINE (re-solve)", *baseline);
  auto fast = run_scroll_bench(config, false, shown.window.get());
  if (!fast) return ModeOutcome::message(fast.error());
  print_bench_report(out, "FAST (reposition)", *fast);
  out << "  (re-solve: every layout cache dropped before each frame's layout computation)\n";
  out << fmt::format("\n  scroll frames took the reposition-only fast path: {}\n",
                     fast->fast_path_seen ? "yes (compute_layout skipped)" : "NO — investigate");
  const auto totals = frame_totals(*fast);
  out << fmt::format("  FAST-path median frame (incl. sync): {:.2f}ms, CPU {:.2f}ms  (sync med {:.2f}ms)\n",
                     static_cast<double>(median_duration(totals)) / 1000.0,
                     static_cast<double>(median_duration(fast->cpu)) / 1000.0,
                     static_cast<double>(median_duration(fast->sync)) / 1000.0);
  out << fmt::format("  load average after: {}\n", load_average());
  return ModeOutcome::success();
}

}  // namespace orba
