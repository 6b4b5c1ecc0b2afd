// Offscreen rendering of a window-sized scene of 40 card-like groups (rounded rectangles,
// gradients, a disc, three text lines each) into straight-alpha RGBA. The gradients' images are
// made by the first render and kept, as a window redrawing the same screen keeps them.
//
// ORBA_UI_BENCH_PNG=path writes the rendered scene as a PNG once, to look at.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vesk/ui/avatar.h"
#include "vesk/ui/icons.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"
#include "vesk/core/wake.h"

namespace {

using namespace vesk_ui;
using vesk::Color;

// The cards fit in this size: 8 columns reach 16 + 8×157 − 10 = 1262 px, and 5 rows reach 16 +
// 5×167 − 10 = 841 px.
constexpr std::uint32_t kWidth = 1280, kHeight = 860;

// Fully saturated colour at hue (i×47) mod 360 degrees, split into six 60-degree sectors and
// scaled by `l`. For example, i=1 gives 47°, so h≈0.78, x≈0.78, case 0, and r=l, g≈0.78·l, b=0.
// The 47° step makes neighbouring cards differ.
Color hue(int i, float l) {
  const float h = static_cast<float>((i * 47) % 360) / 60.0f;
  const float x = 1 - std::abs(std::fmod(h, 2.0f) - 1);
  float r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = 1, g = x; break;
    case 1: r = x, g = 1; break;
    case 2: g = 1, b = x; break;
    case 3: g = x, b = 1; break;
    case 4: r = x, b = 1; break;
    default: r = 1, b = x; break;
  }
  return Color::rgba(r * l, g * l, b * l);
}

void build_cards(Scene& scene, TextRenderer& text, const Theme& theme) {
  // The background is filled first, covering the whole window, so every card fill lands on it.
  scene.fill(Rect{0, 0, kWidth, kHeight}, theme.background);
  constexpr int columns = 8;
  constexpr double cw = 147, ch = 157, gap = 10, left = 16, top = 16;
  const TextStyle title{13.0f, 1.25f}, meta{11.5f, 1.25f};
  // Card i sits at column i % 8 and row i / 8; for example, i=9 is at x=173 and y=183.
  for (int i = 0; i < 40; ++i) {
    const double x = left + (i % columns) * (cw + gap);
    const double y = top + (i / columns) * (ch + gap);
    const Rect card{x, y, x + cw, y + ch};
    scene.fill(RoundedRect{card, theme.radius_card}, theme.surface_fill);
    // Insetting by half the 1-px stroke width keeps the centred outline inside the card's edge.
    scene.stroke(Stroke::round(1), Affine::identity(), theme.card_border_color, RoundedRect{card.inset(0.5), theme.radius_card});
    const Rect thumb{x + 6, y + 6, x + cw - 6, y + 88};
    // A diagonal gradient from a bright hue(i) to a darker hue(i+3).
    scene.fill(FillRule::NonZero, Affine::identity(),
               LinearGradient{{thumb.x0, thumb.y0}, {thumb.x1, thumb.y1}, {{0, hue(i, 0.8f)}, {1, hue(i + 3, 0.35f)}}},
               RoundedRect{thumb, 10});
    // Clips to the thumbnail's rounded rectangle: the 30-px circle centred 24 px in from the right
    // edge overhangs by 6 px to the right and 10 px above, and that overhang is cut off. The layer
    // ends at pop_layer.
    scene.push_layer(1.0f, Affine::identity(), RoundedRect{thumb, 10});
    scene.fill(Circle{{thumb.x1 - 24, thumb.y0 + 20}, 30}, Color::rgba8(255, 255, 255, 18));
    scene.fill(Circle{thumb.center(), 16}, Color::rgba8(0, 0, 0, 110));
    Path play;
    const Point c = thumb.center();
    // A triangle with its vertical edge 4 px left of centre, spanning ±8 px, and its tip 8 px
    // right of centre.
    play.move_to(c.x - 4, c.y - 8).line_to(c.x - 4, c.y + 8).line_to(c.x + 8, c.y).close();
    scene.fill(play, Color::rgba8(255, 255, 255));
    scene.pop_layer();
    // Drawn after pop_layer, so the outline is not clipped by the layer.
    scene.stroke(Stroke::round(1), Affine::identity(), Color::rgba8(255, 255, 255, 20), RoundedRect{thumb, 10});
    Avatar::draw_at(scene, Affine::identity(), Rect{x + 6, y + 96, x + 34, y + 124}, "OB",
                    Avatar::color_for_initials("OB", theme));
    // 101 px: the text starts 40 px in, past the 28-px avatar, and leaves a 6-px right margin.
    const float tw = static_cast<float>(cw - 46);
    text.draw_style(scene, "Card title " + std::to_string(i), title, theme.text_color, {x + 40, y + 94}, tw);
    text.draw_style(scene, "Channel name", meta, theme.muted_text_color, {x + 40, y + 114}, tw);
    text.draw_style(scene, "1.2M views • 3d", meta, theme.muted_text_color, {x + 40, y + 132}, tw);
    draw_icon(scene, 57, Affine::identity(), {x + cw - 20, y + 116}, 12, kIconStrokeWidth, theme.muted_text_color);
  }
}

// The scene is built once; only rendering is timed, and each call returns a fresh image.
void BM_RenderCards(benchmark::State& state) {
  TextRenderer text;
  const Theme theme = Theme::dark();
  Scene scene;
  build_cards(scene, text, theme);
  const OffscreenRenderer renderer(kWidth, kHeight);
  for (auto _ : state) {
    RgbaImage img = renderer.render_resilient(scene);
    benchmark::DoNotOptimize(img.pixels.data());
  }
  // Written from one extra render after the timed loop, so it does not affect the figures. If
  // encoding or opening the file fails, nothing is written.
  if (const char* path = std::getenv("ORBA_UI_BENCH_PNG")) {
    const RgbaImage img = renderer.render_resilient(scene);
    if (auto png = encode_png(img.width, img.height, img.pixels)) {
      if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(png->data(), 1, png->size(), f);
        std::fclose(f);
      }
    }
  }
}
BENCHMARK(BM_RenderCards)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same into one reused RGBA buffer, as a window or a per-frame bench renders.
void BM_RenderCardsReusedBuffer(benchmark::State& state) {
  TextRenderer text;
  const Theme theme = Theme::dark();
  Scene scene;
  build_cards(scene, text, theme);
  const OffscreenRenderer renderer(kWidth, kHeight);
  // The image lives outside the loop, so the gap from BM_RenderCards is the cost of a fresh image
  // per render.
  RgbaImage img;
  for (auto _ : state) {
    renderer.render_into(scene, img);
    benchmark::DoNotOptimize(img.pixels.data());
  }
}
BENCHMARK(BM_RenderCardsReusedBuffer)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Building the scene again each frame (text layouts come from the cache) and rendering it into
// a reused buffer.
void BM_BuildAndRenderCards(benchmark::State& state) {
  TextRenderer text;
  const Theme theme = Theme::dark();
  const OffscreenRenderer renderer(kWidth, kHeight);
  Scene scene;
  RgbaImage img;
  // The build before the loop leaves each iteration with the text layouts already cached.
  build_cards(scene, text, theme);
  for (auto _ : state) {
    // Without clearing, the commands would pile up and each frame would draw more cards.
    scene.clear();
    build_cards(scene, text, theme);
    renderer.render_into(scene, img);
    benchmark::DoNotOptimize(img.pixels.data());
  }
}
BENCHMARK(BM_BuildAndRenderCards)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
