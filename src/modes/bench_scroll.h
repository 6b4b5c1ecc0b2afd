#pragma once
// The scroll bench: the real root widget over a long home feed (80 cards) or a watch page with
// 60 comments, scrolled one wheel step per frame (back up once the end is reached), each frame
// timed phase by phase as the window's frame loop runs it: the wheel event, sync, layout
// computation, layout application, recording the scene, and presenting it (painting the picture
// and handing it to the screen; in memory, the window's way, when there is no window). Each
// frame's CPU time (the whole process) is taken beside the wall-clock phases.
//
// Run once with every layout cache dropped before each frame's layout computation (a real
// re-solve), and once on the fast path, where a scroll only repositions and the computation is
// skipped whenever the root says no measure is needed.

#include <cstdint>
#include <expected>
#include <string>

#include "src/app/app.h"
#include "src/modes/bench_report.h"
#include "vesk/layout/tree.h"

namespace vesk_ui {
class Window;
}

namespace orba {

struct AppModel;

inline constexpr std::size_t kBenchHomeVideos = 80;
inline constexpr std::size_t kBenchWatchComments = 60;
// The wheel step of every scroll frame, in lines (positive scrolls towards the end).
inline constexpr double kBenchWheelLines = 3;

struct ScrollBenchConfig {
  bool watch = false;   // the watch page instead of the home feed
  bool loaded = false;  // with the watch page: a paused demo player with a picture
  std::uint32_t width = 1280;
  std::uint32_t height = 900;
  std::uint64_t frames = 90;
};

// The sample model with copies of its videos appended, cyclically, until it holds 80; copy k
// of video (k mod n) gets the id "{id}_{k}". An empty catalogue stays empty.
AppModel bench_home_model(AppModel sample);
// The first video's comments repeated, cyclically, until it holds 60, and the Watch route of
// it. A model without videos, or a first video without comments, is left as it is (the route
// is then Watch of the first video, or Home without one).
AppModel bench_watch_model(AppModel sample);

// Drops every answer the layout engine keeps for the tree under `node`, so that the next
// computation solves all of it again (the re-solve run's frames).
void drop_layout_caches(layout::Tree& tree, layout::NodeId node);

// Runs the bench on an application built with `services` (`OrbaApp::create` with the real ones
// in the overload without), presenting into `window`, or into a picture in memory without one.
// The error is the layout engine's, or the window module's when there is no window and the
// module cannot be opened.
std::expected<BenchPhases, std::string> run_scroll_bench(const ScrollBenchConfig& config, bool force_resolve,
                                                         AppServices services, vesk_ui::Window* window = nullptr);
std::expected<BenchPhases, std::string> run_scroll_bench(const ScrollBenchConfig& config, bool force_resolve,
                                                         vesk_ui::Window* window = nullptr);

}  // namespace orba
