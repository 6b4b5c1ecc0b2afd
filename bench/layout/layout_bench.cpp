// Layout of a page of 500 video cards (6 nodes each, about 3,000 nodes) in an auto-filling
// grid: from scratch, again with nothing changed, at another width, and the reposition-only
// work of a scroll (reading every node's layout and offsetting it).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vesk/layout/tree.h"

namespace {

using layout::AvailableSpace;
using layout::Dimension;
using layout::NodeId;
using layout::Size;
using layout::Style;

// Each card makes six nodes (overlay, thumbnail, avatar, meta, row, card), and the grid and page
// add two, so a page holds 500 × 6 + 2 = 3,002 nodes.
constexpr int kCards = 500;
constexpr float kWidth = 1280;
constexpr float kHeight = 900;

// Stands in for wrapped text: three lines of words of about 7 points a character.
Size<float> measure_meta(int seed, layout::KnownSize known, Size<AvailableSpace> avail) {
  // seed % 7 runs from 0 to 6, so titles are 180 to 420 points wide; for example, card 3 gets 180
  // + 3 × 40 = 300.
  const float title = 180.0f + static_cast<float>(seed % 7) * 40.0f;
  const float widest_word = 60;
  float width;
  // A definite available width is clamped between the widest word and the title. For example, 250
  // points with a 300-point title gives 250, while 40 points gives 60.
  if (known.width) width = *known.width;
  else if (avail.width.kind == AvailableSpace::Kind::MinContent) width = widest_word;
  else if (avail.width.kind == AvailableSpace::Kind::MaxContent) width = title;
  else width = std::min(title, std::max(widest_word, avail.width.value));
  // Flooring the width at 1 keeps the division finite. For example, a 300-point title at width 250
  // gives ceil(1.2) = 2 lines.
  const float lines = std::ceil(title / std::max(width, 1.0f));
  // The height is 18 points per line plus a fixed 70. Two lines give 36 + 70 = 106.
  return {width, lines * 18.0f + 12 + 16 + 8 + 16 + 18};
}

struct Page {
  layout::Tree tree;
  NodeId root;
  std::vector<NodeId> nodes;  // every node, parents before children
};

void build(Page& p) {
  // Clearing first keeps repeated builds in one benchmark from piling pages into the same tree, so
  // node_count() reports a single page.
  p.tree.clear();
  p.nodes.clear();
  Style card;
  card.flex_direction = layout::FlexDirection::Column;
  card.size.width = Dimension::percent(1);
  card.gap = {Dimension::points(9), Dimension::points(9)};
  card.padding = {Dimension::points(6), Dimension::points(6), Dimension::points(6), Dimension::points(6)};
  card.flex_shrink = 0;
  Style thumb;
  thumb.flex_direction = layout::FlexDirection::Column;
  thumb.size = {Dimension::percent(1), Dimension::points(169)};
  thumb.flex_shrink = 0;
  Style overlay;
  overlay.position = layout::Position::Absolute;
  overlay.inset = {Dimension::points(0), Dimension::points(0), Dimension::points(0), Dimension::points(0)};
  overlay.size = {Dimension::percent(1), Dimension::percent(1)};
  overlay.padding = card.padding;
  overlay.align_items = layout::Align::FlexEnd;
  overlay.justify_content = layout::AlignContent::FlexEnd;
  Style row;
  row.size.width = Dimension::percent(1);
  row.gap = {Dimension::points(10), Dimension::points(10)};
  row.align_items = layout::Align::FlexStart;
  row.flex_shrink = 0;
  Style avatar;
  avatar.size = {Dimension::points(36), Dimension::points(36)};
  avatar.flex_shrink = 0;
  Style meta;
  meta.size.width = Dimension::percent(1);
  meta.flex_grow = 1;
  // With a zero basis and a grow of 1, the meta node takes what the row has left after the avatar
  // and gap. In a 300-point row that is 300 − 36 − 10 = 254.
  meta.flex_basis = Dimension::points(0);
  meta.flex_shrink = 0;

  std::vector<NodeId> cards;
  cards.reserve(kCards);
  for (int i = 0; i < kCards; ++i) {
    const NodeId o = p.tree.new_leaf(overlay);
    const NodeId t = p.tree.new_with_children(thumb, std::span<const NodeId>(&o, 1)).value();
    const NodeId a = p.tree.new_leaf(avatar);
    const NodeId m = p.tree.new_leaf_with_measure(
        meta, [i](layout::KnownSize k, Size<AvailableSpace> av) { return measure_meta(i, k, av); });
    const NodeId row_kids[] = {a, m};
    const NodeId r = p.tree.new_with_children(row, row_kids).value();
    const NodeId card_kids[] = {t, r};
    cards.push_back(p.tree.new_with_children(card, card_kids).value());
  }
  Style grid;
  grid.display = layout::Display::Grid;
  grid.size.width = Dimension::percent(1);
  // Under CSS auto-fill rules, the 1268-point content box (1280 less 6 + 6 of page padding) fits 4
  // columns, since 4 × 300 + 3 × 18 = 1254 and 5 columns would need 1572. That makes 125 rows, and
  // a 1200-point width fits only 3 columns.
  grid.grid_template_columns = {layout::GridTemplateEntry::auto_fill(
      {layout::TrackSize::minmax(layout::TrackBreadth::points(300), layout::TrackBreadth::fr(1))})};
  grid.gap = {Dimension::points(18), Dimension::points(18)};
  grid.align_items = layout::Align::FlexStart;
  const NodeId g = p.tree.new_with_children(grid, cards).value();
  Style page;
  page.display = layout::Display::Block;
  page.padding = card.padding;
  p.root = p.tree.new_with_children(page, std::span<const NodeId>(&g, 1)).value();
  // Parents before children, for the reposition walk.
  p.nodes.push_back(p.root);
  // The vector serves as its own breadth-first queue. Indexing, rather than iterators, stays valid
  // while push_back grows it.
  for (std::size_t i = 0; i < p.nodes.size(); ++i) {
    const std::span<const NodeId> kids = p.tree.children(p.nodes[i]).value();
    for (NodeId c : kids) p.nodes.push_back(c);
  }
}

constexpr Size<AvailableSpace> kSpace{AvailableSpace::definite(kWidth), AvailableSpace::definite(kHeight)};

void BM_LayoutFromScratch(benchmark::State& state) {
  Page p;
  for (auto _ : state) {
    build(p);
    // Building is inside the timed loop, so BuildOnly's time is what separates layout from
    // construction here.
    if (!p.tree.compute_layout(p.root, kSpace)) state.SkipWithError("layout failed");
    benchmark::DoNotOptimize(p.tree.layout(p.root));
  }
  // The count comes from the last round's tree, which clear() keeps to one page.
  state.counters["nodes"] = static_cast<double>(p.tree.node_count());
}
BENCHMARK(BM_LayoutFromScratch)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_LayoutBuildOnly(benchmark::State& state) {
  Page p;
  for (auto _ : state) {
    build(p);
    benchmark::DoNotOptimize(p.root);
  }
}
BENCHMARK(BM_LayoutBuildOnly)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_LayoutUnchanged(benchmark::State& state) {
  Page p;
  build(p);
  (void)p.tree.compute_layout(p.root, kSpace);
  for (auto _ : state) benchmark::DoNotOptimize(p.tree.compute_layout(p.root, kSpace));
}
BENCHMARK(BM_LayoutUnchanged)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

void BM_LayoutResize(benchmark::State& state) {
  Page p;
  build(p);
  float w = kWidth;
  for (auto _ : state) {
    // The width alternates between 1200 and 1280, so every call lays out again at a width
    // different from the last. Between these widths the grid switches between 3 and 4 columns. The
    // first round starts from a tree never laid out.
    w = w == kWidth ? kWidth - 80 : kWidth;
    benchmark::DoNotOptimize(
        p.tree.compute_layout(p.root, {AvailableSpace::definite(w), AvailableSpace::definite(kHeight)}));
  }
}
BENCHMARK(BM_LayoutResize)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

// A wheel scroll only moves the content: every node's absolute rectangle is its layout plus
// its parent's origin and the scroll offset; nothing is laid out again.
void BM_ScrollReposition(benchmark::State& state) {
  Page p;
  build(p);
  (void)p.tree.compute_layout(p.root, kSpace);
  struct Placed {
    NodeId node;
    std::size_t parent;
  };
  std::vector<Placed> order;
  // The root's parent index is never read, because index 0 takes the scroll offset as its base
  // instead.
  order.push_back({p.root, 0});
  // In breadth-first order each parent's index is smaller than its children's, so origin[parent]
  // is already written for the current round when a child reads it.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::span<const NodeId> kids = p.tree.children(order[i].node).value();
    for (NodeId c : kids) order.push_back({c, i});
  }
  std::vector<layout::Point> origin(order.size());
  std::vector<float> bounds(order.size() * 4);
  float offset = 0;
  for (auto _ : state) {
    // Each round scrolls another 3 × 14 = 42 points, and the offset keeps accumulating across
    // rounds.
    offset -= 3 * 14.0f;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const layout::Layout l = p.tree.layout(order[i].node).value();
      const layout::Point base = i == 0 ? layout::Point{0, offset} : origin[order[i].parent];
      const layout::Point at{base.x + l.location.x, base.y + l.location.y};
      origin[i] = at;
      bounds[i * 4 + 0] = at.x;
      bounds[i * 4 + 1] = at.y;
      // Taking the larger of size and content size lets the rectangle cover content that overflows
      // its box.
      bounds[i * 4 + 2] = at.x + std::max(l.size.width, l.content_size.width);
      bounds[i * 4 + 3] = at.y + std::max(l.size.height, l.content_size.height);
    }
    // Passing the buffer to DoNotOptimize keeps the stores into bounds from being dropped as
    // unused.
    benchmark::DoNotOptimize(bounds.data());
  }
}
BENCHMARK(BM_ScrollReposition)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
