// Scroll views and navigation splits in a running frame loop (no window): the offset survives
// rebuilds, a wheel turn repositions without a layout pass, clamps wait for a measured content,
// and the split turns into a drawer below its breakpoint.

#include <gtest/gtest.h>

#include "tests/support/window_tree.h"
#include "vesk/ui/widgets/nav_split.h"
#include "vesk/ui/widgets/scrollable.h"

namespace vesk_ui {
namespace {

using orba_test::TestBox;
using orba_test::TestRoot;

constexpr int kRows = 50;
constexpr float kRowHeight = 40;
constexpr float kViewW = 400, kViewH = 300;
constexpr float kMaxScroll = kRows * kRowHeight - kViewH;  // 1700

struct ScrollPage {
  std::shared_ptr<ScrollOffset> cell = std::make_shared<ScrollOffset>();
  int rows = kRows;
  bool focusable_rows = false;  // Tab stops without ids, as cards and rows are
  Scrollable* view = nullptr;
  TestBox* first_row = nullptr;

  std::unique_ptr<Widget> build() {
    auto page = TestBox::page();
    auto list = TestBox::column();
    for (int i = 0; i < rows; ++i) {
      auto row = TestBox::row();
      row->style.size.height = layout::Dimension::points(kRowHeight);
      row->style.flex_shrink = 0;
      row->focusable = focusable_rows;
      if (i == 0) first_row = row.get();
      list->add(std::move(row));
    }
    view = &page->add(Scrollable::with_child(std::move(list)).with_persisted_offset(cell));
    return page;
  }
};

// Its default viewport is kViewW × kViewH.
using Harness = orba_test::LoopHarness;

TEST(Scrollable, WheelRepositionsWithoutALayoutPass) {
  ScrollPage page;
  Harness h([&] { return page.build(); });
  const auto layouts = h.loop->stats().layouts;
  EXPECT_FALSE(h.root->layout_needs_measure());

  h.loop->dispatch(orba_test::wheel(3, 100, 100));
  EXPECT_FALSE(h.root->layout_needs_measure());
  h.loop->run_frame();
  EXPECT_EQ(h.loop->stats().layouts, layouts);
  EXPECT_FLOAT_EQ(page.cell->y, 3 * Scrollable::kDefaultWheelStep);
  EXPECT_DOUBLE_EQ(page.first_row->bounds().y0, -3 * Scrollable::kDefaultWheelStep);

  // Past the end it stops at the end; a wheel outside the view does nothing.
  h.loop->dispatch(orba_test::wheel(1000, 100, 100));
  h.loop->dispatch(orba_test::wheel(-3, 100, kViewH + 50));
  h.loop->run_frame();
  EXPECT_FLOAT_EQ(page.cell->y, kMaxScroll);
  EXPECT_EQ(h.loop->stats().layouts, layouts);
}

TEST(Scrollable, OffsetSurvivesRebuilds) {
  ScrollPage page;
  Harness h([&] { return page.build(); });
  h.loop->dispatch(orba_test::wheel(5, 100, 100));
  h.loop->run_frame();
  h.rebuild();
  EXPECT_EQ(h.root->builds, 2);
  EXPECT_FLOAT_EQ(page.view->offset().y, 5 * Scrollable::kDefaultWheelStep);
  EXPECT_DOUBLE_EQ(page.first_row->bounds().y0, -5 * Scrollable::kDefaultWheelStep);
}

// A rebuilt view has not measured its content when it is made: it must not cut the shared
// offset down then. Once measured it shows the clamped place and scrolls from there.
TEST(Scrollable, ClampsOnlyAgainstAMeasuredContent) {
  ScrollPage page;
  page.cell->y = 5000;
  page.rows = 20;  // 800 high: at most 500 of scrolling
  Harness h([&] { return page.build(); });
  EXPECT_FLOAT_EQ(page.cell->y, 5000);
  EXPECT_FLOAT_EQ(page.view->offset().y, 500);

  Scrollable fresh = Scrollable::with_child(TestBox::column()).with_persisted_offset(page.cell);
  EXPECT_FALSE(fresh.scroll_by(0, -10));
  EXPECT_FLOAT_EQ(page.cell->y, 5000);

  h.loop->dispatch(orba_test::wheel(-1, 100, 100));
  h.loop->run_frame();
  EXPECT_FLOAT_EQ(page.cell->y, 500 - Scrollable::kDefaultWheelStep);
}

TEST(Scrollable, KeysScrollTheViewUnderThePointer) {
  ScrollPage page;
  Harness h([&] { return page.build(); });
  h.loop->dispatch(orba_test::key(NamedKey::PageDown));  // the pointer has not entered yet
  EXPECT_FLOAT_EQ(page.cell->y, 0);
  h.loop->dispatch(orba_test::move_to(50, 50));
  struct Case {
    NamedKey key;
    float expected;
  };
  const Case cases[] = {
      {NamedKey::PageDown, kViewH * 0.9f},
      {NamedKey::ArrowDown, kViewH * 0.9f + Scrollable::kDefaultWheelStep},
      {NamedKey::End, kMaxScroll},
      {NamedKey::ArrowUp, kMaxScroll - Scrollable::kDefaultWheelStep},
      {NamedKey::Home, 0},
  };
  for (const Case& c : cases) {
    h.loop->dispatch(orba_test::key(c.key));
    EXPECT_FLOAT_EQ(page.cell->y, c.expected) << static_cast<int>(c.key);
  }
}

// Tab stops on a view that scrolls; the stop shows as a ring inside the view, but only when the
// keyboard put the focus there.
TEST(Scrollable, KeyboardFocusShowsARingInsideTheView) {
  ScrollPage page;
  Harness h([&] { return page.build(); });
  const Theme theme = Theme::dark();
  auto rings = [&] {
    int n = 0;
    for (const Command& c : h.loop->scene().commands()) {
      const auto* s = std::get_if<cmd::StrokeShape>(&c);
      const auto* color = s ? std::get_if<vesk::Color>(&s->brush) : nullptr;
      if (color && *color == theme.emphasis_color) ++n;
    }
    return n;
  };
  h.loop->set_theme(theme);
  h.loop->run_frame();
  EXPECT_EQ(rings(), 0);
  h.loop->dispatch(orba_test::key(NamedKey::Tab));
  h.loop->run_frame();
  ASSERT_EQ(h.loop->focused(), page.view);
  EXPECT_EQ(rings(), 1);
  h.loop->dispatch(orba_test::press(50, 50));  // a click focuses the view without a ring
  h.loop->run_frame();
  ASSERT_EQ(h.loop->focused(), page.view);
  EXPECT_EQ(rings(), 0);
}

// Tab onto a row below the fold scrolls it into view, though the row has no id to find it by;
// Shift+Tab back to the top scrolls back.
TEST(Scrollable, TabBringsAFocusedWidgetWithoutIdIntoView) {
  ScrollPage page;
  page.focusable_rows = true;
  Harness h([&] { return page.build(); });
  h.loop->dispatch(orba_test::key(NamedKey::Tab));  // the view itself comes first, then its rows
  ASSERT_EQ(h.loop->focused(), page.view);
  for (int i = 0; i < 10; ++i) {
    h.loop->dispatch(orba_test::key(NamedKey::Tab));
    h.loop->run_frame();
    const Rect b = h.loop->focused()->bounds();
    EXPECT_GE(b.y0, 0.0) << "row " << i;
    EXPECT_LE(b.y1 + Scrollable::kRevealMargin, kViewH) << "row " << i << ", with its ring";
  }
  // The last row's bottom at the view's, and below it the room of its focus ring.
  EXPECT_FLOAT_EQ(page.cell->y, 10 * kRowHeight - kViewH + Scrollable::kRevealMargin);
  for (int i = 0; i < 9; ++i) h.loop->dispatch(orba_test::key(NamedKey::Tab, orba_test::kShift));
  h.loop->run_frame();
  EXPECT_EQ(h.loop->focused(), page.first_row);
  EXPECT_FLOAT_EQ(page.cell->y, 0);
}

// ---- NavSplit ----

struct SplitPage {
  bool open = true;
  int scrim_clicks = 0;
  TestBox* side = nullptr;
  TestBox* content = nullptr;
  TestBox* button = nullptr;  // a focusable box at the content's leading edge

  std::unique_ptr<Widget> build() {
    auto page = TestBox::page();
    auto sidebar = TestBox::column();
    sidebar->style.size = {layout::Dimension::points(86), layout::Dimension::percent(1)};
    auto body = TestBox::column();
    body->style.flex_grow = 1;
    auto b = TestBox::row();
    b->style.size = {layout::Dimension::points(200), layout::Dimension::points(30)};
    b->focusable = true;
    button = b.get();
    body->add(std::move(b));
    side = sidebar.get();
    content = body.get();
    page->add(NavSplit(std::move(sidebar), std::move(body))
                  .with_breakpoint(760)
                  .with_sidebar_width(86)
                  .with_open(open)
                  .with_open_fraction(open ? 1 : 0)
                  .with_on_scrim_click([this] { ++scrim_clicks; }));
    return page;
  }
};

TEST(NavSplit, WideSideBySideNarrowAsADrawer) {
  struct Case {
    float width;
    bool open;
    Rect side;
    double content_x0;
  };
  const Case cases[] = {
      {1000, true, {0, 0, 86, 600}, 86},
      {1000, false, {}, 0},
      {759, true, {0, 0, 86, 600}, 0},  // the drawer lies over the content
      {759, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << (c.open ? " open" : " closed"));
    SplitPage page;
    page.open = c.open;
    Harness h([&] { return page.build(); }, c.width, 600);
    auto* split = dynamic_cast<NavSplit*>(h.root->child->children_mut()[0]);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->is_narrow(), c.width < 760);
    if (c.open) {
      EXPECT_EQ(page.side->bounds(), c.side);
    }
    EXPECT_DOUBLE_EQ(page.content->bounds().x0, c.content_x0);
    EXPECT_DOUBLE_EQ(page.content->bounds().x1, c.width);
  }
}

// Over the drawer's scrim a click reaches nothing behind it; once the drawer closes it does.
TEST(NavSplit, ScrimKeepsClicksFromTheContent) {
  SplitPage page;
  Harness h([&] { return page.build(); }, 600, 400);
  ASSERT_TRUE(page.button->bounds().contains({100, 10}));  // beside the drawer, under the scrim
  h.loop->dispatch(orba_test::press(100, 10));
  EXPECT_EQ(h.loop->focused(), nullptr);
  EXPECT_EQ(page.scrim_clicks, 0) << "a press alone is no click";
  h.loop->dispatch(orba_test::release(100, 10));
  EXPECT_EQ(page.scrim_clicks, 1) << "where a user closes the drawer";
  h.loop->dispatch(orba_test::release(100, 10));
  h.loop->dispatch(orba_test::press(40, 10));  // on the drawer itself
  h.loop->dispatch(orba_test::release(100, 10));
  EXPECT_EQ(page.scrim_clicks, 1) << "a release without a press on the scrim";

  page.open = false;
  h.rebuild();
  h.loop->dispatch(orba_test::press(100, 10));
  EXPECT_EQ(h.loop->focused(), page.button);
}

}  // namespace
}  // namespace vesk_ui
