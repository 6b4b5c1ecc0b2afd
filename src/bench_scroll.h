#pragma once
// The scroll bench: the real root widget, offscreen, scrolled one wheel step per frame over a long
// home feed or a watch page with many comments, each frame's phases timed (sync, layout
// computation, layout application, drawing). With `force_resolve` every frame computes the
// layout again; without it, a frame whose root needs no measure skips the computation (the
// fast path the interface thread takes while scrolling).

#include <cstdint>
#include <expected>
#include <string>

#include "src/model.h"
#include "src/modes/bench_report.h"

namespace orba {

inline constexpr std::size_t kBenchHomeVideos = 80;
inline constexpr std::size_t kBenchComments = 60;
inline constexpr std::uint32_t kBenchWidth = 1280;
inline constexpr std::uint32_t kBenchHeight = 900;
// Three wheel lines towards the end of the page per frame.
inline constexpr double kBenchWheelLines = 3;

struct ScrollBenchConfig {
  bool watch = false;   // the watch page instead of the home feed
  bool loaded = false;  // with "watch": a paused demo player holding a picture
  std::uint32_t width = kBenchWidth;
  std::uint32_t height = kBenchHeight;
  std::uint64_t frames = 90;
};

// Appends copies of the model's videos (copy k of video k modulo their number, id "{id}_{k}")
// until it holds `count`; a model without videos stays empty.
void fill_home_feed(AppModel& model, std::size_t count);
// Appends copies of the video's own comments, cyclically from the first, until it holds
// `count`; a video without comments keeps none.
void fill_comments(Video& video, std::size_t count);

// The fixture: the sample catalogue with 80 videos (copies "{id}_{k}" of the samples, taken
// cyclically) at Home, or with its first video's comments grown to 60 (copies of its own,
// cyclically) at that video's Watch route. An empty source stays as it is.
AppModel scroll_bench_model(bool watch);

// The four phase lists, or the layout engine's failure.
std::expected<BenchPhases, std::string> run_scroll_bench(const ScrollBenchConfig& config, bool force_resolve);

}  // namespace orba
