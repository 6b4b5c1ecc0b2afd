/*
 * Times scrolling of the app's root widget offscreen. `Offscreen` holds the theme, text renderer,
 * widget state and layout tree that every frame shares. `run_scroll_bench` builds the fixture
 * model and the app, then does one full frame: sync, build the layout, compute it, apply it, draw.
 * After that, each frame syncs, sends one wheel event, computes the layout only when forced or
 * when the root needs measuring, applies it and draws. Each phase is timed in microseconds.
 */
#include "src/bench_scroll.h"

#include <chrono>

#include "src/app.h"
#include "src/modes/presets.h"
#include "src/sample.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/context.h"
#include "vesk/ui/instant.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace orba {
namespace {

using Clock = std::chrono::steady_clock;

// duration_cast truncates, so a phase shorter than one microsecond records 0.
std::uint64_t micros_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// The offscreen frame's parts, as the stills and the window use them.
struct Offscreen {
  vesk_ui::Theme theme = vesk_ui::Theme::dark();
  vesk_ui::TextRenderer text;
  vesk_ui::State state;
  layout::Tree tree;
  layout::NodeId root{};
  float width = 0, height = 0;

  // Any layout engine error becomes its description text, which `run_scroll_bench` returns as its
  // failure.
  std::expected<void, std::string> compute() {
    const auto r = tree.compute_layout(
        root, {layout::AvailableSpace::definite(width), layout::AvailableSpace::definite(height)});
    if (!r) return std::unexpected(std::string(layout::describe(r.error())));
    return {};
  }
  // The frame counter advances before the widget syncs, so each sync sees a new frame.
  void sync(vesk_ui::Widget& w) {
    state.next_frame();
    vesk_ui::SyncCtx ctx{vesk_ui::to_instant(vesk::system_clock().now()), state.frame(), nullptr, nullptr};
    w.sync(state, ctx);
  }
  // Each draw starts from an empty scene, so the timing covers a full redraw.
  void draw(vesk_ui::Widget& w) {
    vesk_ui::Scene scene;
    vesk_ui::DrawCtx ctx{vesk_ui::PresenceCtx::empty(), vesk_ui::PermissionContext::permissive()};
    w.draw_with_presence(scene, theme, text, state, ctx);
    w.mark_drawn();
  }
};

}  // namespace

void fill_home_feed(AppModel& model, std::size_t count) {
  const std::size_t samples = model.videos.size();
  // Checking `samples > 0` keeps an empty model from a modulo by zero. `k % samples` reads only
  // the original entries. With samples a, b and count 4, the loop appends "a_0" and "b_1".
  for (std::size_t k = 0; samples > 0 && model.videos.size() < count; ++k) {
    Video copy = model.videos[k % samples];
    copy.id += "_" + std::to_string(k);
    model.videos.push_back(std::move(copy));
  }
}

void fill_comments(Video& video, std::size_t count) {
  const std::size_t own = video.comments.size();
  // With comments x, y and count 5, the loop appends x, y, x.
  for (std::size_t k = 0; own > 0 && video.comments.size() < count; ++k) {
    video.comments.push_back(video.comments[k % own]);
  }
}

AppModel scroll_bench_model(bool watch) {
  AppModel m = sample_catalogue();
  if (!watch) {
    fill_home_feed(m, kBenchHomeVideos);
    m.route = Route::Home{};
  } else if (!m.videos.empty()) {
    fill_comments(m.videos.front(), kBenchComments);
    m.route = Route::Watch{m.videos.front().id};
  }
  return m;
}

std::expected<BenchPhases, std::string> run_scroll_bench(const ScrollBenchConfig& config, bool force_resolve) {
  Offscreen o;
  o.width = static_cast<float>(config.width);
  o.height = static_cast<float>(config.height);

  AppModel model = scroll_bench_model(config.watch);
  // The route is copied here because `model` is moved into the app on the next line.
  const Route route = model.route;
  OrbaApp app = with_model(with_window_size(OrbaApp::create(), config.width, config.height), std::move(model));
  app = with_route(std::move(app), route);
  if (config.watch && config.loaded) {
    if (const auto* watch = route.get_if<Route::Watch>(); watch && !watch->video_id.empty()) {
      app = with_paused_demo_player(std::move(app), watch->video_id);
    }
  }

  // The first frame: built, computed and drawn once.
  o.sync(app);
  // The layout is built only once here; later frames recompute and apply this same tree and root.
  vesk_ui::LayoutCtx lctx{o.tree, o.theme, o.text, 1.0f, {o.width, o.height}, nullptr};
  o.root = app.build_layout(lctx);
  if (auto r = o.compute(); !r) return std::unexpected(r.error());
  app.apply_layout(o.tree, o.root, 0, 0);
  o.draw(app);

  BenchPhases phases;
  for (std::uint64_t frame = 0; frame < config.frames; ++frame) {
    auto t = Clock::now();
    o.sync(app);
    phases.sync.push_back(micros_since(t));

    vesk_ui::Event wheel;
    // The wheel event is placed at the window's centre, so it reaches the scrolling page.
    wheel.data = vesk_ui::ev::Wheel{0, kBenchWheelLines, o.width / 2, o.height / 2};
    app.handle_event(wheel, vesk_ui::EventCtx{1.0, vesk_ui::to_instant(vesk::system_clock().now()), nullptr});

    const bool needs_measure = app.layout_needs_measure();
    // This is recorded even when `force_resolve` computes anyway.
    if (!needs_measure) phases.fast_path_seen = true;
    if (force_resolve || needs_measure) {
      t = Clock::now();
      if (auto r = o.compute(); !r) return std::unexpected(r.error());
      phases.compute.push_back(micros_since(t));
    } else {
      // A skipped computation records 0, so every phase list keeps one entry per frame.
      phases.compute.push_back(0);
    }

    t = Clock::now();
    app.apply_layout(o.tree, o.root, 0, 0);
    phases.apply.push_back(micros_since(t));

    t = Clock::now();
    o.draw(app);
    phases.draw.push_back(micros_since(t));
  }
  return phases;
}

}  // namespace orba
