#include "src/modes/bench_scroll.h"

#include <chrono>
#include <utility>

#include "src/modes/presets.h"
#include "src/backend/sample.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/event.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace orba {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t micros_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// The offscreen frame of the stills: theme, view state, text, empty presence, permissive.
struct Offscreen {
  vesk_ui::Theme theme = vesk_ui::Theme::dark();
  vesk_ui::State state;
  vesk_ui::TextRenderer text{1.0f};
  layout::Tree tree;
  layout::NodeId node{};
  vesk_ui::Scene scene;
  float width, height;

  Offscreen(float w, float h) : width(w), height(h) {}

  std::expected<void, std::string> compute() {
    auto done =
        tree.compute_layout(node, {layout::AvailableSpace::definite(width), layout::AvailableSpace::definite(height)});
    if (!done) return std::unexpected(std::string(layout::describe(done.error())));
    return {};
  }
  void sync(OrbaApp& app) {
    vesk_ui::SyncCtx ctx;
    ctx.frame = state.frame();
    app.sync(state, ctx);
    state.next_frame();
  }
  void draw(OrbaApp& app) {
    scene.clear();
    vesk_ui::DrawCtx ctx;
    ctx.presence = vesk_ui::PresenceCtx::empty();
    ctx.permissions = vesk_ui::PermissionContext::permissive();
    app.draw_with_presence(scene, theme, text, state, ctx);
    app.mark_drawn();
  }
};

}  // namespace

AppModel bench_home_model(AppModel sample) {
  const std::size_t n = sample.videos.size();
  if (n == 0) return sample;
  for (std::size_t k = 0; sample.videos.size() < kBenchHomeVideos; ++k) {
    Video copy = sample.videos[k % n];
    copy.id += "_" + std::to_string(k);
    sample.videos.push_back(std::move(copy));
  }
  return sample;
}

AppModel bench_watch_model(AppModel sample) {
  if (sample.videos.empty()) return sample;
  Video& first = sample.videos.front();
  const std::size_t n = first.comments.size();
  for (std::size_t k = 0; n > 0 && first.comments.size() < kBenchWatchComments; ++k) {
    first.comments.push_back(first.comments[k % n]);
  }
  sample.route = Route::Watch{first.id};
  return sample;
}

std::expected<BenchPhases, std::string> run_scroll_bench(const ScrollBenchConfig& config, bool force_resolve,
                                                         AppServices services) {
  const auto width = static_cast<float>(config.width), height = static_cast<float>(config.height);
  Offscreen frame(width, height);

  AppModel model = config.watch ? bench_watch_model(sample_catalogue()) : bench_home_model(sample_catalogue());
  const std::string watch_id = config.watch && !model.videos.empty() ? model.videos.front().id : std::string();
  OrbaApp app = with_model(with_window_size(OrbaApp::create(std::move(services)), width, height), std::move(model));
  if (config.watch && config.loaded && !watch_id.empty()) app = with_paused_demo_player(std::move(app), watch_id);

  // The first frame: everything built, computed and drawn once.
  frame.sync(app);
  (void)app.take_structure_dirty();
  vesk_ui::LayoutCtx layout_ctx{frame.tree, frame.theme, frame.text, 1.0f, {width, height}};
  frame.tree.clear();
  frame.node = app.build_layout(layout_ctx);
  if (auto done = frame.compute(); !done) return std::unexpected(done.error());
  app.apply_layout(frame.tree, frame.node, 0, 0);
  frame.draw(app);

  BenchPhases phases;
  for (std::uint64_t i = 0; i < config.frames; ++i) {
    auto start = Clock::now();
    frame.sync(app);
    phases.sync.push_back(micros_since(start));

    vesk_ui::Event wheel;
    wheel.data = vesk_ui::ev::Wheel{0, kBenchWheelLines, width / 2.0, height / 2.0};
    app.handle_event(wheel, vesk_ui::EventCtx{});

    const bool measure = app.layout_needs_measure();
    if (!measure) phases.fast_path_seen = true;
    if (force_resolve || measure) {
      start = Clock::now();
      if (auto done = frame.compute(); !done) return std::unexpected(done.error());
      phases.compute.push_back(micros_since(start));
    } else {
      phases.compute.push_back(0);
    }

    start = Clock::now();
    app.apply_layout(frame.tree, frame.node, 0, 0);
    phases.apply.push_back(micros_since(start));

    start = Clock::now();
    frame.draw(app);
    phases.draw.push_back(micros_since(start));
  }
  return phases;
}

std::expected<BenchPhases, std::string> run_scroll_bench(const ScrollBenchConfig& config, bool force_resolve) {
  return run_scroll_bench(config, force_resolve, default_app_services());
}

}  // namespace orba
