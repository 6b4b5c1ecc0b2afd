/*
 * Stores layout nodes as slots in parallel arrays (styles_, meta_, layouts_, caches_, boxes_),
 * each handle packing the slot with the tree's generation, and every call that takes a NodeId
 * checks it through slot(). Each node's child list is one contiguous run in a shared pool, so
 * editing a list appends a fresh run instead of shifting the others. Every edit calls invalidate()
 * from the changed node up to the root. compute_layout builds the root's input from the available
 * space and the root's style, hands the subtree to detail::Engine, and stores the root's result.
 */
#include "vesk/layout/tree.h"

#include <atomic>

#include "vesk/layout/engine.h"

namespace layout {

// Holds the arena the layout pass borrows; kept behind scratch_, so moving the tree leaves the
// arena where it is.
struct Tree::Scratch {
  detail::Arena arena;
};

// Maps each error to a fixed message; the return after the switch answers for a value outside the
// enum.
std::string_view describe(Error e) noexcept {
  switch (e) {
    case Error::UnknownNode: return "unknown layout node";
    case Error::ChildHasParent: return "layout node already has a parent";
    case Error::WouldCycle: return "layout node would become its own ancestor";
  }
  return "layout error";
}

namespace {

// Generations come from one counter for the whole process: a handle carries its tree's
// generation, so a handle from another tree (or from before a `clear`) is refused.
std::uint32_t next_generation() noexcept {
  static std::atomic<std::uint32_t> counter{0};
  // Adding one makes the first generation 1, and the loop skips 0 when the counter wraps, so a
  // default NodeId (value 0, generation 0) never matches any tree.
  std::uint32_t g = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  while (g == 0) g = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return g;
}

}  // namespace

Tree::Tree() : generation_(next_generation()), scratch_(std::make_unique<Scratch>()) {}
Tree::~Tree() = default;
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;

// Both halves must match: a value of 0x0000000500000003 is slot 3 only in a tree of generation 5
// holding more than 3 live nodes. Slots at or past count_ belong to dropped nodes whose entries
// are still kept.
std::expected<std::uint32_t, Error> Tree::slot(NodeId id) const {
  const auto index = static_cast<std::uint32_t>(id.value & 0xffffffffu);
  const auto gen = static_cast<std::uint32_t>(id.value >> 32);
  if (gen != generation_ || index >= count_) return std::unexpected(Error::UnknownNode);
  return index;
}

NodeId Tree::id_of(std::uint32_t s) const {
  return NodeId{(static_cast<std::uint64_t>(generation_) << 32) | s};
}

template <class S>
NodeId Tree::push(S&& style, std::uint32_t measure) {
  // A slot below the arrays' size was left by a tree before clear() and is overwritten in place.
  // Its cache and box entries are not touched; the fresh Meta's zero cache_valid and box_valid
  // mark them empty.
  const std::uint32_t s = count_++;
  if (s < styles_.size()) {
    styles_[s] = std::forward<S>(style);
    meta_[s] = Meta{0, 0, kNone, measure};
    layouts_[s] = Layout{};
  } else {
    styles_.push_back(std::forward<S>(style));
    meta_.push_back(Meta{0, 0, kNone, measure});
    layouts_.push_back(Layout{});
    caches_.emplace_back();
    boxes_.emplace_back();
  }
  return id_of(s);
}

NodeId Tree::new_leaf(const Style& style) { return push(style, kNone); }
NodeId Tree::new_leaf(Style&& style) { return push(std::move(style), kNone); }

template <class S>
NodeId Tree::leaf_with_measure(S&& style, MeasureFn measure, WidthFn width) {
  // An empty measure makes a plain leaf. Otherwise the callback takes the next measures_ entry,
  // reusing one kept from before clear() when there is one, and the node's Meta stores that index.
  if (!measure) return push(std::forward<S>(style), kNone);
  const std::uint32_t m = measure_count_++;
  if (m < measures_.size()) measures_[m] = {std::move(measure), std::move(width)};
  else measures_.push_back({std::move(measure), std::move(width)});
  return push(std::forward<S>(style), m);
}

NodeId Tree::new_leaf_with_measure(const Style& style, MeasureFn measure, WidthFn width) {
  return leaf_with_measure(style, std::move(measure), std::move(width));
}
NodeId Tree::new_leaf_with_measure(Style&& style, MeasureFn measure, WidthFn width) {
  return leaf_with_measure(std::move(style), std::move(measure), std::move(width));
}

// Clears the cache flags of the node and of each ancestor up to the root, so the next pass
// recomputes every cached result above the change. box_valid is left alone; set_style clears it
// itself.
void Tree::invalidate(std::uint32_t s) {
  while (s != kNone) {
    meta_[s].cache_valid = 0;
    meta_[s].cache_next = 0;
    s = meta_[s].parent;
  }
}

// Checks the whole list before any link changes, so a refused call leaves every parent link as it
// was. A child already under this same parent passes, which lets set_children keep or reorder
// existing children. A parent of kNone skips the cycle walk, since new_with_children's parent does
// not exist yet.
std::expected<void, Error> Tree::check_new_children(std::uint32_t parent, std::span<const NodeId> children) {
  // A child listed twice is found by the mark this check leaves on each child, in one pass
  // however long the list.
  if (++list_check_ == 0) {
    // When the counter wraps to 0, every mark is wiped and numbering restarts at 1, so an old mark
    // cannot equal the new number and report a false duplicate.
    for (Meta& m : meta_) m.listed = 0;
    list_check_ = 1;
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    auto c = slot(children[i]);
    if (!c) return std::unexpected(c.error());
    if (meta_[*c].parent != kNone && meta_[*c].parent != parent)
      return std::unexpected(Error::ChildHasParent);
    std::uint32_t& listed = meta_[*c].listed;
    // A node listed twice meets this check's own number the second time: {a, b, a} fails on the
    // third entry.
    if (listed == list_check_) return std::unexpected(Error::ChildHasParent);
    listed = list_check_;
    // The child may not be the parent or one of its ancestors.
    if (parent != kNone)
      for (std::uint32_t a = parent; a != kNone; a = meta_[a].parent)
        if (a == *c) return std::unexpected(Error::WouldCycle);
  }
  return {};
}

// Expects a list that passed check_new_children. A child in both the old and new lists is detached
// first and gets its parent back in the loop below.
void Tree::place_children(std::uint32_t parent, std::span<const NodeId> children) {
  Meta& m = meta_[parent];
  // Old children lose their parent; the pool keeps their old entries until `clear`.
  for (std::uint32_t i = 0; i < m.children_count; ++i)
    meta_[child_pool_[m.children_begin + i].value & 0xffffffffu].parent = kNone;
  m.children_begin = static_cast<std::uint32_t>(child_pool_.size());
  m.children_count = static_cast<std::uint32_t>(children.size());
  for (NodeId c : children) {
    child_pool_.push_back(c);
    meta_[c.value & 0xffffffffu].parent = parent;
  }
  // Only the parent and its ancestors are invalidated; detached children keep their caches.
  invalidate(parent);
}

template <class S>
std::expected<NodeId, Error> Tree::with_children(S&& style, std::span<const NodeId> children) {
  // Checking before push means a refused list creates no node.
  if (auto ok = check_new_children(kNone, children); !ok) return std::unexpected(ok.error());
  const NodeId id = push(std::forward<S>(style), kNone);
  place_children(static_cast<std::uint32_t>(id.value & 0xffffffffu), children);
  return id;
}

std::expected<NodeId, Error> Tree::new_with_children(const Style& style, std::span<const NodeId> children) {
  return with_children(style, children);
}
std::expected<NodeId, Error> Tree::new_with_children(Style&& style, std::span<const NodeId> children) {
  return with_children(std::move(style), children);
}

std::expected<void, Error> Tree::add_child(NodeId parent, NodeId child) {
  auto p = slot(parent);
  if (!p) return std::unexpected(p.error());
  auto c = slot(child);
  if (!c) return std::unexpected(c.error());
  // Unlike set_children, this refuses any child that already has a parent, including this same
  // parent.
  if (meta_[*c].parent != kNone) return std::unexpected(Error::ChildHasParent);
  const NodeId one[] = {child};
  if (auto ok = check_new_children(*p, one); !ok) return std::unexpected(ok.error());
  // Children are kept contiguous: the list moves to the end of the pool when it grows.
  Meta& m = meta_[*p];
  const std::uint32_t old_begin = m.children_begin, old_count = m.children_count;
  // A list that is not the last run in the pool is copied to the end so the child can follow it: a
  // list at 4..5 with the pool at size 10 moves to 10..11, the child goes to 12, and the old run
  // stays unused until clear().
  if (old_begin + old_count != child_pool_.size()) {
    m.children_begin = static_cast<std::uint32_t>(child_pool_.size());
    for (std::uint32_t i = 0; i < old_count; ++i) child_pool_.push_back(child_pool_[old_begin + i]);
  }
  child_pool_.push_back(child);
  ++m.children_count;
  meta_[*c].parent = *p;
  invalidate(*p);
  return {};
}

std::expected<void, Error> Tree::set_children(NodeId parent, std::span<const NodeId> children) {
  auto p = slot(parent);
  if (!p) return std::unexpected(p.error());
  if (auto ok = check_new_children(*p, children); !ok) return std::unexpected(ok.error());
  place_children(*p, children);
  return {};
}

std::expected<void, Error> Tree::set_style(NodeId node, Style style) {
  auto s = slot(node);
  if (!s) return std::unexpected(s.error());
  // A new style can change the box sizes, so the stored box is marked stale along with the caches.
  styles_[*s] = std::move(style);
  meta_[*s].box_valid = 0;
  invalidate(*s);
  return {};
}

std::expected<void, Error> Tree::set_measure(NodeId node, MeasureFn measure, WidthFn width) {
  auto s = slot(node);
  if (!s) return std::unexpected(s.error());
  Meta& m = meta_[*s];
  // Clearing empties the entry but keeps its index in measures_ until clear(); replacing reuses
  // the node's index; a first callback takes the next entry as leaf_with_measure does.
  if (!measure) {
    if (m.measure != kNone) measures_[m.measure] = {};
    m.measure = kNone;
  } else if (m.measure != kNone) {
    measures_[m.measure] = {std::move(measure), std::move(width)};
  } else {
    m.measure = measure_count_++;
    if (m.measure < measures_.size()) measures_[m.measure] = {std::move(measure), std::move(width)};
    else measures_.push_back({std::move(measure), std::move(width)});
  }
  invalidate(*s);
  return {};
}

std::expected<void, Error> Tree::mark_dirty(NodeId node) {
  auto s = slot(node);
  if (!s) return std::unexpected(s.error());
  invalidate(*s);
  return {};
}

std::expected<const Style*, Error> Tree::style(NodeId node) const {
  auto s = slot(node);
  if (!s) return std::unexpected(s.error());
  // Points into styles_, so creating a node that grows the array moves it.
  return &styles_[*s];
}

std::expected<std::span<const NodeId>, Error> Tree::children(NodeId node) const {
  auto s = slot(node);
  if (!s) return std::unexpected(s.error());
  const Meta& m = meta_[*s];
  // Views child_pool_ directly; any edit that appends to the pool can move it.
  return std::span<const NodeId>(child_pool_.data() + m.children_begin, m.children_count);
}

std::expected<std::optional<NodeId>, Error> Tree::parent(NodeId node) const {
  auto s = slot(node);
  if (!s) return std::unexpected(s.error());
  if (meta_[*s].parent == kNone) return std::optional<NodeId>{};
  return std::optional<NodeId>{id_of(meta_[*s].parent)};
}

std::expected<Layout, Error> Tree::layout(NodeId node) const {
  auto s = slot(node);
  if (!s) return std::unexpected(s.error());
  return layouts_[*s];
}

std::expected<void, Error> Tree::compute_layout(NodeId root, Size<AvailableSpace> available) {
  auto r = slot(root);
  if (!r) return std::unexpected(r.error());
  detail::Engine engine{*this, scratch_->arena};
  const Style& s = styles_[*r];
  // Percentages of the root refer to the available space where definite: definite(800) by
  // max_content gives {800, none}.
  const Size<detail::OptF> parent{available.width.as_definite(), available.height.as_definite()};
  const detail::BoxSizes b = detail::box_sizes(s, parent);
  const Rect<float> m = detail::resolve_rect(s.margin, parent.width);
  detail::Input in;
  in.parent = parent;
  in.available = {detail::shrink_space(available.width, detail::horizontal(m)),
                  detail::shrink_space(available.height, detail::vertical(m))};
  in.perform = true;
  // Like a block-level box: an automatic width fills a definite space.
  if (!b.size.width && available.width.is_definite() && s.display != Display::None)
    in.known.width = std::max(detail::clamp_size(in.available.width.value, b.min.width, b.max.width),
                              detail::horizontal(b.pb));
  const detail::Output out = engine.compute(*r, in);
  Layout& l = layouts_[*r];
  // The root's location is its left and top margin.
  l.location = {m.left, m.top};
  l.size = out.size;
  l.content_size = out.content;
  return {};
}

void Tree::clear() {
  // A fresh generation makes every older handle fail slot(). The arrays keep their entries for
  // push to overwrite, the pool empties, and the live measure callbacks are emptied so whatever
  // they hold is released now.
  generation_ = next_generation();
  count_ = 0;
  child_pool_.clear();
  for (std::uint32_t i = 0; i < measure_count_; ++i) measures_[i] = {};
  measure_count_ = 0;
}

}  // namespace layout
