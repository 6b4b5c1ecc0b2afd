// Scenes recorded by widgets, replayed onto cairo and read back as pixels and PNG.

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "vesk/ui/image.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/render_cairo.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/core/wake.h"

namespace vesk_ui {
namespace {

using vesk::Color;
using Px = std::array<std::uint8_t, 4>;

// Channels within `tol` of the expected ones (anti-aliasing and rounding).
::testing::AssertionResult near(const Px& got, const Px& want, int tol = 2) {
  // Each channel may differ by at most tol. On failure both pixels are printed in full.
  for (int i = 0; i < 4; ++i) {
    if (std::abs(int(got[i]) - int(want[i])) > tol) {
      return ::testing::AssertionFailure() << "got (" << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
                                           << "," << int(got[3]) << ") want (" << int(want[0]) << ","
                                           << int(want[1]) << "," << int(want[2]) << "," << int(want[3]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  Px at(std::uint32_t x, std::uint32_t y) const {
    // Rows are packed at 4 bytes per pixel, so in a 64-wide image (x, y) starts at (y · 64 + x) ·
    // 4. For example, (1, 0) starts at 4.
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

Decoded decode_png(const std::vector<std::uint8_t>& bytes) {
  png_image img;
  // libpng's simplified API needs the struct zeroed and its version set before reading.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) << img.message;
  // The format is set after the header is read, so finish_read converts to RGBA. PNG_IMAGE_SIZE
  // uses this format, so the buffer is sized for 4 bytes a pixel.
  img.format = PNG_FORMAT_RGBA;
  Decoded d{img.width, img.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(img))};
  // Row stride 0 asks for packed rows. A failure is recorded, and the test goes on with what was
  // read.
  EXPECT_TRUE(png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr)) << img.message;
  return d;
}

TEST(Scene, RecordsCommandsInOrder) {
  Scene s;
  s.fill(FillRule::EvenOdd, Affine::translate(1, 2), Color::rgba8(1, 2, 3), RoundedRect{{0, 0, 4, 4}, 2});
  s.stroke(Stroke::round(1.5), Affine::identity(), Color::rgba8(9, 9, 9), Circle{{5, 5}, 3});
  // No layer is open yet, so this pop records nothing.
  s.pop_layer();  // unbalanced: ignored
  s.push_layer(0.5f, Affine::identity(), Circle{{1, 1}, 1});
  s.draw_image(vesk::Image::solid(2, 2, 255, 0, 0), Affine::scale(3));
  s.draw_image(vesk::Image{}, Affine::identity());  // no pixels: nothing recorded
  // The layer pushed above is still open.
  EXPECT_EQ(s.open_layers(), 1u);
  s.pop_layer();

  // Fill, stroke, push, image and pop. The ignored pop and the empty image left no command.
  ASSERT_EQ(s.commands().size(), 5u);
  const auto& fill = std::get<cmd::Fill>(s.commands()[0]);
  EXPECT_EQ(fill.rule, FillRule::EvenOdd);
  EXPECT_EQ(fill.transform, Affine::translate(1, 2));
  EXPECT_EQ(std::get<Color>(fill.brush), Color::rgba8(1, 2, 3));
  EXPECT_EQ(std::get<RoundedRect>(fill.shape).radius, 2);
  const auto& stroke = std::get<cmd::StrokeShape>(s.commands()[1]);
  // Stroke::round(1.5) sets round joins and caps, with 4.0 as the remaining field.
  EXPECT_EQ(stroke.style, (Stroke{1.5, Join::Round, Cap::Round, 4.0}));
  EXPECT_EQ(std::get<cmd::PushLayer>(s.commands()[2]).alpha, 0.5f);
  EXPECT_EQ(std::get<cmd::DrawImage>(s.commands()[3]).image.width(), 2u);
  EXPECT_TRUE(std::holds_alternative<cmd::PopLayer>(s.commands()[4]));

  // Appending moves the other scene's commands through the transform.
  Scene outer;
  // The appended commands get the outer transform composed with their own. translate(10, 0) after
  // translate(1, 2) gives translate(11, 2).
  outer.append(s, Affine::translate(10, 0));
  EXPECT_EQ(std::get<cmd::Fill>(outer.commands()[0]).transform, Affine::translate(11, 2));
  // The appended scene's push and pop are balanced, so nothing stays open.
  EXPECT_EQ(outer.open_layers(), 0u);
}

TEST(Offscreen, PngOfASmallSceneDecodesWithItsPixels) {
  Scene s;
  s.fill(Rect{0, 0, 32, 32}, Color::rgba8(255, 0, 0));
  s.fill(Circle{{48, 16}, 12}, Color::rgba8(0, 0, 255));
  s.fill(Rect{0, 24, 8, 32}, Color::rgba8(0, 255, 0, 128));  // over red: a blend

  const OffscreenRenderer renderer(64, 32);
  const RgbaImage img = renderer.render_resilient(s);
  ASSERT_EQ(img.width, 64u);
  ASSERT_EQ(img.height, 32u);
  auto png = encode_png(img.width, img.height, img.pixels);
  ASSERT_TRUE(png) << png.error();
  ASSERT_GT(png->size(), 8u);
  // The first 8 bytes must be the PNG signature.
  EXPECT_EQ(std::memcmp(png->data(), "\x89PNG\r\n\x1a\n", 8), 0);

  const Decoded d = decode_png(*png);
  ASSERT_EQ(d.width, 64u);
  ASSERT_EQ(d.height, 32u);
  EXPECT_TRUE(near(d.at(10, 10), {255, 0, 0, 255}));
  EXPECT_TRUE(near(d.at(48, 16), {0, 0, 255, 255}));
  EXPECT_TRUE(near(d.at(63, 0), {0, 0, 0, 0})) << "outside every shape stays transparent";
  // Green at alpha 128 over opaque red gives red 255 · (1 - 128/255) ≈ 127 and green 128, fully
  // opaque.
  EXPECT_TRUE(near(d.at(4, 28), {127, 128, 0, 255}));
}

TEST(Offscreen, StraightAlphaAndLayers) {
  Scene s;
  s.fill(Rect{0, 0, 10, 10}, Color::rgba8(200, 100, 50, 128));
  // A layer clipped to a circle at half opacity: inside the circle, outside it nothing.
  s.push_layer(0.5f, Affine::identity(), Circle{{30, 10}, 5});
  s.fill(Rect{20, 0, 40, 20}, Color::rgba8(0, 0, 255));
  s.pop_layer();
  // A gradient from black to white across 100 pixels.
  s.fill(FillRule::NonZero, Affine::identity(),
         LinearGradient{{0, 0}, {100, 0}, {{0, Color::rgba8(0, 0, 0)}, {1, Color::rgba8(255, 255, 255)}}},
         Rect{0, 30, 100, 40});
  const RgbaImage img = OffscreenRenderer(100, 40).render_resilient(s);
  // A half-transparent fill reads back with its colour as given, not scaled by alpha.
  EXPECT_TRUE(near(img.at(5, 5), {200, 100, 50, 128})) << "colour channels are not premultiplied";
  // Opaque blue inside a layer at 0.5 reads back with alpha about 128.
  EXPECT_TRUE(near(img.at(30, 10), {0, 0, 255, 128}));
  EXPECT_TRUE(near(img.at(21, 1), {0, 0, 0, 0})) << "clipped away";
  EXPECT_LT(img.at(2, 35)[0], 10);
  EXPECT_GT(img.at(97, 35)[0], 245);
  // The midpoint of a black-to-white ramp, x 50 of 100, is about 128 in every colour channel.
  EXPECT_TRUE(near(img.at(50, 35), {128, 128, 128, 255}, 4));
}

TEST(Offscreen, GradientsFollowTheirAxisAndTransform) {
  const Color black = Color::rgba8(0, 0, 0), white = Color::rgba8(255, 255, 255);
  const LinearGradient across{{0, 0}, {100, 0}, {{0, black}, {1, white}}};
  const LinearGradient down{{0, 0}, {0, 100}, {{0, black}, {0.5f, Color::rgba8(255, 0, 0)}, {1, white}}};
  struct Case {
    const char* what;
    Affine transform;
    LinearGradient gradient;
    bool in_layer;
    // Three sample points and the red channel expected there.
    std::array<std::pair<Point, int>, 3> samples;
  } cases[] = {
      {"plain", Affine::identity(), across, false, {{{{2, 50}, 6}, {{50, 50}, 129}, {{98, 50}, 251}}}},
      {"scaled and moved", Affine::translate(20, 0) * Affine::scale(0.5), across, false,
       {{{{21, 20}, 8}, {{45, 20}, 130}, {{69, 20}, 252}}}},
      {"inside a rounded layer", Affine::identity(), across, true, {{{{20, 50}, 52}, {{50, 50}, 129}, {{80, 50}, 205}}}},
      {"vertical with three stops", Affine::identity(), down, false, {{{{50, 1}, 8}, {{50, 50}, 255}, {{50, 99}, 255}}}},
  };
  for (const auto& c : cases) {
    Scene s;
    if (c.in_layer) s.push_layer(1.0f, Affine::identity(), RoundedRect{{10, 10, 90, 90}, 20});
    s.fill(FillRule::NonZero, c.transform, c.gradient, Rect{0, 0, 100, 100});
    if (c.in_layer) s.pop_layer();
    const RgbaImage img = OffscreenRenderer(100, 100).render_resilient(s);
    for (const auto& [p, red] : c.samples) {
      const auto px = img.at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
      EXPECT_NEAR(px[0], red, 4) << c.what << " at " << p.x << "," << p.y;
      // Every stop is opaque, so every sample must be opaque.
      EXPECT_EQ(px[3], 255) << c.what;
    }
    if (c.in_layer) {
      // (11, 11) is inside the layer's rectangle but outside its corner, whose radius is 20.
      EXPECT_EQ(img.at(11, 11)[3], 0) << "the layer's rounded corner clips the gradient";
    }
  }
  // The middle stop of the vertical gradient is pure red: green stays 0 there.
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), down, Rect{0, 0, 100, 100});
  // 6 is the tolerance for green at the red stop.
  EXPECT_NEAR(OffscreenRenderer(100, 100).render_resilient(s).at(50, 50)[1], 0, 6);
}

// Scenes whose gradients go through every path of the gradient images: plain, transformed,
// inside a rounded layer, stroked, partly outside the clip and partly outside the surface.
struct GradientScene {
  const char* what;
  Scene scene;
  // When true, the pixel-exact shift check in KeptGradientImagesDrawTheSamePixels applies to the
  // scene.
  bool untransformed;  // every gradient drawn without a transform
};

std::vector<GradientScene> gradient_scenes() {
  const Color a = Color::rgba8(200, 30, 90), b = Color::rgba8(20, 200, 255, 200);
  // Endpoints at fractional positions keep the ramp off the pixel grid.
  const LinearGradient diagonal{{10.25, 5.5}, {170.25, 95.5}, {{0, a}, {1, b}}};
  // The first stop is fully clear and the last only partly opaque.
  const LinearGradient three{{0, 0}, {0, 80}, {{0, Color::rgba8(0, 0, 0, 0)}, {0.4f, Color::rgba8(255, 0, 0)}, {1, b}}};
  std::vector<GradientScene> out;
  {
    Scene s;
    s.fill(FillRule::NonZero, Affine::identity(), diagonal, RoundedRect{{10.25, 5.5, 170.25, 95.5}, 12});
    out.push_back({"plain", std::move(s), true});
  }
  {
    Scene s;
    s.fill(FillRule::NonZero, Affine::translate(30.5, 12) * Affine{0.9, 0.3, -0.3, 0.9, 0, 0}, three,
           Rect{0, 0, 120, 80});
    out.push_back({"rotated", std::move(s), false});
  }
  {
    Scene s;
    s.push_layer(0.8f, Affine::identity(), Circle{{100, 60}, 45});
    s.fill(FillRule::NonZero, Affine::scale(1.5), diagonal, Rect{10, 5, 120, 70});
    s.pop_layer();
    s.stroke(Stroke{3.0}, Affine::identity(), three, Circle{{100, 60}, 50});
    out.push_back({"layer and stroke", std::move(s), false});
  }
  {
    Scene s;
    s.push_layer(1.0f, Affine::identity(), Rect{40.5, 30, 150, 80});
    s.fill(FillRule::NonZero, Affine::identity(), diagonal, RoundedRect{{10.25, 5.5, 170.25, 95.5}, 12});
    s.pop_layer();
    // x runs from -60, so part of this fill lies left of the surface.
    s.fill(FillRule::NonZero, Affine::identity(), three, Rect{-60, 70, 60, 150});  // partly off the surface
    out.push_back({"clipped", std::move(s), true});
  }
  return out;
}

TEST(Offscreen, KeptGradientImagesDrawTheSamePixels) {
  const OffscreenRenderer renderer(200, 120);
  for (const auto& [what, scene, untransformed] : gradient_scenes()) {
    // Clearing first makes the first replay build every gradient image, so the hits counted later
    // all come from this scene.
    clear_gradient_cache();
    const RgbaImage cold = renderer.render_resilient(scene);
    const GradientCacheStats after_cold = gradient_cache_stats();
    EXPECT_GT(after_cold.misses, 0u) << what;
    EXPECT_EQ(after_cold.hits, 0u) << what;
    const RgbaImage warm = renderer.render_resilient(scene);
    // The second replay must find every image the first one built, no more and no fewer.
    EXPECT_EQ(gradient_cache_stats().hits, after_cold.misses) << what << ": every image is found again";
    EXPECT_EQ(cold.pixels, warm.pixels) << what;

    // Moved by whole pixels, as a scrolled list is: with a warm or a cold cache, the same pixels.
    Scene moved;
    moved.append(scene, Affine::translate(7, -3));
    const RgbaImage moved_warm = renderer.render_resilient(moved);
    clear_gradient_cache();
    // The moved scene must draw the same pixels whether its images were kept or built again.
    EXPECT_EQ(renderer.render_resilient(moved).pixels, moved_warm.pixels) << what;
    if (untransformed) {
      // The gradients sit on the pixel grid as before: the kept images serve and the pixels
      // inside are the first ones, moved.
      clear_gradient_cache();
      (void)renderer.render_resilient(scene);
      (void)renderer.render_resilient(moved);
      // After a clear, the plain scene builds its images and the moved one reuses every one. So a
      // whole-pixel move finds the kept images.
      EXPECT_EQ(gradient_cache_stats().hits, after_cold.misses) << what;
      for (std::uint32_t y = 10; y < 100; ++y) {
        // A whole-pixel shift of (7, -3) must match exactly: cold (10, 10) equals moved (17, 7).
        for (std::uint32_t x = 10; x < 180; ++x) ASSERT_EQ(moved_warm.at(x + 7, y - 3), cold.at(x, y)) << what;
      }
    }
  }
}

// A ramp whose every step is opaque covers what lies below; one with any step not quite opaque
// lets it through there.
TEST(Offscreen, OnlyAWhollyOpaqueGradientHidesWhatIsBelow) {
  struct Case {
    const char* what;
    Color end;
    // The last pixel, (99, 2), sits on the ramp's end colour over opaque red.
    std::array<std::uint8_t, 4> right;  // the last pixel, over red
  };
  const Case cases[] = {
      {"opaque", Color::rgba8(0, 0, 255), {0, 0, 255, 255}},
      {"clear at the end", Color::rgba8(0, 0, 255, 0), {255, 0, 0, 255}},
      {"half clear at the end", Color::rgba8(0, 0, 255, 127), {128, 0, 127, 255}},
  };
  const OffscreenRenderer renderer(100, 4);
  for (const Case& c : cases) {
    // Each case builds its ramp afresh, so no kept image from an earlier case is reused.
    clear_gradient_cache();
    Scene scene;
    scene.fill(FillRule::NonZero, Affine::identity(), Color::rgba8(255, 0, 0), Rect{0, 0, 100, 4});
    scene.fill(FillRule::NonZero, Affine::identity(),
               LinearGradient{{0, 0}, {100, 0}, {{0, Color::rgba8(0, 255, 0)}, {1, c.end}}}, Rect{0, 0, 100, 4});
    const RgbaImage out = renderer.render_resilient(scene);
    const auto left = out.at(0, 2), right = out.at(99, 2);
    const std::array<std::uint8_t, 4> green{0, 255, 0, 255};
    for (int i = 0; i < 4; ++i) {
      // The ramp starts opaque green, so the left pixel is green in every case.
      EXPECT_NEAR(left[i], green[i], 6) << c.what << ", channel " << i;
      EXPECT_NEAR(right[i], c.right[i], 6) << c.what << ", channel " << i;
    }
  }
}

TEST(Offscreen, AClippedGradientDrawsAsTheWholeShapeDoes) {
  // A long ramp of which a few pixels show: each visible pixel has the colour it has when the
  // whole ramp shows, not a coarser ramp sized to the visible part.
  const LinearGradient ramp{{0, 0}, {1000, 0}, {{0, Color::rgba8(0, 0, 0)}, {1, Color::rgba8(255, 255, 255)}}};
  Scene whole, clipped;
  // After translate(-480, 0), pixel x shows ramp position 480 + x at its left edge.
  whole.fill(FillRule::NonZero, Affine::translate(-480, 0), ramp, Rect{0, 0, 1000, 10});
  clipped.push_layer(1.0f, Affine::identity(), Rect{10, 0, 30, 10});
  clipped.fill(FillRule::NonZero, Affine::translate(-480, 0), ramp, Rect{0, 0, 1000, 10});
  clipped.pop_layer();
  const OffscreenRenderer renderer(40, 10);
  const RgbaImage w = renderer.render_resilient(whole);
  const RgbaImage c = renderer.render_resilient(clipped);
  for (std::uint32_t x = 10; x < 30; ++x) {
    EXPECT_EQ(c.at(x, 5), w.at(x, 5)) << "x " << x;
    // 255 · (480 + x + 0.5) / 1000, give or take the ramp's rounding.
    EXPECT_NEAR(c.at(x, 5)[0], 255.0 * (480 + x + 0.5) / 1000, 1.0) << "x " << x;
  }
  EXPECT_EQ(c.at(5, 5)[3], 0) << "outside the clip";
}

TEST(Offscreen, TheGradientCacheStaysBoundedAndForgets) {
  clear_gradient_cache();
  const OffscreenRenderer renderer(400, 400);
  // Each scene: one 400 × 400 gradient (640 KB) in colours no other scene uses.
  auto scene = [](int i) {
    Scene s;
    const auto c = static_cast<std::uint8_t>(i);
    s.fill(FillRule::NonZero, Affine::identity(),
           LinearGradient{{0, 0}, {400, 400}, {{0, Color::rgba8(c, 0, 0)}, {1, Color::rgba8(0, c, 255)}}},
           Rect{0, 0, 400, 400});
    return s;
  };
  const std::size_t image_bytes = 400 * 400 * 4;
  // Eight more scenes than the cache can hold, so eviction must happen.
  const int count = static_cast<int>(kGradientCacheBytes / image_bytes) + 8;
  for (int i = 0; i < count; ++i) (void)renderer.render_resilient(scene(i));
  GradientCacheStats st = gradient_cache_stats();
  EXPECT_LE(st.bytes, kGradientCacheBytes);
  // The cache ends holding exactly as many whole images as fit, with bytes matching that count.
  EXPECT_EQ(st.entries, kGradientCacheBytes / image_bytes);
  EXPECT_EQ(st.bytes, st.entries * image_bytes);

  // The most recent ones stay; the first ones went first.
  (void)renderer.render_resilient(scene(count - 1));
  // The last scene's image is still kept, so replaying it gives the first hit.
  EXPECT_EQ(gradient_cache_stats().hits, 1u);
  (void)renderer.render_resilient(scene(0));
  // The oldest scene's image was evicted, so replaying scene 0 builds it again and the hit count
  // stays 1.
  EXPECT_EQ(gradient_cache_stats().hits, 1u);

  // Replays that use none of them let them go.
  const Scene plain = [] {
    Scene s;
    s.fill(Rect{0, 0, 4, 4}, Color::rgba8(1, 2, 3));
    return s;
  }();
  const OffscreenRenderer tiny(4, 4);
  // The last image used, scene 0's, survives this many idle replays. Scene count - 1's image went
  // unused for one replay more than that and is gone.
  for (std::uint64_t i = 0; i < kGradientCacheIdleReplays; ++i) (void)tiny.render_resilient(plain);
  EXPECT_EQ(gradient_cache_stats().entries, 1u) << "only the one used by the last replay but the idle ones";
  (void)tiny.render_resilient(plain);
  // One more idle replay lets scene 0's image go as well, so the cache is empty.
  EXPECT_EQ(gradient_cache_stats().entries, 0u);
  EXPECT_EQ(gradient_cache_stats().bytes, 0u);
}

TEST(Offscreen, ThreadsShareKeptGradientImages) {
  const auto scenes = gradient_scenes();
  clear_gradient_cache();
  std::vector<std::vector<std::uint8_t>> expected;
  // The expected pixels come from a single thread first.
  for (const auto& g : scenes) expected.push_back(OffscreenRenderer(200, 120).render_resilient(g.scene).pixels);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const OffscreenRenderer renderer(200, 120);
      for (int round = 0; round < 20; ++round) {
        // Each thread starts at a different scene and walks through all of them.
        const std::size_t i = static_cast<std::size_t>(t + round) % scenes.size();
        if (renderer.render_resilient(scenes[i].scene).pixels != expected[i]) ++wrong;
        // Thread 0 clears the shared cache on rounds 3, 10 and 17, while the other threads are
        // still rendering.
        if (round % 7 == 3 && t == 0) clear_gradient_cache();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Offscreen, ImagesAreScaledThroughTheirTransform) {
  std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 255};  // red | blue, 2 × 1
  auto image = vesk::Image::from_rgba(2, 1, rgba);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba_at(1, 0), (Px{0, 0, 255, 255}));
  Scene s;
  // Scaled by 10 and moved right by 10, the 2 × 1 image covers x 10 to 30: red from 10 to 20 and
  // blue from 20 to 30.
  s.draw_image(*image, Affine::translate(10, 0) * Affine::scale(10));
  const RgbaImage img = OffscreenRenderer(40, 12).render_resilient(s);
  // The wide tolerance allows for filtering where the image is scaled.
  EXPECT_TRUE(near(img.at(12, 5), {255, 0, 0, 255}, 40));
  EXPECT_TRUE(near(img.at(28, 5), {0, 0, 255, 255}, 40));
  EXPECT_TRUE(near(img.at(5, 5), {0, 0, 0, 0}));
  EXPECT_TRUE(near(img.at(35, 5), {0, 0, 0, 0}));
  // Three pixels need 12 bytes, but only 8 are given.
  EXPECT_FALSE(vesk::Image::from_rgba(3, 1, rgba)) << "size mismatch is refused";
  EXPECT_FALSE(vesk::Image::from_rgba(vesk::Image::kMaxSide + 1, 1, rgba));
}

TEST(Offscreen, EveryPremultipliedPixelComesOutStraight) {
  // Rows 0..255: every pixel at alpha = row, channels up to it; row 256 opaque; row 257 opaque
  // but for one pixel in each block of 16 and in the ragged end (261 = 16 · 16 + 5).
  constexpr std::uint32_t w = 261, h = 258;
  std::vector<std::uint32_t> premultiplied(w * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Rows below 256 have alpha equal to the row. Rows 256 and 257 are opaque, except every 16th
      // pixel of row 257, which has alpha 128.
      std::uint32_t a = y < 256 ? y : 255;
      if (y == 257 && x % 16 == 7) a = 128;
      // Each channel is capped at alpha, so the words are valid premultiplied colour.
      const std::uint32_t r = std::min(a, x % 256), g = std::min(a, (x * 7) % 256), b = std::min(a, 255 - x % 256);
      // Alpha goes in the top byte, then red, green and blue.
      premultiplied[y * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  auto image = vesk::Image::from_premultiplied(w, h, premultiplied);
  ASSERT_TRUE(image);
  Scene s;
  s.draw_image(*image, Affine::identity());
  const RgbaImage img = OffscreenRenderer(w, h).render_resilient(s);
  auto straight = [](std::uint32_t c, std::uint32_t a) {
    // A rounded straight value is (c · 255 + a/2) / a, capped at 255, with 0 when alpha is 0. For
    // example, c 64 at a 128 gives (16320 + 64) / 128 = 128.
    return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
  };
  int wrong = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t p = premultiplied[y * w + x], a = p >> 24;
      const Px want{straight((p >> 16) & 0xff, a), straight((p >> 8) & 0xff, a), straight(p & 0xff, a),
                    static_cast<std::uint8_t>(a)};
      // Only the first five wrong pixels are reported one by one; the total is checked below.
      if (img.at(x, y) != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Offscreen, RenderingNeverFails) {
  Scene s;
  // A scale of 0 leaves nothing to draw, yet the replay goes on to the later commands.
  s.fill(FillRule::NonZero, Affine::scale(0), Color::rgba8(255, 0, 0), Rect{0, 0, 10, 10});  // singular
  s.push_layer(1.0f, Affine::identity(), Rect{0, 0, 5, 5});  // never popped
  // The unclosed layer still clips this fill to 0 to 5, so (2, 2) is green and (8, 8) stays clear.
  s.fill(Rect{0, 0, 10, 10}, Color::rgba8(0, 255, 0));
  const RgbaImage img = OffscreenRenderer(10, 10).render_resilient(s);
  EXPECT_TRUE(near(img.at(2, 2), {0, 255, 0, 255}));
  EXPECT_TRUE(near(img.at(8, 8), {0, 0, 0, 0}));
  // A zero-wide renderer produces no pixels.
  EXPECT_EQ(OffscreenRenderer(0, 5).render_resilient(s).pixels.size(), 0u);

  // 2 × 2 RGBA needs 16 bytes, so 15 is refused. An empty image cannot be encoded either.
  EXPECT_FALSE(encode_png(2, 2, std::vector<std::uint8_t>(15)));
  EXPECT_FALSE(encode_png(0, 0, {}));
}

TEST(WakeHandle, RefusesOnceClosed) {
  vesk::WakeHandle open;
  int woken = 0;
  open.set_waker([&woken] { ++woken; });
  EXPECT_TRUE(open.authorize_publication());
  EXPECT_EQ(woken, 0) << "asking wakes nobody: the value is not stored yet";
  open.wake();
  EXPECT_EQ(woken, 1);
  // Copies share one state, so closing the copy closes the original too.
  vesk::WakeHandle copy = open;
  copy.close();
  EXPECT_FALSE(open.authorize_publication()) << "copies share one state";
  open.wake();
  EXPECT_EQ(woken, 1) << "a closed handle wakes nobody";
  // wakes() counts only the wake that reached the waker.
  EXPECT_EQ(open.wakes(), 1u);
  // A handle from refusing() refuses from the start.
  EXPECT_FALSE(vesk::WakeHandle::refusing().authorize_publication());
}

}  // namespace
}  // namespace vesk_ui
