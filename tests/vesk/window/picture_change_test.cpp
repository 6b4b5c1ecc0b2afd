// What the window paints again between two frames: small scenes of a bar over a scroll view of
// cards, changed one way at a time, and the rectangles that cover what changed; and the pictures
// painted so, which must be what a whole paint gives.

#include "vesk/ui/native/picture_change.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vesk/ui/native/picture_painter.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"

namespace vesk_ui::native {
namespace {

constexpr int kWidth = 400, kHeight = 300;
constexpr double kBarHeight = 40;
constexpr vesk::Color kGround{0.1f, 0.1f, 0.12f, 1}, kBar{0.2f, 0.2f, 0.25f, 1}, kCard{0.3f, 0.5f, 0.4f, 1},
    kHovered{0.35f, 0.55f, 0.45f, 1}, kOver{0.9f, 0.9f, 0.9f, 0.8f};

// The card k's rectangle, the page scrolled to `offset`.
Rect card(int k, double offset) { return {20, 60 + 50.0 * k - offset, 380, 100 + 50.0 * k - offset}; }

struct Page {
  double offset = 0;
  std::optional<int> hovered;
  bool gradient_ground = false;
  bool bar_changed = false;
  std::optional<Rect> over;       // drawn over the view
  std::optional<Rect> tooltip;    // drawn last
  bool swapped = false;           // cards 1 and 2 drawn in the other order
  std::optional<Rect> big_gradient;  // a gradient over a large area, over the view

  Page at(double o) const { return with([o](Page& p) { p.offset = o; }); }
  Page hover(int k) const { return with([k](Page& p) { p.hovered = k; }); }
  Page on_gradient() const { return with([](Page& p) { p.gradient_ground = true; }); }
  Page bar_change() const { return with([](Page& p) { p.bar_changed = true; }); }
  Page with_over(Rect r) const { return with([r](Page& p) { p.over = r; }); }
  Page with_tooltip(Rect r) const { return with([r](Page& p) { p.tooltip = r; }); }
  Page swap() const { return with([](Page& p) { p.swapped = true; }); }
  Page with_big_gradient(Rect r) const { return with([r](Page& p) { p.big_gradient = r; }); }
  template <class F>
  Page with(F f) const {
    Page p = *this;
    f(p);
    return p;
  }

  Scene scene() const {
    Scene s;
    if (gradient_ground) {
      s.fill(FillRule::NonZero, Affine::identity(),
             LinearGradient{{0, 0}, {0, kHeight}, {{0, kGround}, {1, kBar}}}, Rect{0, 0, kWidth, kHeight});
    } else {
      s.fill(Rect{0, 0, kWidth, kHeight}, kGround);
    }
    s.fill(Rect{0, 0, kWidth, kBarHeight}, bar_changed ? kHovered : kBar);
    s.push_scroll_layer(Rect{0, kBarHeight, kWidth, kHeight}, {1, {0, offset}});
    for (int k = 0; k < 12; ++k) {
      const int drawn = swapped && (k == 1 || k == 2) ? 3 - k : k;
      s.fill(RoundedRect{card(drawn, offset), 6}, hovered == drawn ? kHovered : kCard);
    }
    s.pop_layer();
    if (over) s.fill(*over, kOver);
    if (big_gradient) {
      s.fill(FillRule::NonZero, Affine::identity(), LinearGradient{{0, 0}, {100, 0}, {{0, kGround}, {1, kOver}}},
             *big_gradient);
    }
    if (tooltip) s.fill(*tooltip, kOver);
    return s;
  }
};

// Whether some rectangle to paint again holds the pixel.
bool repainted(const PictureChange& c, int x, int y) {
  for (const PixelRect& r : c.repaint) {
    if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
  }
  return false;
}

std::int64_t repainted_area(const PictureChange& c) {
  std::int64_t a = 0;
  for (const PixelRect& r : c.repaint) a += r.area();
  return a;
}

struct ChangeCase {
  const char* name;
  Page before, after;
  double scale;
  std::function<void(const PictureChange&)> check;
};

TEST(PictureChange, EachKindOfChange) {
  const ChangeCase cases[] = {
      {"the same frame again", Page{}, Page{}, 1.0, [](const PictureChange& c) { EXPECT_TRUE(c.nothing()); }},
      {"a card hovered: its box alone",
       Page{},
       Page{}.hover(2),
       1.0,
       [](const PictureChange& c) {
         EXPECT_FALSE(c.move);
         ASSERT_EQ(c.repaint.size(), 1u);
         EXPECT_EQ(c.repaint[0], (PixelRect{20, 160, 380, 200}));
       }},
      {"a tooltip drawn last: its box alone",
       Page{},
       Page{}.with_tooltip(Rect{100.5, 120.5, 180.5, 140.5}),
       1.0,
       [](const PictureChange& c) {
         EXPECT_FALSE(c.move);
         ASSERT_EQ(c.repaint.size(), 1u);
         EXPECT_EQ(c.repaint[0], (PixelRect{100, 120, 181, 141}));
       }},
      {"two cards drawn in the other order",
       Page{},
       Page{}.swap(),
       1.0,
       [](const PictureChange& c) {
         EXPECT_TRUE(repainted(c, 200, 110) || repainted(c, 200, 160));
         EXPECT_FALSE(repainted(c, 200, 260));  // the cards after them are where they were
       }},
      {"scrolled by 30: the content moved, the band it uncovers painted",
       Page{},
       Page{}.at(30),
       1.0,
       [](const PictureChange& c) {
         ASSERT_TRUE(c.move);
         EXPECT_EQ(c.move->dx, 0);
         EXPECT_EQ(c.move->dy, -30);
         // Away from the edges the cards reach past by the clip's reach (the sides they do not
         // reach are moved up to the edge), and out of the uncovered band.
         EXPECT_EQ(c.move->to, (PixelRect{0, 40 + kClipEdgeReach, kWidth, kHeight - kClipEdgeReach - 30}));
         EXPECT_TRUE(repainted(c, 200, 290));  // uncovered
         EXPECT_FALSE(repainted(c, 200, 20));  // the bar
         // Of the card the view's edge cuts, the corners are painted again; the cards inside the
         // view are moved whole.
         EXPECT_TRUE(repainted(c, 22, 68));
         EXPECT_TRUE(repainted(c, 377, 68));
         EXPECT_FALSE(repainted(c, 200, 180));
         EXPECT_FALSE(repainted(c, 22, 118));
         EXPECT_LT(repainted_area(c), kWidth * 120);
       }},
      {"scrolled back up", Page{}.at(60), Page{}.at(20), 1.0,
       [](const PictureChange& c) {
         ASSERT_TRUE(c.move);
         EXPECT_EQ(c.move->dy, 40);
         EXPECT_TRUE(repainted(c, 200, 50));  // uncovered at the top
       }},
      {"scrolled at scale 2: by 60 pixels", Page{}, Page{}.at(30), 2.0,
       [](const PictureChange& c) {
         ASSERT_TRUE(c.move);
         EXPECT_EQ(c.move->dy, -60);
       }},
      {"scrolled at scale 1.25: painted again, not moved", Page{}, Page{}.at(32), 1.25,
       [](const PictureChange& c) {
         EXPECT_FALSE(c.move);
         EXPECT_TRUE(repainted(c, 200, 200));
       }},
      {"scrolled by half a pixel: painted again, not moved", Page{}, Page{}.at(30.5), 1.0,
       [](const PictureChange& c) {
         EXPECT_FALSE(c.move);
         EXPECT_TRUE(repainted(c, 200, 200));
       }},
      {"scrolled further than the view is tall: painted again", Page{}, Page{}.at(400), 1.0,
       [](const PictureChange& c) { EXPECT_FALSE(c.move); }},
      {"scrolled over a gradient: painted again, not moved",
       Page{}.on_gradient(),
       Page{}.at(30).on_gradient(),
       1.0,
       [](const PictureChange& c) {
         EXPECT_FALSE(c.move);
         EXPECT_TRUE(repainted(c, 200, 200));
       }},
      {"scrolled under a box: the box painted where it is and where its old pixels went",
       Page{}.with_over(Rect{150, 150, 250, 180}),
       Page{}.at(30).with_over(Rect{150, 150, 250, 180}),
       1.0,
       [](const PictureChange& c) {
         ASSERT_TRUE(c.move);
         EXPECT_TRUE(repainted(c, 200, 165));
         EXPECT_TRUE(repainted(c, 200, 135));  // 30 pixels up: the old box, moved with the content
         EXPECT_FALSE(repainted(c, 200, 240));
       }},
      {"the bar changed and the page scrolled",
       Page{},
       Page{}.at(30).bar_change(),
       1.0,
       [](const PictureChange& c) {
         ASSERT_TRUE(c.move);
         EXPECT_TRUE(repainted(c, 200, 20));
       }},
      {"a large gradient over what is painted again: everything painted",
       Page{}.with_big_gradient(Rect{0, 0, 1100, 1000}),
       Page{}.hover(2).with_big_gradient(Rect{0, 0, 1100, 1000}),
       1.0,
       [](const PictureChange& c) { EXPECT_TRUE(c.whole); }},
  };
  for (const ChangeCase& k : cases) {
    SCOPED_TRACE(k.name);
    const Scene before = k.before.scene(), after = k.after.scene();
    const PictureChange c = picture_change(before, after, k.scale, static_cast<int>(kWidth * k.scale),
                                           static_cast<int>(kHeight * k.scale));
    k.check(c);
    if (!c.whole) {
      EXPECT_EQ(c.reach.size(), after.commands().size());
      EXPECT_EQ(c.layer_end.size(), after.commands().size());
    }
    for (const PixelRect& r : c.repaint) {
      EXPECT_FALSE(r.empty());
      EXPECT_TRUE((PixelRect{0, 0, static_cast<int>(kWidth * k.scale), static_cast<int>(kHeight * k.scale)}.contains(r)));
    }
  }
}

TEST(PictureChange, CoalescedRectanglesCoverTheirInputs) {
  const struct {
    const char* name;
    std::vector<PixelRect> in;
    std::size_t max;
    std::size_t count;  // expected
  } cases[] = {
      {"nothing", {}, 8, 0},
      {"empty ones dropped", {{5, 5, 5, 9}, {1, 1, 2, 2}}, 8, 1},
      {"overlapping: one", {{0, 0, 10, 10}, {5, 5, 15, 15}}, 8, 1},
      {"a ring round a view stays four strips", {{0, 0, 400, 4}, {0, 296, 400, 300}, {0, 4, 4, 296}, {396, 4, 400, 296}},
       8, 4},
      {"far apart, fewer allowed", {{0, 0, 10, 10}, {100, 100, 110, 110}, {300, 0, 310, 10}}, 2, 2},
      {"many small ones nearby: joined", {{0, 0, 4, 4}, {6, 0, 10, 4}, {12, 0, 16, 4}, {18, 0, 22, 4}}, 8, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto out = coalesce(k.in, k.max);
    EXPECT_EQ(out.size(), k.count);
    EXPECT_LE(out.size(), k.max);
    for (const PixelRect& r : k.in) {
      if (r.empty()) continue;
      bool covered = false;
      for (const PixelRect& o : out) covered = covered || o.contains(r);
      EXPECT_TRUE(covered) << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
    }
  }
}

// A Like button (a filled box, an outlined icon, a label) and a gradient strip beside it, drawn
// again with one thing's colour changed and nothing moved: painted over the last frame's picture,
// the frame has the pixels a whole paint of it gives, and was painted in part only.
TEST(PicturePainter, AColourChangedAloneIsPaintedAgain) {
  struct Colours {
    vesk::Color fill{0.2f, 0.2f, 0.25f, 1};
    vesk::Color icon{0.9f, 0.9f, 0.9f, 1};
    vesk::Color label{0.9f, 0.9f, 0.9f, 1};
    vesk::Color ramp{0.1f, 0.6f, 0.3f, 1};
  };
  TextRenderer text;
  const auto scene = [&text](const Colours& c) {
    Scene s;
    s.fill(Rect{0, 0, kWidth, kHeight}, kGround);
    s.fill(RoundedRect{Rect{40, 40, 200, 80}, 20}, c.fill);
    Path thumb;
    thumb.move_to(56, 70).line_to(56, 54).line_to(64, 46).line_to(68, 50).line_to(66, 56).line_to(76, 56);
    thumb.line_to(74, 70).close();
    s.stroke(Stroke::round(2), Affine::identity(), c.icon, thumb);
    s.draw_text(text.layout("1.2K", 14, 0, std::nullopt), c.label, Point{88, 50});
    s.fill(FillRule::NonZero, Affine::identity(), LinearGradient{{240, 0}, {360, 0}, {{0, kGround}, {1, c.ramp}}},
           Rect{240, 40, 360, 80});
    return s;
  };
  const vesk::Color white{1, 1, 1, 1}, dark{0.06f, 0.06f, 0.07f, 1};
  const struct {
    const char* name;
    Colours after;
  } cases[] = {
      {"the box's fill", Colours{.fill = {0.35f, 0.2f, 0.3f, 1}}},
      {"the icon's outline", Colours{.icon = {1, 0.3f, 0.4f, 1}}},
      {"the label", Colours{.label = {1, 0.3f, 0.4f, 1}}},
      {"a colour of the gradient", Colours{.ramp = {0.8f, 0.2f, 0.1f, 1}}},
      {"the Like button turning white", Colours{.fill = white, .icon = dark, .label = dark}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPicture kept(kWidth, kHeight);
    kept.paint(scene(Colours{}), kGround, 1.0);
    const PresentReport report = kept.paint(scene(c.after), kGround, 1.0);
    MemoryPicture whole(kWidth, kHeight);
    whole.paint(scene(c.after), kGround, 1.0);
    EXPECT_FALSE(report.whole);
    EXPECT_GT(report.painted_pixels, 0);
    EXPECT_TRUE(kept.pixels().pixels == whole.pixels().pixels) << "the frame differs from a whole paint of it";
  }
}

}  // namespace
}  // namespace vesk_ui::native
