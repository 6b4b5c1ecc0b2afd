#pragma once
// The flexbox, block and grid layout engine: a tree of styled nodes, leaf measure callbacks,
// and a layout pass that fills in every node's location and size.
//
// Storage is flat: styles, layouts, caches and child lists live in arrays indexed by the node's
// slot, and `clear` keeps their capacity, so rebuilding a tree every pass allocates nothing
// once the arrays have grown. Results of each node are cached by their inputs; changing a
// node's style, children or measure callback clears the caches of the node and its ancestors.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesk/layout/style.h"
#include "vesk/layout/types.h"

namespace layout {

enum class Error : std::uint8_t {
  UnknownNode,     // a handle this tree did not make, or made before the last `clear`
  ChildHasParent,  // a node can only be the child of one parent
  WouldCycle,      // a node cannot be its own ancestor
};
std::string_view describe(Error e) noexcept;

// Measures a leaf's content. `known` holds the content-box sizes the engine has already fixed;
// `available` is the space for the content box along each axis. Returns the content-box size.
// A measure that wraps text should answer, for a definite available width A, the CSS
// fit-content width min(max-content, max(min-content, A)).
using MeasureFn = std::function<Size<float>(KnownSize known, Size<AvailableSpace> available)>;
// Answers a leaf's content width alone, as the measure would, for the queries that use no height
// (a container working out its narrowest and widest widths). A text that wraps gets its widths
// from one line and spares laying itself out at each of them; without one, the measure is asked
// and its height dropped.
using WidthFn = std::function<float(KnownSize known, Size<AvailableSpace> available)>;

namespace detail {
struct Engine;
struct Cache;
struct BoxMemo;
}  // namespace detail

class Tree {
 public:
  Tree();
  ~Tree();
  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // A style passed as an lvalue is copied into the node's slot, over the style of the node the
  // slot last held, so a tree rebuilt every frame copies no style twice and allocates nothing.
  NodeId new_leaf(const Style& style);
  NodeId new_leaf(Style&& style);
  NodeId new_leaf_with_measure(const Style& style, MeasureFn measure, WidthFn width = {});
  NodeId new_leaf_with_measure(Style&& style, MeasureFn measure, WidthFn width = {});
  // A node whose children are `children`, in order; none of them may have a parent yet.
  std::expected<NodeId, Error> new_with_children(const Style& style, std::span<const NodeId> children);
  std::expected<NodeId, Error> new_with_children(Style&& style, std::span<const NodeId> children);

  std::expected<void, Error> add_child(NodeId parent, NodeId child);
  // Replaces the children; the old ones are detached (they stay valid, without a parent).
  std::expected<void, Error> set_children(NodeId parent, std::span<const NodeId> children);
  std::expected<void, Error> set_style(NodeId node, Style style);
  // An empty function makes the node a plain leaf again.
  std::expected<void, Error> set_measure(NodeId node, MeasureFn measure, WidthFn width = {});
  std::expected<void, Error> mark_dirty(NodeId node);

  std::expected<const Style*, Error> style(NodeId node) const;
  std::expected<std::span<const NodeId>, Error> children(NodeId node) const;
  std::expected<std::optional<NodeId>, Error> parent(NodeId node) const;

  // Lays out the subtree of `root` in the given space. The root is sized like a block-level
  // box: an auto width fills a definite available width, an auto height fits the content;
  // percentages of the root refer to the available space where it is definite.
  std::expected<void, Error> compute_layout(NodeId root, Size<AvailableSpace> available);
  // The node's layout from the last pass that reached it.
  std::expected<Layout, Error> layout(NodeId node) const;

  std::size_t node_count() const noexcept { return count_; }
  // Drops every node and keeps the storage. Handles made before are refused afterwards.
  void clear();

 private:
  friend struct detail::Engine;
  static constexpr std::uint32_t kNone = 0xffffffffu;

  struct Meta {
    std::uint32_t children_begin = 0;
    std::uint32_t children_count = 0;
    std::uint32_t parent = kNone;
    std::uint32_t measure = kNone;
    std::uint32_t listed = 0;  // the check of a child list that last met this node
    // The node's cache (detail::Cache): which entries hold answers, and the next size entry to
    // replace. Kept here, beside what every pass reads anyway, so that clearing a cache writes
    // one byte and a fresh node's cache is not touched until it holds something.
    std::uint8_t cache_valid = 0;
    std::uint8_t cache_next = 0;
    std::uint8_t box_valid = 0;  // boxes_ holds the node's box sizes for some parent size
  };

  std::expected<std::uint32_t, Error> slot(NodeId id) const;
  NodeId id_of(std::uint32_t slot) const;
  template <class S>
  NodeId push(S&& style, std::uint32_t measure);
  template <class S>
  NodeId leaf_with_measure(S&& style, MeasureFn measure, WidthFn width);
  template <class S>
  std::expected<NodeId, Error> with_children(S&& style, std::span<const NodeId> children);
  void invalidate(std::uint32_t slot);
  // Marks each child it meets (Meta::listed).
  std::expected<void, Error> check_new_children(std::uint32_t parent, std::span<const NodeId> children);
  void place_children(std::uint32_t parent, std::span<const NodeId> children);

  std::uint32_t generation_;  // never 0, unique in the process
  // Live nodes: the slots below it. The arrays keep the entries of earlier trees beyond it, so
  // that a rebuild overwrites them in place instead of destroying and constructing them.
  std::uint32_t count_ = 0;
  std::uint32_t list_check_ = 0;  // numbers the checks of child lists (see Meta::listed)
  std::vector<Style> styles_;
  std::vector<Meta> meta_;
  std::vector<Layout> layouts_;
  std::vector<detail::Cache> caches_;
  std::vector<detail::BoxMemo> boxes_;
  std::vector<NodeId> child_pool_;
  struct Measures {
    MeasureFn size;
    WidthFn width;  // may be empty
  };
  std::vector<Measures> measures_;
  std::uint32_t measure_count_ = 0;  // live entries of measures_; the rest are kept for reuse
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;  // arena for the layout pass's temporary arrays
};

}  // namespace layout
