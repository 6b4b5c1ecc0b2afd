// An 80-card tree like the home grid (Flex cards with a placeholder Thumbnail, a ChannelAvatar
// and a LargeVideoMeta in an auto-filling grid) in a scroll view, at 1280 × 900.
//
// BM_ScrolledFrame is one frame after a wheel step as a window pays it: the scroll view moves,
// the tree is placed again, drawn with culling and rasterised by cairo (in the window module) onto the window's kind of
// surface (opaque 32-bit pixels, the background painted first). BM_ScrolledFrameColdGradients is
// the same with the kept gradient images forgotten before each frame (the first frame of a
// screen). BM_ScrolledFrameOffscreen renders the frame as stills are, into straight-alpha RGBA.
// BM_ScrolledFrameNoRaster is the frame without rasterising. BM_BuildAndLayout builds the tree,
// its layout nodes and runs the layout.
//
// ORBA_WIDGETS_BENCH_PNG=path writes one rendered frame as a PNG, to look at.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "src/widgets/cards.h"
#include "src/widgets/mod.h"
#include "vesk/core/format.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/render_cairo.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/toolkit.h"
#include "vesk/ui/widgets/scrollable.h"

namespace {

using namespace orba;

constexpr float kWidth = 1280, kHeight = 900;
constexpr int kCards = 80;

Flex card(int i, const vesk_ui::Theme& theme, const ActionQueue& queue) {
  const std::string id = "video" + std::to_string(i);
  return Flex::column()
      .gap(10)
      .padding(8)
      .paint(Paint::filled(theme.surface_fill, theme.radius_card))
      .hover_paint(Paint::filled(theme.hover_fill, theme.radius_card))
      .with_action(queue, AppAction::OpenVideo{id})
      .with_child(Thumbnail(id, static_cast<std::uint32_t>(60 + i * 37)).with_progress(i % 3 == 0 ? 0.3f : -1.0f))
      .with_child(Flex::row()
                      .align(Align::Start)
                      .gap(10)
                      .with_child(ChannelAvatar(nullptr, "", "Channel " + std::to_string(i % 7), 36))
                      .with_child(Flex::column().grow(1).with_child(LargeVideoMeta(
                          "Video number " + std::to_string(i) + ": a title that may wrap onto two lines",
                          "Channel " + std::to_string(i % 7),
                          vesk::format::compact_count(1234u * static_cast<unsigned>(i + 1)) + " views • 3 days ago"))));
}

std::unique_ptr<Flex> home_grid(const vesk_ui::Theme& theme, const ActionQueue& queue,
                                const std::shared_ptr<vesk_ui::ScrollOffset>& offset) {
  Flex grid = Flex::column().grid_min_column(260).gap(16);
  for (int i = 0; i < kCards; ++i) grid = std::move(grid).with_child(card(i, theme, queue));
  return std::make_unique<Flex>(
      Flex::column()
          .width(SizeSpec::fixed(kWidth))
          .height(SizeSpec::fixed(kHeight))
          .with_child(vesk_ui::Scrollable::with_child(std::move(grid)).with_persisted_offset(offset).with_padding(24)));
}

struct Screen {
  vesk_ui::Theme theme = vesk_ui::Theme::dark();
  vesk_ui::TextRenderer text{1.0f};
  ActionQueue queue;
  std::shared_ptr<vesk_ui::ScrollOffset> offset = std::make_shared<vesk_ui::ScrollOffset>();
  std::unique_ptr<Flex> root;
  layout::Tree tree;
  layout::NodeId node;
  vesk_ui::State state;
  vesk_ui::Scene scene;

  void build() {
    root = home_grid(theme, queue, offset);
    tree.clear();
    vesk_ui::LayoutCtx ctx{tree, theme, text};
    node = root->build_layout(ctx);
    (void)tree.compute_layout(node, {layout::AvailableSpace::definite(kWidth), layout::AvailableSpace::definite(kHeight)});
    root->apply_layout(tree, node, 0, 0);
  }
  vesk_ui::Scrollable& scroll() { return static_cast<vesk_ui::Scrollable&>(root->child(0)); }
  // One wheel line (down, or back up at the end) and the frame that follows it. A window paints
  // the background itself; a still has it in the scene.
  void scrolled_frame(int& direction, bool background_in_scene = false) {
    vesk_ui::Event wheel;
    wheel.data = vesk_ui::ev::Wheel{0, static_cast<double>(direction), 640, 450};
    root->handle_event(wheel, vesk_ui::EventCtx{});
    if (!wheel.handled) direction = -direction;
    root->apply_layout(tree, node, 0, 0);
    scene.clear();
    vesk_ui::DrawCtx ctx;
    ctx.presence = vesk_ui::PresenceCtx::with_visible({0, 0, kWidth, kHeight});
    if (background_in_scene) scene.fill(vesk_ui::Rect{0, 0, kWidth, kHeight}, theme.background);
    root->draw_with_presence(scene, theme, text, state, ctx);
    root->mark_drawn();
  }
};

void write_png(const char* path, const vesk_ui::RgbaImage& img) {
  if (auto png = vesk_ui::encode_png(img.width, img.height, img.pixels)) {
    if (FILE* f = std::fopen(path, "wb")) {
      std::fwrite(png->data(), 1, png->size(), f);
      std::fclose(f);
    }
  }
}

// The window's surface: what the window does with each frame, without showing it.
class WindowSurface {
 public:
  WindowSurface() : pixels_(static_cast<std::size_t>(kWidth) * static_cast<std::size_t>(kHeight)) {}

  void present(const vesk_ui::Scene& scene, const vesk::Color& background) {
    (*vesk_ui::window_toolkit())
        ->paint_opaque(scene, background, 1.0, pixels_.data(), kPixelsWide, kPixelsHigh, kPixelsWide * 4);
  }
  const std::uint32_t* pixels() const { return pixels_.data(); }
  // As straight-alpha RGBA, to write a PNG.
  vesk_ui::RgbaImage rgba() const {
    vesk_ui::RgbaImage img{kPixelsWide, kPixelsHigh, {}};
    img.pixels.reserve(static_cast<std::size_t>(img.width) * img.height * 4);
    for (const std::uint32_t p : pixels_) {
      img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                           static_cast<std::uint8_t>(p), 255});
    }
    return img;
  }

 private:
  static constexpr auto kPixelsWide = static_cast<std::uint32_t>(kWidth);
  static constexpr auto kPixelsHigh = static_cast<std::uint32_t>(kHeight);
  std::vector<std::uint32_t> pixels_;
};

void window_frames(benchmark::State& state, bool cold_gradients) {
  Screen s;
  s.build();
  WindowSurface window;
  int direction = 1;
  vesk_ui::clear_gradient_cache();
  for (auto _ : state) {
    if (cold_gradients) vesk_ui::clear_gradient_cache();
    s.scrolled_frame(direction);
    window.present(s.scene, s.theme.background);
    benchmark::DoNotOptimize(window.pixels());
  }
  const vesk_ui::GradientCacheStats cache = vesk_ui::gradient_cache_stats();
  state.counters["commands"] = static_cast<double>(s.scene.commands().size());
  state.counters["gradient_hits"] = static_cast<double>(cache.hits) / static_cast<double>(state.iterations());
  state.counters["gradient_kb"] = static_cast<double>(cache.bytes) / 1024.0;
  if (const char* path = std::getenv("ORBA_WIDGETS_BENCH_PNG"); path && !cold_gradients) write_png(path, window.rgba());
}

void BM_ScrolledFrame(benchmark::State& state) { window_frames(state, false); }
BENCHMARK(BM_ScrolledFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ScrolledFrameColdGradients(benchmark::State& state) { window_frames(state, true); }
BENCHMARK(BM_ScrolledFrameColdGradients)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ScrolledFrameOffscreen(benchmark::State& state) {
  Screen s;
  s.build();
  const vesk_ui::OffscreenRenderer renderer(static_cast<std::uint32_t>(kWidth), static_cast<std::uint32_t>(kHeight));
  vesk_ui::RgbaImage img;
  int direction = 1;
  for (auto _ : state) {
    s.scrolled_frame(direction, true);
    renderer.render_into(s.scene, img);
    benchmark::DoNotOptimize(img.pixels.data());
  }
}
BENCHMARK(BM_ScrolledFrameOffscreen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ScrolledFrameNoRaster(benchmark::State& state) {
  Screen s;
  s.build();
  int direction = 1;
  for (auto _ : state) {
    s.scrolled_frame(direction);
    benchmark::DoNotOptimize(s.scene.commands().data());
  }
}
BENCHMARK(BM_ScrolledFrameNoRaster)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BuildAndLayout(benchmark::State& state) {
  Screen s;
  s.build();  // the text layouts are shaped once, as after the first frame
  for (auto _ : state) {
    s.build();
    benchmark::DoNotOptimize(s.root.get());
  }
  state.counters["nodes"] = static_cast<double>(s.tree.node_count());
}
BENCHMARK(BM_BuildAndLayout)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
