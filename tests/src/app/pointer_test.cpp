// The pointer on the real root in a frame loop: after the page scrolls under a pointer that
// stays put (the wheel, the keys, the scroll bar), the lit card and its tooltip are the card
// under the pointer, and a click there opens that card.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "src/widgets/mod.h"
#include "tests/src/app/root_fixture.h"
#include "vesk/ui/widgets/scrollable.h"

namespace orba_test {
namespace {

using orba::Flex;
using orba::Route;
using vesk_ui::NamedKey;

constexpr std::string_view kCardPrefix = "video_card_";

// The card whose bounds hold the point, and every card that is lit.
struct Seen {
  std::string under;
  std::vector<std::string> lit;
};

Seen seen_at(vesk_ui::Widget& root, vesk_ui::Point p) {
  Seen s;
  for (Flex* card : video_cards(root)) {
    const std::string id(*card->widget_id());
    if (card->bounds().contains(p)) s.under = id;
    if (card->hovered()) s.lit.push_back(id);
  }
  return s;
}

vesk_ui::Scrollable& page_view(vesk_ui::Widget& root) {
  vesk_ui::Scrollable* view = nullptr;
  vesk_ui::visit_tree_mut(root, [&](vesk_ui::Widget& w) {
    if (auto* s = w.any_view().get<vesk_ui::Scrollable>(); s && !view) view = s;
  });
  return *view;
}

vesk_ui::Event wheel_at(vesk_ui::Point p, double lines) { return {vesk_ui::ev::Wheel{0, lines, p.x, p.y}, {}}; }

TEST(RootPointer, AfterAScrollTheLitCardIsTheOneUnderThePointerAndTheOneAClickOpens) {
  const struct {
    std::string name;
    std::function<void(Rooted&, vesk_ui::Point)> scroll;
  } ways[] = {
      {"five wheel steps",
       [](Rooted& r, vesk_ui::Point p) {
         for (int i = 0; i < 5; ++i) r.send(wheel_at(p, 1));
       }},
      {"Page Down", [](Rooted& r, vesk_ui::Point) { r.send(key(NamedKey::PageDown)); }},
      {"arrow keys",
       [](Rooted& r, vesk_ui::Point) {
         for (int i = 0; i < 6; ++i) r.send(key(NamedKey::ArrowDown));
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    World world;
    Rooted r(world, world.offline());
    // The pointer rests on the lower part of the first card's picture.
    const std::vector<Flex*> before = video_cards(*r.app);
    ASSERT_GT(before.size(), 6u);
    const vesk_ui::Rect first = before.front()->bounds();
    const vesk_ui::Point p{(first.x0 + first.x1) / 2, first.y0 + 150};
    r.send(move_to(p.x, p.y));
    const Seen start = seen_at(*r.app, p);
    ASSERT_EQ(start.lit, std::vector<std::string>{start.under});

    way.scroll(r, p);
    ASSERT_GT(page_view(*r.app).offset().y, 100.0f) << "the page scrolled";
    const Seen now = seen_at(*r.app, p);
    ASSERT_FALSE(now.under.empty());
    EXPECT_NE(now.under, start.under) << "another card came under the pointer";
    EXPECT_EQ(now.lit, std::vector<std::string>{now.under});

    // Its tooltip, once the pointer has rested there long enough.
    world.clock.advance(vesk_ui::FrameLoop::kTooltipDelay + std::chrono::milliseconds(10));
    r.loop.step();
    ASSERT_TRUE(r.loop.shown_tooltip().has_value());
    EXPECT_EQ(r.loop.shown_tooltip()->rect, vesk_ui::find_by_id(*r.app, now.under)->bounds());

    // A click where the pointer is, without moving it, opens the lit card.
    r.send(press_at(p.x, p.y));
    r.send(release_at(p.x, p.y));
    EXPECT_EQ(r.app->model().route, Route{Route::Watch{now.under.substr(kCardPrefix.size())}});
  }
}

TEST(RootPointer, TheScrollBarDragsThePageAndTakesThePressFromWhatIsBeneath) {
  World world;
  Rooted r(world, world.offline());
  vesk_ui::Scrollable& view = page_view(*r.app);
  const vesk_ui::Rect b = view.bounds();
  ASSERT_GT(view.max_offset().y, 200.0f);
  const double x = b.x1 - 6;  // on the 14-pixel bar, inside the view's right edge

  // A press on the thumb takes it where it was pressed; a drag moves the page with it.
  r.send(move_to(x, b.y0 + 10));
  r.send(press_at(x, b.y0 + 10));
  r.send(move_to(x, b.y0 + 110));
  const float dragged = view.offset().y;
  EXPECT_GT(dragged, 100.0f) << "the page moves faster than the thumb";
  r.send(move_to(b.x0 + 200, b.y0 + 110));  // off the bar: the drag goes on
  EXPECT_FLOAT_EQ(view.offset().y, dragged);
  const vesk_ui::Point rest{b.x0 + 200, b.y0 + 60};
  r.send(move_to(rest.x, rest.y));
  EXPECT_LT(view.offset().y, dragged);
  r.send(release_at(rest.x, rest.y));
  EXPECT_EQ(r.app->model().route, Route{Route::Home{}}) << "the release over a card opened nothing";
  // The page moved under the pointer while the bar held it: once released, the card now under
  // the pointer is the one lit.
  const Seen after = seen_at(*r.app, rest);
  ASSERT_FALSE(after.under.empty());
  EXPECT_EQ(after.lit, std::vector<std::string>{after.under});
  const float left = view.offset().y;
  r.send(move_to(b.x0 + 200, b.y0 + 300));
  EXPECT_FLOAT_EQ(view.offset().y, left) << "released";

  // A press on the bar below the thumb brings the thumb there; the page goes to its end.
  r.send(move_to(x, b.y1 - 2));
  r.send(press_at(x, b.y1 - 2));
  r.send(release_at(x, b.y1 - 2));
  EXPECT_FLOAT_EQ(view.offset().y, view.max_offset().y);
  EXPECT_EQ(r.app->model().route, Route{Route::Home{}});
}

}  // namespace
}  // namespace orba_test
