/*
 * Checks the painters for icons, avatars, switches, cover images and themes. Each test records
 * drawing into a Scene and then either inspects the recorded commands or renders them offscreen
 * and samples pixels. Accessibility nodes for switches and theme lookup by name are checked
 * alongside.
 */
#include <gtest/gtest.h>

#include "vesk/ui/avatar.h"
#include "vesk/ui/icons.h"
#include "vesk/ui/image_paint.h"
#include "vesk/ui/toggle.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace vesk_ui {
namespace {

using vesk::Color;

TEST(Icons, EveryNumberTheScreensUseIsDrawnAsRoundOutlines) {
  const std::vector<std::uint32_t> used = {7,  9,  11, 19, 26, 27, 38, 42, 57, 58, 59,
                                           60, 62, 63, 64, 67, 69, 73, 74, 78, 95};
  // The icon list must match exactly, in the same order, so adding or dropping an icon fails here
  // until the list is updated.
  EXPECT_EQ(std::vector<std::uint32_t>(icon_numbers().begin(), icon_numbers().end()), used);
  for (std::uint32_t n : used) {
    Scene s;
    // The glyph is 24 pixels at (10, 10), so its box runs from 10 to 34 on each axis.
    ASSERT_TRUE(draw_icon(s, n, Affine::identity(), {10, 10}, 24, kIconStrokeWidth, Color::rgba8(255, 255, 255)))
        << n;
    ASSERT_FALSE(s.commands().empty()) << n;
    for (const Command& c : s.commands()) {
      const auto* stroke = std::get_if<cmd::StrokeShape>(&c);
      ASSERT_NE(stroke, nullptr) << n;
      EXPECT_EQ(stroke->style.join, Join::Round);
      EXPECT_EQ(stroke->style.cap, Cap::Round);
      // Width times the x scale is the stroke's width on screen, which must come to 1.5 pixels for
      // a 24-pixel icon.
      EXPECT_DOUBLE_EQ(stroke->style.width * stroke->transform.a, 1.5) << "1.5 pixels at size 24";
    }
    // The glyph stays inside its box.
    const RgbaImage img = OffscreenRenderer(44, 44).render_resilient(s);
    int inside = 0, outside = 0;
    for (std::uint32_t y = 0; y < 44; ++y) {
      for (std::uint32_t x = 0; x < 44; ++x) {
        // The allowed region is the glyph box widened by 2 pixels on every side, 8 to 36.
        const bool in = x >= 8 && x < 36 && y >= 8 && y < 36;
        (in ? inside : outside) += img.at(x, y)[3] > 0;
      }
    }
    // At least 21 drawn pixels inside the region and none outside it.
    EXPECT_GT(inside, 20) << n;
    EXPECT_EQ(outside, 0) << n;
  }
  Scene s;
  // An unknown number reports false but still records one command, so something is still drawn.
  EXPECT_FALSE(draw_icon(s, 1000, Affine::identity(), {}, 24, 1.5, Color{}));
  EXPECT_EQ(s.commands().size(), 1u) << "an unknown glyph still shows a box";
}

TEST(Avatar, ColourIsStablePerInitialsAndTheme) {
  const Theme dark = Theme::dark(), light = Theme::light();
  // The same initials and theme must give the same colour. Different initials, or a different
  // theme, must give a different one.
  EXPECT_EQ(Avatar::color_for_initials("AB", dark), Avatar::color_for_initials("AB", dark));
  EXPECT_NE(Avatar::color_for_initials("AB", dark), Avatar::color_for_initials("XY", dark));
  EXPECT_NE(Avatar::color_for_initials("AB", dark), Avatar::color_for_initials("AB", light));
  // The colour is always fully opaque.
  EXPECT_EQ(Avatar::color_for_initials("AB", dark).a, 1.0f);

  Scene s;
  // A 40 × 30 rect gets a disc centred at (20, 15), with radius 15, half the shorter side. The
  // disc is filled first and the initials are drawn over it.
  Avatar::draw_at(s, Affine::identity(), {0, 0, 40, 30}, "AB", Color::rgba8(20, 40, 160));
  ASSERT_EQ(s.commands().size(), 2u);
  EXPECT_EQ(std::get<Circle>(std::get<cmd::Fill>(s.commands()[0]).shape), (Circle{{20, 15}, 15}));
  const auto& label = std::get<cmd::Text>(s.commands()[1]);
  EXPECT_EQ(label.layout->text(), "AB");
  // The text colour is picked against the disc: white on the dark blue, black on the pale yellow
  // below.
  EXPECT_EQ(label.color, Color::rgba(1, 1, 1)) << "white on a dark disc";
  Scene pale;
  Avatar::draw_at(pale, Affine::identity(), {0, 0, 40, 40}, "AB", Color::rgba8(250, 250, 200));
  EXPECT_EQ(std::get<cmd::Text>(pale.commands()[1]).color, Color::rgba(0, 0, 0));
}

// The initials come out the same whichever renderer shapes them; one of another scale is not used
// (its sizes would be scaled twice).
TEST(Avatar, InitialsShapedByTheGivenRendererDrawTheSame) {
  const Rect rect{2, 3, 42, 43};
  Scene own;
  Avatar::draw_at(own, Affine::identity(), rect, "K&", Color::rgba8(20, 40, 160));
  const RgbaImage expected = OffscreenRenderer(46, 46).render_resilient(own);
  // A renderer at scale 1 is used, so its cache gets the one shaped layout. One at scale 2 is
  // passed over, so its cache stays empty. Both give the same pixels as the default.
  for (const float scale : {1.0f, 2.0f}) {
    TextRenderer given(scale);
    Scene s;
    Avatar::draw_at(s, Affine::identity(), rect, "K&", Color::rgba8(20, 40, 160), &given);
    EXPECT_EQ(OffscreenRenderer(46, 46).render_resilient(s).pixels, expected.pixels) << "scale " << scale;
    EXPECT_EQ(given.cache_size(), scale == 1.0f ? 1u : 0u) << "scale " << scale;
  }
}

TEST(Toggle, KnobSideFollowsTheState) {
  const Theme theme = Theme::dark();
  const Rect bounds{0, 0, 46, 26};
  for (bool checked : {false, true}) {
    Scene s;
    // checked is the first of the four flags. The rest stay false here.
    Toggle::paint(s, theme, bounds, checked, false, false, false);
    const RgbaImage img = OffscreenRenderer(46, 26).render_resilient(s);
    // Row 13 is the vertical middle. The knob is sampled on the right (x 33) when checked and on
    // the left (x 13) when not; the track is sampled on the opposite side.
    const auto knob = img.at(checked ? 33 : 13, 13);
    const auto track = img.at(checked ? 10 : 36, 13);
    const Color knob_color = checked ? Color::rgba(1, 1, 1) : theme.muted_text_color;
    const Color track_color = checked ? theme.accent_color : theme.control_fill;
    EXPECT_NEAR(knob[0], knob_color.r8(), 2) << checked;
    EXPECT_NEAR(track[0], track_color.r8(), 2) << checked;
    EXPECT_NEAR(track[1], track_color.g8(), 2) << checked;
  }
  Scene none;
  // Bounds 5 to 5 are zero wide, so nothing is recorded even with every flag on.
  Toggle::paint(none, theme, {5, 5, 5, 30}, true, true, true, false);
  EXPECT_TRUE(none.commands().empty());

  const AccessNode node = toggle_accessibility(true, false, "Autoplay", true);
  EXPECT_EQ(node.role, Role::Switch);
  EXPECT_EQ(node.name, "Autoplay");
  EXPECT_EQ(node.toggled, true);
  EXPECT_TRUE(node.focusable);
  // Click comes first among the node's actions.
  EXPECT_EQ(node.actions.front(), AccessAction::Click);
}

TEST(ImageCover, FillsTheRectangleCentredAndClipped) {
  // 4 × 2: left half red, right half blue; into a 20 × 20 square the picture is scaled by 10
  // and centred, so only its middle (red | blue) shows.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool red = x < 2;
      // Pixels are stored as RGBA bytes, row by row.
      rgba.insert(rgba.end(), {std::uint8_t(red ? 255 : 0), 0, std::uint8_t(red ? 0 : 255), 255});
    }
  }
  const auto image = vesk::Image::from_rgba(4, 2, rgba);
  ASSERT_TRUE(image);
  Scene s;
  paint_image_cover(s, *image, {10, 10, 30, 30}, 6);
  const RgbaImage img = OffscreenRenderer(40, 40).render_resilient(s);
  // Cover scale is max(20/4, 20/2) = 10, so the picture is 40 × 20, centred at x offset -10. Pixel
  // 14 maps to picture x 1.4, which is red. Pixel 26 maps to 2.6, which is blue.
  EXPECT_GT(img.at(14, 20)[0], 200);
  EXPECT_GT(img.at(26, 20)[2], 200);
  EXPECT_EQ(img.at(5, 20)[3], 0) << "nothing outside the rectangle";
  // With the last argument 6, the corner pixel at (10, 10) is left clear.
  EXPECT_EQ(img.at(10, 10)[3], 0) << "rounded corner";
  Scene nothing;
  // A zero-wide rectangle records nothing, and neither does an image with no pixels.
  paint_image_cover(nothing, *image, {0, 0, 0, 10}, 0);
  paint_image_cover(nothing, vesk::Image{}, {0, 0, 10, 10}, 0);
  EXPECT_TRUE(nothing.commands().empty());
}

TEST(Theme, NamesAndRoles) {
  EXPECT_EQ(Theme::by_name("light").kind, Theme::Kind::Light);
  EXPECT_EQ(Theme::by_name("high-contrast").kind, Theme::Kind::HighContrast);
  // Names match only in lower case. An unknown name such as "LIGHT" gives the dark theme, which is
  // also the default.
  EXPECT_EQ(Theme::by_name("LIGHT").kind, Theme::Kind::Dark);
  EXPECT_EQ(Theme().kind, Theme::Kind::Dark);
  for (const Theme& t : {Theme::dark(), Theme::light(), Theme::high_contrast()}) {
    EXPECT_NE(t.background, t.text_color);
    EXPECT_NE(t.text_color, t.muted_text_color);
    EXPECT_EQ(t.ui_scale, 1.0f);
  }
  EXPECT_EQ(Theme::dark().with_scale(1.5f).ui_scale, 1.5f);
}

}  // namespace
}  // namespace vesk_ui
