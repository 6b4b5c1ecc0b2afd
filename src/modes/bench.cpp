// "--bench-scroll": the scroll bench run twice (every frame re-solved, then the fast path) with
// its report.

#include <fmt/format.h>

#include <ostream>

#include "src/modes/bench_scroll.h"
#include "src/modes/bench.h"
#include "vesk/ui/toolkit.h"

namespace orba {
namespace {

std::string bench_label(const mode::BenchScroll& b) {
  if (!b.watch) return fmt::format("{} Home cards", kBenchHomeVideos);
  std::string label = fmt::format("watch page (player + {} comments)", kBenchWatchComments);
  if (b.loaded) label += " [loaded+paused player]";
  return label;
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
  std::ostream& out = ctx.report();
  out << fmt::format("orba scroll bench: {}, {}x{}, {} scroll frames\n\n", bench_label(bench), config.width,
                     config.height, config.frames);
  auto baseline = run_scroll_bench(config, true);
  if (!baseline) return ModeOutcome::message(baseline.error());
  print_bench_report(out, "BASELINE (re-solve)", *baseline);
  auto fast = run_scroll_bench(config, false);
  if (!fast) return ModeOutcome::message(fast.error());
  print_bench_report(out, "FAST (reposition)", *fast);
  out << fmt::format("\n  scroll frames took the reposition-only fast path: {}\n",
                     fast->fast_path_seen ? "yes (compute_layout skipped)" : "NO — investigate");
  const auto totals = frame_totals(*fast);
  out << fmt::format("  FAST-path median frame (incl. sync): {:.2f}ms  (sync med {:.2f}ms)\n",
                     static_cast<double>(median_duration(totals)) / 1000.0,
                     static_cast<double>(median_duration(fast->sync)) / 1000.0);
  return ModeOutcome::success();
}

}  // namespace orba
