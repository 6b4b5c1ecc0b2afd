// The engine's own contract beyond what the browser fixtures show: handles and errors, what a
// measure callback is handed, the measure cache, content sizes and bounded grids.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/vesk/layout/css_tree.h"
#include "vesk/layout/tree.h"

namespace {

using layout::AvailableSpace;
using layout::Dimension;
using layout::NodeId;
using layout::Size;
using layout::Style;
using layout::Tree;

constexpr Size<AvailableSpace> kSpace{AvailableSpace::definite(400), AvailableSpace::definite(300)};

Style sized(float w, float h) {
  Style s;
  s.size = {Dimension::points(w), Dimension::points(h)};
  return s;
}

layout::Layout at(const Tree& t, NodeId n) { return t.layout(n).value(); }

TEST(LayoutTree, HandlesAndStructureErrors) {
  Tree t;
  const NodeId a = t.new_leaf({});
  const NodeId b = t.new_leaf({});
  const NodeId parent = t.new_with_children({}, std::vector<NodeId>{a}).value();

  struct Case {
    const char* what;
    std::expected<void, layout::Error> result;
    layout::Error error;
  };
  const NodeId none{12345};
  const Case cases[] = {
      {"second parent", t.add_child(b, a), layout::Error::ChildHasParent},
      {"own ancestor", t.add_child(a, parent), layout::Error::WouldCycle},
      {"itself", t.add_child(b, b), layout::Error::WouldCycle},
      {"unknown child", t.add_child(parent, none), layout::Error::UnknownNode},
      {"listed twice", t.set_children(b, std::vector<NodeId>{parent, parent}),
       layout::Error::ChildHasParent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(c.result.error(), c.error);
  }
  EXPECT_FALSE(t.new_with_children({}, std::vector<NodeId>{a}).has_value());

  // Replacing children frees the old ones for another parent.
  ASSERT_TRUE(t.set_children(parent, std::vector<NodeId>{b}));
  EXPECT_EQ(t.parent(a).value(), std::nullopt);
  EXPECT_TRUE(t.add_child(b, a));
  EXPECT_EQ(t.children(parent).value().size(), 1u);

  // Handles made before `clear` are refused, even where a new node took the slot.
  t.clear();
  const NodeId fresh = t.new_leaf({});
  EXPECT_EQ(t.layout(a).error(), layout::Error::UnknownNode);
  EXPECT_EQ(t.compute_layout(a, kSpace).error(), layout::Error::UnknownNode);
  EXPECT_TRUE(t.layout(fresh));
  EXPECT_EQ(t.node_count(), 1u);

  // A handle from another tree is refused, even where that tree has a node in the same slot.
  Tree other;
  const NodeId foreign = other.new_leaf({});
  EXPECT_EQ(t.layout(foreign).error(), layout::Error::UnknownNode);
  EXPECT_EQ(t.add_child(fresh, foreign).error(), layout::Error::UnknownNode);
  EXPECT_EQ(other.layout(fresh).error(), layout::Error::UnknownNode);
}

// Two trees that were never cleared: their first nodes sit in the same slot, and each tree
// still refuses the other's.
TEST(LayoutTree, FreshTreesRefuseEachOthersHandles) {
  Tree one;
  Tree two;
  const NodeId mine = one.new_leaf(sized(10, 10));
  const NodeId theirs = two.new_leaf(sized(20, 20));
  ASSERT_TRUE(one.compute_layout(mine, kSpace));
  EXPECT_EQ(one.layout(theirs).error(), layout::Error::UnknownNode);
  EXPECT_EQ(two.layout(mine).error(), layout::Error::UnknownNode);
  EXPECT_EQ(two.compute_layout(mine, kSpace).error(), layout::Error::UnknownNode);
  EXPECT_EQ(one.add_child(mine, theirs).error(), layout::Error::UnknownNode);
  EXPECT_EQ(two.set_style(mine, {}).error(), layout::Error::UnknownNode);
  EXPECT_EQ(at(one, mine).size.width, 10.f);
}

// A rebuild after `clear` writes over the slots of the tree before, styles, measures and
// cached results included: it lays out exactly as the same tree built in a fresh one. A child
// list refused for a repeat leaves nothing behind that refuses a good list afterwards.
TEST(LayoutTree, RebuildAfterClearLaysOutAsAFreshTree) {
  const auto build = [](Tree& t, float wide, bool measured) {
    Style row;
    row.gap.width = Dimension::points(wide / 10);
    const NodeId a = measured ? t.new_leaf_with_measure({}, [wide](layout::KnownSize, auto) {
      return layout::Size<float>{wide, wide / 2};
    })
                              : t.new_leaf(sized(wide, 7));
    const NodeId b = t.new_leaf(sized(wide / 2, 9));
    const NodeId root = t.new_with_children(row, std::vector<NodeId>{a, b}).value();
    EXPECT_TRUE(t.compute_layout(root, kSpace));
    return std::vector<NodeId>{root, a, b};
  };
  Tree reused;
  build(reused, 100, true);
  // More nodes than any rebuild below makes: stale slots stay beyond the new tree's end.
  EXPECT_TRUE(reused.set_children(reused.new_leaf({}), std::vector<NodeId>{reused.new_leaf({})}));
  for (const auto& [wide, measured] : {std::pair{40.f, false}, std::pair{60.f, true}, std::pair{30.f, true}}) {
    SCOPED_TRACE(wide);
    reused.clear();
    const auto got = build(reused, wide, measured);
    Tree fresh;
    const auto want = build(fresh, wide, measured);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(at(reused, got[i]).size.width, at(fresh, want[i]).size.width);
      EXPECT_EQ(at(reused, got[i]).size.height, at(fresh, want[i]).size.height);
      EXPECT_EQ(at(reused, got[i]).location.x, at(fresh, want[i]).location.x);
    }
    EXPECT_EQ(reused.node_count(), fresh.node_count());
  }
  reused.clear();
  const NodeId x = reused.new_leaf({}), y = reused.new_leaf({});
  EXPECT_EQ(reused.new_with_children({}, std::vector<NodeId>{x, y, x}).error(), layout::Error::ChildHasParent);
  EXPECT_TRUE(reused.new_with_children({}, std::vector<NodeId>{y, x}));
}

TEST(LayoutTree, AddChildKeepsOrderAfterOtherNodesWereMade) {
  Tree t;
  Style row;
  row.gap.width = Dimension::points(10);
  const NodeId first = t.new_leaf(sized(10, 10));
  const NodeId parent = t.new_with_children(row, std::vector<NodeId>{first}).value();
  const NodeId other = t.new_with_children({}, std::vector<NodeId>{t.new_leaf({})}).value();
  const NodeId second = t.new_leaf(sized(20, 10));
  ASSERT_TRUE(t.add_child(parent, second));
  ASSERT_TRUE(t.compute_layout(parent, kSpace));
  EXPECT_EQ(at(t, second).location.x, 20);
  EXPECT_EQ(t.children(other).value().size(), 1u);
}

// A measure sees the content box: padding and border are the engine's business.
TEST(LayoutTree, MeasureIsHandedTheContentBox) {
  struct Case {
    const char* what;
    Style parent;
    Style leaf;
    layout::KnownSize known;
    Size<AvailableSpace::Kind> kinds;
    float available_width;
  };
  Style column;
  column.flex_direction = layout::FlexDirection::Column;
  column.size.width = Dimension::points(200);
  Style padded;
  padded.padding = {Dimension::points(10), Dimension::points(20), Dimension::points(1),
                    Dimension::points(2)};
  padded.border.left = Dimension::points(5);
  Style fixed = padded;
  fixed.size.width = Dimension::points(100);
  Style row;
  row.size.width = Dimension::points(200);
  const Case cases[] = {
      // Stretched across a 200 wide column: the width is known.
      {"stretched", column, padded, {165.0f, std::nullopt}, {AvailableSpace::Kind::Definite, AvailableSpace::Kind::MaxContent}, 165},
      {"own width", column, fixed, {65.0f, std::nullopt}, {AvailableSpace::Kind::Definite, AvailableSpace::Kind::MaxContent}, 65},
      // A row item's flex base size comes from its max-content width.
      {"row item", row, padded, {std::nullopt, std::nullopt}, {AvailableSpace::Kind::MaxContent, AvailableSpace::Kind::Definite}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    std::vector<std::pair<layout::KnownSize, Size<AvailableSpace>>> calls;
    const NodeId leaf = t.new_leaf_with_measure(c.leaf, [&](layout::KnownSize k, Size<AvailableSpace> a) {
      calls.emplace_back(k, a);
      return Size<float>{40, 10};
    });
    const NodeId root = t.new_with_children(c.parent, std::vector<NodeId>{leaf}).value();
    ASSERT_TRUE(t.compute_layout(root, kSpace));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().first, c.known);
    EXPECT_EQ(calls.front().second.width.kind, c.kinds.width);
    EXPECT_EQ(calls.front().second.height.kind, c.kinds.height);
    if (c.kinds.width == AvailableSpace::Kind::Definite) {
      EXPECT_EQ(calls.front().second.width.value, c.available_width);
    }
    // The measured content plus padding and border is the box.
    EXPECT_EQ(at(t, leaf).size.height, 10 + 1 + 2);
  }
}

TEST(LayoutTree, BrokenMeasuresCountAsEmpty) {
  Tree t;
  Style row;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const NodeId a = t.new_leaf_with_measure({}, [&](auto, auto) { return Size<float>{nan, -5}; });
  const NodeId b = t.new_leaf_with_measure({}, [&](auto, auto) {
    return Size<float>{std::numeric_limits<float>::infinity(), 3};
  });
  const NodeId root = t.new_with_children(row, std::vector<NodeId>{a, b}).value();
  ASSERT_TRUE(t.compute_layout(root, kSpace));
  EXPECT_EQ(at(t, a).size, (Size<float>{0, 3}));  // stretched to the row's height
  EXPECT_EQ(at(t, b).size, (Size<float>{0, 3}));
  EXPECT_EQ(at(t, b).location.x, 0);
}

// The cache: a pass over an unchanged tree measures nothing again; a change re-measures only
// what it touches; the layouts come out the same.
TEST(LayoutTree, UnchangedTreesAreNotMeasuredAgain) {
  Tree t;
  int calls = 0;
  std::vector<NodeId> order;
  auto doc = json::parse(R"J({"style": {"display": "grid", "gridTemplateColumns": "repeat(auto-fill, minmax(100px, 1fr))", "columnGap": "8px"},
    "children": [
      {"style": {"flexDirection": "column", "rowGap": "4px"}, "children": [{"text": [60, 70]}, {"style": {"columnGap": "5px"}, "children": [{"style": {"width": "20px", "height": "20px"}}, {"style": {"flexGrow": "1", "flexBasis": "0px"}, "text": [30, 30, 30]}]}]},
      {"style": {"flexDirection": "column", "rowGap": "4px"}, "children": [{"text": [150]}, {"text": [40, 40, 40, 40]}]},
      {"text": [90, 20]}]})J");
  ASSERT_TRUE(doc);
  const NodeId root = layout_test::build(t, doc->root(), order, &calls).value();
  ASSERT_TRUE(t.compute_layout(root, kSpace));
  ASSERT_GT(calls, 0);
  std::vector<layout::Layout> first;
  for (NodeId n : order) first.push_back(at(t, n));

  calls = 0;
  ASSERT_TRUE(t.compute_layout(root, kSpace));
  EXPECT_EQ(calls, 0);
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(at(t, order[i]), first[i]) << i;

  // The last word leaf changes: it alone is measured again.
  const NodeId last = order.back();
  ASSERT_TRUE(t.set_measure(last, [&](layout::KnownSize k, Size<AvailableSpace> a) {
    ++calls;
    return layout_test::measure_words({90, 20}, k, a);
  }));
  calls = 0;
  ASSERT_TRUE(t.compute_layout(root, kSpace));
  EXPECT_GT(calls, 0);
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(at(t, order[i]), first[i]) << i;
  calls = 0;
  ASSERT_TRUE(t.compute_layout(root, kSpace));
  EXPECT_EQ(calls, 0);

  // A different space is a different question.
  ASSERT_TRUE(t.compute_layout(root, {AvailableSpace::definite(250), AvailableSpace::definite(300)}));
  EXPECT_EQ(at(t, root).size.width, 250);
}

TEST(LayoutTree, ContentSizeReachesPastAClippedBox) {
  Tree t;
  Style scroller;
  scroller.flex_direction = layout::FlexDirection::Column;
  scroller.size = {Dimension::points(200), Dimension::points(100)};
  scroller.overflow = {layout::Overflow::Hidden, layout::Overflow::Hidden};
  scroller.padding.bottom = Dimension::points(10);
  Style tall = sized(150, 300);
  tall.flex_shrink = 0;
  Style wide = sized(260, 20);
  wide.flex_shrink = 0;
  const NodeId a = t.new_leaf(tall);
  const NodeId b = t.new_leaf(wide);
  const NodeId root = t.new_with_children(scroller, std::vector<NodeId>{a, b}).value();
  ASSERT_TRUE(t.compute_layout(root, kSpace));
  EXPECT_EQ(at(t, root).size, (Size<float>{200, 100}));
  EXPECT_EQ(at(t, root).content_size, (Size<float>{260, 330}));
  EXPECT_EQ(at(t, b).location.y, 300);
}

TEST(LayoutTree, RootUnderContentConstraints) {
  struct Case {
    AvailableSpace width;
    float expected;
  };
  const Case cases[] = {
      {AvailableSpace::min_content(), 50},
      {AvailableSpace::max_content(), 90},
      {AvailableSpace::definite(70), 70},
      {AvailableSpace::definite(500), 500},  // an automatic width fills a definite space
  };
  for (const Case& c : cases) {
    Tree t;
    std::vector<NodeId> order;
    auto doc = json::parse(R"({"style": {"flexWrap": "wrap"}, "children": [{"text": [40]}, {"text": [50]}]})");
    const NodeId root = layout_test::build(t, doc->root(), order).value();
    ASSERT_TRUE(t.compute_layout(root, {c.width, AvailableSpace::max_content()}));
    EXPECT_EQ(at(t, root).size.width, c.expected);
  }
}

// A new style replaces everything worked out from the old one: the node's sizes, padding and
// border, as a container and as an item, whatever the earlier passes kept.
TEST(LayoutTree, RestyledNodesLayOutAsAFreshTree) {
  Style padded = sized(120, 40);
  padded.padding = {Dimension::points(7), Dimension::points(3), Dimension::points(5), Dimension::points(2)};
  Style framed;
  framed.size.width = Dimension::percent(0.5);
  framed.border = {Dimension::percent(0.02), Dimension::points(4), Dimension::points(1), Dimension::points(6)};
  framed.min_size.height = Dimension::points(33);
  Style squeezed = sized(500, 20);
  squeezed.max_size.width = Dimension::percent(0.3);
  const Style restyles[] = {padded, framed, squeezed};
  const auto build = [](Tree& t, const Style& middle) {
    const NodeId leaf = t.new_leaf_with_measure({}, [](layout::KnownSize k, auto) {
      return layout::Size<float>{k.width.value_or(50), 10};
    });
    const NodeId box = t.new_with_children(middle, std::vector<NodeId>{leaf}).value();
    Style column;
    column.flex_direction = layout::FlexDirection::Column;
    column.align_items = layout::Align::FlexStart;
    const NodeId root = t.new_with_children(column, std::vector<NodeId>{box}).value();
    return std::vector<NodeId>{root, box, leaf};
  };
  for (std::size_t i = 0; i < std::size(restyles); ++i) {
    SCOPED_TRACE(i);
    Tree t;
    const auto got = build(t, sized(80, 30));
    ASSERT_TRUE(t.compute_layout(got[0], kSpace));
    ASSERT_TRUE(t.set_style(got[1], restyles[i]));
    ASSERT_TRUE(t.compute_layout(got[0], kSpace));
    Tree fresh;
    const auto want = build(fresh, restyles[i]);
    ASSERT_TRUE(fresh.compute_layout(want[0], kSpace));
    for (std::size_t n = 0; n < got.size(); ++n) EXPECT_EQ(at(t, got[n]), at(fresh, want[n])) << n;
  }
}

TEST(LayoutTree, HiddenSubtreesGetEmptyLayouts) {
  Tree t;
  const NodeId inner = t.new_leaf(sized(30, 30));
  const NodeId box = t.new_with_children(sized(50, 50), std::vector<NodeId>{inner}).value();
  const NodeId root = t.new_with_children({}, std::vector<NodeId>{box}).value();
  ASSERT_TRUE(t.compute_layout(root, kSpace));
  ASSERT_EQ(at(t, inner).size.width, 30);
  Style gone = sized(50, 50);
  gone.display = layout::Display::None;
  ASSERT_TRUE(t.set_style(box, gone));
  ASSERT_TRUE(t.compute_layout(root, kSpace));
  EXPECT_EQ(at(t, box), layout::Layout{});
  EXPECT_EQ(at(t, inner), layout::Layout{});
}

// An automatic repetition is bounded whatever the track size and the width.
TEST(LayoutTree, AutoFillRepetitionsAreBounded) {
  struct Case {
    const char* what;
    layout::TrackSize track;
    float width;
    std::size_t at_most;
  };
  const Case cases[] = {
      {"zero tracks", layout::TrackSize::points(0), 1000, 1},
      {"tiny tracks, huge width", layout::TrackSize::points(0.001f), 1e9f, 1000},
      {"intrinsic tracks", layout::TrackSize::auto_(), 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    Style grid;
    grid.display = layout::Display::Grid;
    grid.grid_template_columns = {layout::GridTemplateEntry::auto_fill({c.track})};
    std::vector<NodeId> kids;
    for (int i = 0; i < 3; ++i) kids.push_back(t.new_leaf(sized(1, 1)));
    const NodeId root = t.new_with_children(grid, kids).value();
    ASSERT_TRUE(t.compute_layout(root, {AvailableSpace::definite(c.width), AvailableSpace::max_content()}));
    // All three items on one row means at least three columns.
    const bool one_row = at(t, kids[2]).location.y == 0;
    EXPECT_EQ(one_row, c.at_most >= 3);
  }
}

}  // namespace

namespace {

// Nested rows and columns must not multiply the work per level: each text is measured a
// bounded number of times however deep it sits.
TEST(LayoutTree, DeepNestingMeasuresEachLeafABoundedNumberOfTimes) {
  for (const bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "growing" : "plain");
    Tree t;
    int calls = 0;
    auto text = [&](float words) {
      return t.new_leaf_with_measure({}, [&calls, words](layout::KnownSize k, Size<AvailableSpace> a) {
        ++calls;
        return layout_test::measure_words(std::vector<float>(static_cast<std::size_t>(words), 30.0f), k, a);
      });
    };
    constexpr int kDepth = 40;
    NodeId inner = text(5);
    for (int d = 0; d < kDepth; ++d) {
      Style s;
      s.flex_direction = d % 2 ? layout::FlexDirection::Row : layout::FlexDirection::Column;
      s.flex_shrink = 0;
      if (grow) {
        s.flex_grow = 1;
        s.flex_basis = Dimension::points(0);
      }
      const NodeId kids[] = {text(3), inner};
      inner = t.new_with_children(s, kids).value();
    }
    Style root;
    root.flex_direction = layout::FlexDirection::Column;
    root.size = {Dimension::percent(1), Dimension::percent(1)};
    const NodeId r = t.new_with_children(root, std::span<const NodeId>(&inner, 1)).value();
    ASSERT_TRUE(t.compute_layout(r, {AvailableSpace::definite(1280), AvailableSpace::definite(800)}));
    EXPECT_LE(calls, 8 * (kDepth + 1));
  }
}

}  // namespace
