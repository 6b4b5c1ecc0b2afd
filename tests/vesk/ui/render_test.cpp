// Scenes recorded by widgets, replayed onto cairo and read back as pixels and PNG.

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "vesk/image.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/wake.h"

namespace vesk_ui {
namespace {

using vesk::Color;
using Px = std::array<std::uint8_t, 4>;

// Channels within `tol` of the expected ones (anti-aliasing and rounding).
::testing::AssertionResult near(const Px& got, const Px& want, int tol = 2) {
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
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

Decoded decode_png(const std::vector<std::uint8_t>& bytes) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) << img.message;
  img.format = PNG_FORMAT_RGBA;
  Decoded d{img.width, img.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(img))};
  EXPECT_TRUE(png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr)) << img.message;
  return d;
}

TEST(Scene, RecordsCommandsInOrder) {
  Scene s;
  s.fill(FillRule::EvenOdd, Affine::translate(1, 2), Color::rgba8(1, 2, 3), RoundedRect{{0, 0, 4, 4}, 2});
  s.stroke(Stroke::round(1.5), Affine::identity(), Color::rgba8(9, 9, 9), Circle{{5, 5}, 3});
  s.pop_layer();  // unbalanced: ignored
  s.push_layer(0.5f, Affine::identity(), Circle{{1, 1}, 1});
  s.draw_image(vesk::Image::solid(2, 2, 255, 0, 0), Affine::scale(3));
  s.draw_image(vesk::Image{}, Affine::identity());  // no pixels: nothing recorded
  EXPECT_EQ(s.open_layers(), 1u);
  s.pop_layer();

  ASSERT_EQ(s.commands().size(), 5u);
  const auto& fill = std::get<cmd::Fill>(s.commands()[0]);
  EXPECT_EQ(fill.rule, FillRule::EvenOdd);
  EXPECT_EQ(fill.transform, Affine::translate(1, 2));
  EXPECT_EQ(std::get<Color>(fill.brush), Color::rgba8(1, 2, 3));
  EXPECT_EQ(std::get<RoundedRect>(fill.shape).radius, 2);
  const auto& stroke = std::get<cmd::StrokeShape>(s.commands()[1]);
  EXPECT_EQ(stroke.style, (Stroke{1.5, Join::Round, Cap::Round, 4.0}));
  EXPECT_EQ(std::get<cmd::PushLayer>(s.commands()[2]).alpha, 0.5f);
  EXPECT_EQ(std::get<cmd::DrawImage>(s.commands()[3]).image.width(), 2u);
  EXPECT_TRUE(std::holds_alternative<cmd::PopLayer>(s.commands()[4]));

  // Appending moves the other scene's commands through the transform.
  Scene outer;
  outer.append(s, Affine::translate(10, 0));
  EXPECT_EQ(std::get<cmd::Fill>(outer.commands()[0]).transform, Affine::translate(11, 2));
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
  EXPECT_EQ(std::memcmp(png->data(), "\x89PNG\r\n\x1a\n", 8), 0);

  const Decoded d = decode_png(*png);
  ASSERT_EQ(d.width, 64u);
  ASSERT_EQ(d.height, 32u);
  EXPECT_TRUE(near(d.at(10, 10), {255, 0, 0, 255}));
  EXPECT_TRUE(near(d.at(48, 16), {0, 0, 255, 255}));
  EXPECT_TRUE(near(d.at(63, 0), {0, 0, 0, 0})) << "outside every shape stays transparent";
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
  EXPECT_TRUE(near(img.at(5, 5), {200, 100, 50, 128})) << "colour channels are not premultiplied";
  EXPECT_TRUE(near(img.at(30, 10), {0, 0, 255, 128}));
  EXPECT_TRUE(near(img.at(21, 1), {0, 0, 0, 0})) << "clipped away";
  EXPECT_LT(img.at(2, 35)[0], 10);
  EXPECT_GT(img.at(97, 35)[0], 245);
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
      EXPECT_EQ(px[3], 255) << c.what;
    }
    if (c.in_layer) {
      EXPECT_EQ(img.at(11, 11)[3], 0) << "the layer's rounded corner clips the gradient";
    }
  }
  // The middle stop of the vertical gradient is pure red: green stays 0 there.
  Scene s;
  s.fill(FillRule::NonZero, Affine::identity(), down, Rect{0, 0, 100, 100});
  EXPECT_NEAR(OffscreenRenderer(100, 100).render_resilient(s).at(50, 50)[1], 0, 6);
}

TEST(Offscreen, ImagesAreScaledThroughTheirTransform) {
  std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 255};  // red | blue, 2 × 1
  auto image = vesk::Image::from_rgba(2, 1, rgba);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->rgba_at(1, 0), (Px{0, 0, 255, 255}));
  Scene s;
  s.draw_image(*image, Affine::translate(10, 0) * Affine::scale(10));
  const RgbaImage img = OffscreenRenderer(40, 12).render_resilient(s);
  EXPECT_TRUE(near(img.at(12, 5), {255, 0, 0, 255}, 40));
  EXPECT_TRUE(near(img.at(28, 5), {0, 0, 255, 255}, 40));
  EXPECT_TRUE(near(img.at(5, 5), {0, 0, 0, 0}));
  EXPECT_TRUE(near(img.at(35, 5), {0, 0, 0, 0}));
  EXPECT_FALSE(vesk::Image::from_rgba(3, 1, rgba)) << "size mismatch is refused";
  EXPECT_FALSE(vesk::Image::from_rgba(vesk::Image::kMaxSide + 1, 1, rgba));
}

TEST(Offscreen, RenderingNeverFails) {
  Scene s;
  s.fill(FillRule::NonZero, Affine::scale(0), Color::rgba8(255, 0, 0), Rect{0, 0, 10, 10});  // singular
  s.push_layer(1.0f, Affine::identity(), Rect{0, 0, 5, 5});  // never popped
  s.fill(Rect{0, 0, 10, 10}, Color::rgba8(0, 255, 0));
  const RgbaImage img = OffscreenRenderer(10, 10).render_resilient(s);
  EXPECT_TRUE(near(img.at(2, 2), {0, 255, 0, 255}));
  EXPECT_TRUE(near(img.at(8, 8), {0, 0, 0, 0}));
  EXPECT_EQ(OffscreenRenderer(0, 5).render_resilient(s).pixels.size(), 0u);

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
  vesk::WakeHandle copy = open;
  copy.close();
  EXPECT_FALSE(open.authorize_publication()) << "copies share one state";
  open.wake();
  EXPECT_EQ(woken, 1) << "a closed handle wakes nobody";
  EXPECT_EQ(open.wakes(), 1u);
  EXPECT_FALSE(vesk::WakeHandle::refusing().authorize_publication());
}

}  // namespace
}  // namespace vesk_ui
