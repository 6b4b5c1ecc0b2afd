/*
 * Runs the scroll bench. A sample catalogue is widened to a full home feed or a long comment list,
 * and a first frame is built, laid out, drawn and presented untimed. Each scroll frame then times
 * the wheel event, sync, layout computation, layout application, drawing and presenting, along
 * with process CPU time. Screen presents into the given window or an in-memory picture, and Frame
 * holds the tree, scene, theme and text renderer every step shares. With force_resolve, the layout
 * caches are dropped and the layout recomputed every frame, giving the baseline the fast path is
 * compared with.
 */
#include "src/modes/bench_scroll.h"

#include <time.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "src/backend/sample.h"
#include "src/modes/presets.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/event.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/toolkit.h"
#include "vesk/ui/window.h"

namespace orba {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t micros_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// CPU time of the whole process (every thread), in microseconds.
std::uint64_t process_cpu_micros() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  // Seconds scale to microseconds and nanoseconds are truncated: 2 s and 1500 ns give 2000001.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// Where the frames are presented: the window, or a picture in memory painted as the window
// paints its own.
class Screen {
 public:
  // With a window, no memory picture is made. Without one, the toolkit must load, and its error is
  // returned with the unavailability prefix.
  static std::expected<Screen, std::string> open(vesk_ui::Window* window, std::uint32_t width,
                                                 std::uint32_t height) {
    Screen s;
    s.window_ = window;
    if (window) return s;
    const auto& toolkit = vesk_ui::window_toolkit();
    if (!toolkit) return std::unexpected(std::string(vesk_ui::kWindowUnavailable) + toolkit.error());
    s.memory_ = (*toolkit)->frame_picture(width, height);
    return s;
  }
  // Takes what the window system sent meanwhile, so that its queue never fills.
  void drain() {
    if (!window_) return;
    events_.clear();
    vesk_ui::WindowSignals signals;
    // A zero timeout returns at once; the events taken are discarded.
    window_->wait(std::chrono::milliseconds(0), events_, signals);
  }
  vesk_ui::PresentReport present(const vesk_ui::Scene& scene, const vesk::Color& background) {
    if (window_) return window_->present(scene, background);
    return memory_->paint(scene, background, 1.0);
  }

 private:
  vesk_ui::Window* window_ = nullptr;
  std::unique_ptr<vesk_ui::FramePicture> memory_;
  std::vector<vesk_ui::Event> events_;
};

// The window's frame, as its frame loop runs one: theme, view state, text, the visible
// rectangle, focus not shown.
struct Frame {
  vesk_ui::Theme theme = vesk_ui::Theme::dark();
  vesk_ui::State state;
  vesk_ui::TextRenderer text{1.0f};
  layout::Tree tree;
  layout::NodeId node{};
  vesk_ui::Scene scene;
  float width, height;
  double wheel_lines = kBenchWheelLines;

  Frame(float w, float h) : width(w), height(h) {}

  // Computes the layout from `node` with the frame's exact size as definite space.
  std::expected<void, std::string> compute() {
    auto done =
        tree.compute_layout(node, {layout::AvailableSpace::definite(width), layout::AvailableSpace::definite(height)});
    if (!done) return std::unexpected(std::string(layout::describe(done.error())));
    return {};
  }
  void sync(OrbaApp& app) {
    // Advances the frame counter first, so the sync context carries this frame's number.
    state.next_frame();
    vesk_ui::SyncCtx ctx;
    ctx.frame = state.frame();
    app.sync(state, ctx);
  }
  // One wheel step; at either end of the page the next steps go the other way.
  void wheel(OrbaApp& app) {
    // At most two tries. An unhandled step, at either end, flips the direction and retries once.
    // The flipped sign persists for the steps that follow.
    for (int attempt = 0; attempt < 2; ++attempt) {
      vesk_ui::Event e;
      e.data = vesk_ui::ev::Wheel{0, wheel_lines, width / 2.0, height / 2.0};
      app.handle_event(e, vesk_ui::EventCtx{});
      if (e.handled) return;
      wheel_lines = -wheel_lines;
    }
  }
  void draw(OrbaApp& app) {
    // The scene is cleared so each frame records from scratch rather than adding to the last one.
    scene.clear();
    vesk_ui::DrawCtx ctx;
    ctx.presence = vesk_ui::PresenceCtx::with_visible(vesk_ui::Rect{0, 0, width, height});
    ctx.permissions = vesk_ui::PermissionContext::permissive();
    ctx.focus_visible = false;
    app.draw_with_presence(scene, theme, text, state, ctx);
    app.mark_drawn();
  }
};

void count(BenchPhases& phases, const vesk_ui::PresentReport& shown) {
  phases.painted_pixels += static_cast<std::uint64_t>(shown.painted_pixels);
  phases.moved_pixels += static_cast<std::uint64_t>(shown.moved_pixels);
  phases.shown_pixels += static_cast<std::uint64_t>(shown.shown_pixels);
  // Frames whose present handed no pixels to the screen are counted separately.
  if (shown.shown_pixels == 0) ++phases.showed_nothing;
}

}  // namespace

// Each leaf is marked changed, which clears its caches and those of its ancestors.
void drop_layout_caches(layout::Tree& tree, layout::NodeId node) {
  // A node without children, or whose children cannot be read, is treated as a leaf; a mark_dirty
  // failure is ignored.
  const auto kids = tree.children(node);
  if (!kids || kids->empty()) {
    (void)tree.mark_dirty(node);
    return;
  }
  // The children are copied, so the loop walks its own list while the recursion marks nodes in the
  // tree.
  const std::vector<layout::NodeId> copy(kids->begin(), kids->end());
  for (const layout::NodeId kid : copy) drop_layout_caches(tree, kid);
}

AppModel bench_home_model(AppModel sample) {
  const std::size_t n = sample.videos.size();
  // Returns an empty sample unchanged; the loop below would otherwise index modulo zero forever.
  if (n == 0) return sample;
  for (std::size_t k = 0; sample.videos.size() < kBenchHomeVideos; ++k) {
    Video copy = sample.videos[k % n];
    // The "_k" suffix keeps ids unique. Three videos a, b, c grow into a_0, b_1, c_2, a_3 and so
    // on.
    copy.id += "_" + std::to_string(k);
    sample.videos.push_back(std::move(copy));
  }
  return sample;
}

AppModel bench_watch_model(AppModel sample) {
  if (sample.videos.empty()) return sample;
  Video& first = sample.videos.front();
  const std::size_t n = first.comments.size();
  // The `n > 0` test stops a video with no comments from looping forever.
  for (std::size_t k = 0; n > 0 && first.comments.size() < kBenchWatchComments; ++k) {
    first.comments.push_back(first.comments[k % n]);
  }
  sample.route = Route::Watch{first.id};
  return sample;
}

std::expected<BenchPhases, std::string> run_scroll_bench(const ScrollBenchConfig& config, bool force_resolve,
                                                         AppServices services, vesk_ui::Window* window) {
  const auto width = static_cast<float>(config.width), height = static_cast<float>(config.height);
  auto screen = Screen::open(window, config.width, config.height);
  if (!screen) return std::unexpected(screen.error());
  Frame frame(width, height);

  AppModel model = config.watch ? bench_watch_model(sample_catalogue()) : bench_home_model(sample_catalogue());
  // The id is taken before the model is moved into the app.
  const std::string watch_id = config.watch && !model.videos.empty() ? model.videos.front().id : std::string();
  OrbaApp app = with_model(with_window_size(OrbaApp::create(std::move(services)), width, height), std::move(model));
  if (config.watch && config.loaded && !watch_id.empty()) app = with_paused_demo_player(std::move(app), watch_id);

  // The first frame: everything built, computed, drawn and shown once.
  frame.sync(app);
  (void)app.take_structure_dirty();
  // Layout is built once here; later frames reuse frame.tree and frame.node and only compute and
  // apply them again.
  vesk_ui::LayoutCtx layout_ctx{frame.tree, frame.theme, frame.text, 1.0f, {width, height}};
  frame.tree.clear();
  frame.node = app.build_layout(layout_ctx);
  if (auto done = frame.compute(); !done) return std::unexpected(done.error());
  app.apply_layout(frame.tree, frame.node, 0, 0);
  frame.draw(app);
  // The first present runs outside the measurements.
  screen->present(frame.scene, frame.theme.background);

  BenchPhases phases;
  for (std::uint64_t i = 0; i < config.frames; ++i) {
    // Draining happens before any timer starts, so window-system traffic is not counted in a
    // phase.
    screen->drain();
    if (force_resolve) drop_layout_caches(frame.tree, frame.node);
    // Starts before the wheel step, so CPU time covers every phase through present.
    const std::uint64_t cpu_start = process_cpu_micros();

    auto start = Clock::now();
    frame.wheel(app);
    phases.event.push_back(micros_since(start));

    start = Clock::now();
    frame.sync(app);
    phases.sync.push_back(micros_since(start));

    // The app is asked after sync. fast_path_seen records its answer even when force_resolve
    // computes anyway.
    const bool measure = app.layout_needs_measure();
    if (!measure) phases.fast_path_seen = true;
    if (force_resolve || measure) {
      start = Clock::now();
      if (auto done = frame.compute(); !done) return std::unexpected(done.error());
      phases.compute.push_back(micros_since(start));
    } else {
      // A zero keeps the compute list as long as the others, so frame_totals adds the same frames'
      // phases.
      phases.compute.push_back(0);
    }

    start = Clock::now();
    app.apply_layout(frame.tree, frame.node, 0, 0);
    phases.apply.push_back(micros_since(start));

    start = Clock::now();
    frame.draw(app);
    phases.draw.push_back(micros_since(start));

    start = Clock::now();
    const vesk_ui::PresentReport shown = screen->present(frame.scene, frame.theme.background);
    phases.present.push_back(micros_since(start));

    phases.cpu.push_back(process_cpu_micros() - cpu_start);
    count(phases, shown);
  }
  return phases;
}

std::expected<BenchPhases, std::string> run_scroll_bench(const ScrollBenchConfig& config, bool force_resolve,
                                                         vesk_ui::Window* window) {
  // Runs the bench with the app's default services.
  return run_scroll_bench(config, force_resolve, default_app_services(), window);
}

}  // namespace orba
