#pragma once
// The scroll bench: the real root widget laid out offscreen over a long home feed (80 cards) or
// a watch page with 60 comments, scrolled one wheel step per frame, each frame's phases timed
// (sync, layout computation, layout application, drawing). Run once with the layout recomputed
// every frame and once on the fast path, where a scroll only repositions and the computation is
// skipped whenever the root says no measure is needed.

#include <cstdint>
#include <expected>
#include <string>

#include "src/app/app.h"
#include "src/modes/bench_report.h"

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

// Runs the bench on an application built with `services` (`OrbaApp::create` with the real ones
// in the overload without). The error is the layout engine's.
std::expected<BenchPhases, std::string> run_scroll_bench(const ScrollBenchConfig& config, bool force_resolve,
                                                         AppServices services);
std::expected<BenchPhases, std::string> run_scroll_bench(const ScrollBenchConfig& config, bool force_resolve);

}  // namespace orba
