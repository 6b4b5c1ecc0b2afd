// Text leaves: the fit-content answer the layout engine relies on, measured with the real text
// renderer, and a drawing that wraps exactly where the measure said it would.

#include "vesk/ui/widgets/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lib/text/utf8.h"
#include "tests/support/long_texts.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/icon_widget.h"

namespace vesk_ui {
namespace {

using layout::AvailableSpace;

constexpr const char* kWords = "alpha beta gamma delta";

TEST(TextMeasure, AnswersFitContentForEveryKindOfSpace) {
  TextRenderer r;
  Text t{kWords};
  const float max = r.measure(kWords, Text::kDefaultSize).width;
  float widest = 0;
  for (const char* w : {"alpha", "beta", "gamma", "delta"}) widest = std::max(widest, r.measure(w, Text::kDefaultSize).width);
  const float one_line = t.measure_with(r, {}, {AvailableSpace::max_content(), AvailableSpace::max_content()}).height;

  struct Case {
    const char* name;
    AvailableSpace width;
    float expected;
    bool wraps;
  };
  const Case cases[] = {
      {"max-content", AvailableSpace::max_content(), max, false},
      {"min-content", AvailableSpace::min_content(), widest, true},
      {"roomy", AvailableSpace::definite(max + 100), max, false},
      {"between", AvailableSpace::definite(widest + 20), widest + 20, true},
      {"narrower than a word", AvailableSpace::definite(5), widest, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto size = t.measure_with(r, {}, {c.width, AvailableSpace::max_content()});
    EXPECT_NEAR(size.width, c.expected, 0.01);
    if (c.wraps) {
      EXPECT_GT(size.height, one_line * 1.5f);
    } else {
      EXPECT_FLOAT_EQ(size.height, one_line);
    }
  }
  // A width the engine has fixed is taken as it is.
  EXPECT_FLOAT_EQ(t.measure_with(r, {300.0f, std::nullopt}, {AvailableSpace::min_content(), AvailableSpace::max_content()}).width,
                  300.0f);
  Text empty{""};
  EXPECT_EQ(empty.measure_with(r, {}, {AvailableSpace::max_content(), AvailableSpace::max_content()}),
            (layout::Size<float>{0, 0}));
}

// Laid out in a real tree at a width of its own choosing, the text draws with as many lines as
// its box has room for: on one line at max-content, wrapped in a narrow column.
TEST(TextMeasure, DrawingWrapsWhereTheMeasureDid) {
  TextRenderer r;
  const Theme theme = Theme::dark();
  for (float column_width : {1000.0f, 90.0f}) {
    SCOPED_TRACE(column_width);
    layout::Tree tree;
    LayoutCtx ctx{tree, theme, r};
    Text t = Text(kWords).with_size(16);
    const layout::NodeId leaf = t.build_layout(ctx);
    layout::Style col;
    col.flex_direction = layout::FlexDirection::Column;
    col.align_items = layout::Align::FlexStart;
    col.size.width = layout::Dimension::points(column_width);
    const layout::NodeId root = *tree.new_with_children(col, std::span<const layout::NodeId>(&leaf, 1));
    ASSERT_TRUE(tree.compute_layout(root, {AvailableSpace::definite(1000), AvailableSpace::definite(1000)}));
    t.apply_layout(tree, leaf, 0, 0);
    EXPECT_FALSE(t.is_layout_dirty());

    Scene scene;
    State state;
    t.draw(scene, theme, r, state, {});
    ASSERT_EQ(scene.commands().size(), 1u);
    const auto& drawn = std::get<cmd::Text>(scene.commands()[0]);
    EXPECT_NEAR(drawn.layout->size().height, t.bounds().height(), 0.5);
    EXPECT_EQ(drawn.layout->line_count() > 1, column_width < 200);
  }
}

// Whatever a text holds, its ink stays in its box (less a glyph's ordinary overhang): a title of
// stacked marks does not paint a bar over the widgets above and below it. Texts that fit pay no
// clip layer.
TEST(TextDraw, InkStaysInsideTheBox) {
  std::string stacked = "Title";
  for (int i = 0; i < 1600; ++i) stacked += "\u0301";  // 1,600 marks stacked over one letter
  std::string long_word(200, 'W');
  struct Case {
    const char* name;
    std::string text;
    bool wrap;
    bool layered;
  };
  const Case cases[] = {
      {"plain words", kWords, true, false},
      {"stacked combining marks", stacked, true, true},
      {"an unwrapped line longer than its box", long_word, false, true},
  };
  TextRenderer r;
  const Theme theme = Theme::dark();
  constexpr float kSize = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout::Tree tree;
    LayoutCtx ctx{tree, theme, r};
    Text t = Text(c.text).with_size(kSize).with_wrap(c.wrap).with_color(vesk::Color::rgba8(255, 255, 255));
    const layout::NodeId leaf = t.build_layout(ctx);
    layout::Style box;
    box.flex_direction = layout::FlexDirection::Column;
    box.align_items = layout::Align::Stretch;
    box.size.width = layout::Dimension::points(240);
    const layout::NodeId root = *tree.new_with_children(box, std::span<const layout::NodeId>(&leaf, 1));
    ASSERT_TRUE(tree.compute_layout(root, {AvailableSpace::definite(240), AvailableSpace::definite(2000)}));
    t.apply_layout(tree, leaf, 200, 300);
    const Rect b = t.bounds();
    ASSERT_GT(b.width(), 0);

    Scene scene;
    State state;
    t.draw(scene, theme, r, state, {});
    EXPECT_EQ(scene.commands().size() > 1, c.layered);

    const OffscreenRenderer renderer(800, 1200);
    const RgbaImage image = renderer.render_resilient(scene);
    const double slack = 0.25 * kSize + 1;  // the allowed overhang, and a pixel of antialiasing
    std::size_t inked = 0, outside = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        if (image.at(x, y)[3] == 0) continue;
        ++inked;
        if (x + 1 < b.x0 - slack || x > b.x1 + slack || y + 1 < b.y0 - slack || y > b.y1 + slack) ++outside;
      }
    }
    EXPECT_GT(inked, 0u);
    EXPECT_EQ(outside, 0u) << "box " << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1;
  }
}

// A text set in a box at least as wide as its line draws exactly as the text wrapped to the box
// would: left-to-right lines from the left edge, and right-to-left paragraphs against the right
// edge of the wrap width.
TEST(TextDraw, ABoxWiderThanItsLineDrawsAsTheTextWrappedToTheBox) {
  struct Case {
    const char* name;
    const char* text;
    float extra;  // the box's width past the text's own
  };
  const Case cases[] = {
      {"left to right, exactly its width", kWords, 0},
      {"left to right, a roomy box", kWords, 40},
      {"right to left, exactly its width", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 0},
      {"right to left, a roomy box", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 40},
      {"a right-to-left paragraph after a left-to-right one", "alpha\n\u05E9\u05DC\u05D5\u05DD", 40},
  };
  TextRenderer r;
  const Theme theme = Theme::dark();
  const vesk::Color white = vesk::Color::rgba8(255, 255, 255);
  constexpr float kSize = 16;
  const OffscreenRenderer renderer(400, 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text t = Text(c.text).with_size(kSize).with_color(white);
    const float width = t.measure_with(r, {}, {AvailableSpace::max_content(), AvailableSpace::max_content()}).width + c.extra;
    layout::Tree tree;
    LayoutCtx ctx{tree, theme, r};
    const layout::NodeId leaf = t.build_layout(ctx);
    layout::Style box;
    box.flex_direction = layout::FlexDirection::Column;
    box.align_items = layout::Align::Stretch;
    box.size.width = layout::Dimension::points(width);
    const layout::NodeId root = *tree.new_with_children(box, std::span<const layout::NodeId>(&leaf, 1));
    ASSERT_TRUE(tree.compute_layout(root, {AvailableSpace::definite(400), AvailableSpace::definite(120)}));
    t.apply_layout(tree, leaf, 10, 10);
    ASSERT_FLOAT_EQ(static_cast<float>(t.bounds().width()), width);

    Scene drawn;
    State state;
    t.draw(drawn, theme, r, state, {});
    Scene wrapped;  // Pango's wrap width is the box's, with the half pixel of slack the text keeps
    const auto layout = r.layout(c.text, kSize, Text::kDefaultLineHeight, width + 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(t.bounds().height()), layout->size().height);
    wrapped.draw_text(layout, white, {10, 10});
    const RgbaImage want = renderer.render_resilient(wrapped);
    ASSERT_GT(std::count_if(want.pixels.begin(), want.pixels.end(), [](std::uint8_t v) { return v != 0; }), 0);
    EXPECT_EQ(renderer.render_resilient(drawn).pixels, want.pixels);
  }
}

// The text laid out in a box `width` wide, in a column that sizes it to fit (not stretched), or
// beside a 36-pixel square leaf in a row whose other part (a growing column) holds the text, as a
// card's avatar and title sit. Answers the text's box and the square's.
struct Placed {
  Rect text;
  Rect square;
};
Placed place(Text& t, TextRenderer& r, float width, bool beside_a_square) {
  const Theme theme = Theme::dark();
  layout::Tree tree;
  LayoutCtx ctx{tree, theme, r};
  const layout::NodeId leaf = t.build_layout(ctx);
  layout::Style col;
  col.flex_direction = layout::FlexDirection::Column;
  col.align_items = layout::Align::FlexStart;
  layout::NodeId root{};
  layout::NodeId square{};
  if (beside_a_square) {
    layout::Style sq;
    sq.size = {layout::Dimension::points(36), layout::Dimension::points(36)};
    square = tree.new_leaf(sq);
    col.flex_grow = 1;  // as a growing column of the application's: from nothing, to the room left
    col.flex_basis = layout::Dimension::points(0);
    const layout::NodeId column = *tree.new_with_children(col, std::span<const layout::NodeId>(&leaf, 1));
    layout::Style row;
    row.gap = {layout::Dimension::points(10), layout::Dimension::points(10)};
    row.align_items = layout::Align::FlexStart;
    row.size.width = layout::Dimension::points(width);
    const layout::NodeId kids[] = {square, column};
    root = *tree.new_with_children(row, std::span<const layout::NodeId>(kids, 2));
  } else {
    col.size.width = layout::Dimension::points(width);
    root = *tree.new_with_children(col, std::span<const layout::NodeId>(&leaf, 1));
  }
  EXPECT_TRUE(tree.compute_layout(root, {AvailableSpace::definite(2000), AvailableSpace::definite(4000)}));
  t.apply_layout(tree, leaf, 0, 0);
  Placed p{t.bounds(), {}};
  if (beside_a_square) {
    const auto l = tree.layout(square);
    p.square = {l->location.x, l->location.y, l->location.x + l->size.width, l->location.y + l->size.height};
  }
  return p;
}

// A run with no place to break (an address, a row of one letter, emoji joined into one cluster)
// breaks inside where it does not fit: its box, and what is drawn of it, stay within the space
// given, and a square beside it keeps its size. Words of ordinary writing still keep whole.
TEST(TextMeasure, ARunWithoutBreaksNeverWidensItsBox) {
  TextRenderer r;
  const Theme theme = Theme::dark();
  for (const std::string& run : orba_test::unbreakable_titles()) {
    for (const float width : {120.0f, 240.0f, 480.0f}) {
      for (const bool beside : {false, true}) {
        SCOPED_TRACE(run.substr(0, 24) + " in " + std::to_string(width) + (beside ? " beside a square" : ""));
        Text t = Text(run).with_size(14.5f);
        const Placed p = place(t, r, width, beside);
        EXPECT_LE(p.text.x1, width + 0.5);
        if (beside) {
          EXPECT_EQ(p.square.width(), 36);
        }
        Scene scene;
        State state;
        t.draw(scene, theme, r, state, {});
        const auto& drawn = std::get<cmd::Text>(scene.commands().back());
        EXPECT_LE(drawn.layout->size().width, p.text.width() + 0.5);
        EXPECT_NEAR(drawn.layout->size().height, p.text.height(), 0.5);
      }
    }
  }
  // An ordinary long word keeps whole: the box is as wide as the word.
  const char* word = "Donaudampfschifffahrt";
  Text t = Text(word).with_size(14.5f);
  EXPECT_NEAR(place(t, r, 60, false).text.width(), r.measure(word, 14.5f).width, 0.01);
}

// A text with a bound on lines takes that many at most; cut, it offers its whole text (as the
// renderer bounds it) as tooltip, and its accessible name is always its whole text, with no
// second copy as a description.
TEST(TextDraw, ABoundOnLinesCutsTheTextAndTheTooltipGivesItWhole) {
  const struct {
    const char* name;
    std::string text;
    bool cut;
  } cases[] = {
      {"a short title", "Orba", false},
      {"a title of many words", orba_test::repeated("word", 200, " "), true},
      {"1 MiB in three scripts", orba_test::mixed_title(1024 * 1024), true},
      {"a run without a break", orba_test::repeated("M", 200), true},
  };
  TextRenderer r;
  const Theme theme = Theme::dark();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Text t = Text(c.text).with_size(14.5f).with_line_height(1.25f).with_max_lines(2);
    const Placed p = place(t, r, 240, false);
    EXPECT_FLOAT_EQ(static_cast<float>(p.text.height()), (c.cut ? 2 : 1) * 14.5f * 1.25f);
    EXPECT_EQ(t.cut(), c.cut) << "known once measured: the pointer may rest on it before it is drawn";
    Scene scene;
    State state;
    t.draw(scene, theme, r, state, {});
    EXPECT_EQ(t.cut(), c.cut);
    const std::string whole(c.text.substr(0, text::prefix_at_boundary(c.text, TextRenderer::kMaxTextBytes)));
    if (c.cut) {
      EXPECT_EQ(t.tooltip(), std::optional<std::string_view>(whole));
    } else {
      EXPECT_EQ(t.tooltip(), std::nullopt);
    }
    const auto node = t.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role, Role::Label);
    EXPECT_EQ(node->name, whole);
    EXPECT_EQ(node->description, std::nullopt);
  }
}

TEST(IconWidget, TakesASquareAndIsLaidOutOnce) {
  TextRenderer r;
  const Theme theme = Theme::dark();
  layout::Tree tree;
  LayoutCtx ctx{tree, theme, r};
  IconWidget icon = IconWidget(19).with_size(18);
  EXPECT_TRUE(icon.is_layout_dirty());
  const layout::NodeId n = icon.build_layout(ctx);
  ASSERT_TRUE(tree.compute_layout(n, {AvailableSpace::definite(500), AvailableSpace::definite(500)}));
  icon.apply_layout(tree, n, 10, 20);
  EXPECT_EQ(icon.bounds(), (Rect{10, 20, 28, 38}));
  EXPECT_FALSE(icon.is_layout_dirty());
  EXPECT_TRUE(icon.needs_redraw());  // a leaf without its own answer is always redrawn
}

}  // namespace
}  // namespace vesk_ui
