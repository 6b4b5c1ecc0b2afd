#pragma once
// Inside of the layout engine, shared by its algorithm files; not for use outside vesk/layout.
//
// Every node is computed by `Engine::compute` from an `Input`: the border-box sizes its parent
// has already fixed, the basis for its percentages, and the space available to its border box
// (margins already taken out). In size mode it answers its border-box size only; in perform
// mode it also places its children (writing their layouts). A container whose width is not
// fixed first settles it from its content (fit-content in a definite space, else the min- or
// max-content width), so the flex, block and grid algorithms always run with a known width.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "vesk/layout/tree.h"

namespace layout::detail {

using OptF = std::optional<float>;
inline constexpr float kInf = std::numeric_limits<float>::infinity();

enum class Want : std::uint8_t { Both, Width, Height };

struct Input {
  KnownSize known;
  Size<OptF> parent;  // what percentages refer to
  Size<AvailableSpace> available;
  bool perform = false;
  // Size by content alone: the node's own size, min and max properties are ignored (the
  // content-based minimum of flex items needs this).
  bool content_only = false;
  // The known height is the used height, but children's percentages may not refer to it (a
  // flex item's size after flexing in a container of automatic main size, for instance).
  bool height_indefinite = false;
  Want want = Want::Both;
  bool operator==(const Input&) const = default;
};

struct Output {
  Size<float> size;
  Size<float> content;
};

// A normalized Input in a compact form for the node caches: the sizes as plain floats (0 where
// absent) and what is absent, the kinds of space and the flags packed into one word. Lookups
// compare it as the Input would compare (floats by value, absent equal to absent), and a node's
// entries take a few cache lines rather than a dozen.
struct CacheKey {
  float known_w = 0, known_h = 0, parent_w = 0, parent_h = 0, avail_w = 0, avail_h = 0;
  std::uint32_t bits = 0;

  static constexpr std::uint32_t kKnownW = 1u << 0, kKnownH = 1u << 1, kParentW = 1u << 2,
                                 kParentH = 1u << 3, kContentOnly = 1u << 8,
                                 kHeightIndefinite = 1u << 9, kPerform = 1u << 10;
  static constexpr unsigned kAvailWShift = 4, kAvailHShift = 6, kWantShift = 11;
  static constexpr std::uint32_t kWantMask = 3u << kWantShift;

  // The key of `in` once normalized: a known size makes the available space on its axis
  // irrelevant, so it takes the known size's place (more lookups then hit); without a known
  // height the height cannot be indefinite; a perform pass wants both sizes. Reads the Input
  // field by field: it was usually just written that way.
  static CacheKey of(const Input& in) {
    CacheKey k;
    std::uint32_t b = 0;
    std::uint32_t kind_w = static_cast<std::uint32_t>(in.available.width.kind);
    std::uint32_t kind_h = static_cast<std::uint32_t>(in.available.height.kind);
    k.avail_w = in.available.width.value;
    k.avail_h = in.available.height.value;
    if (in.known.width.has_value()) {
      k.known_w = k.avail_w = *in.known.width;
      kind_w = static_cast<std::uint32_t>(AvailableSpace::Kind::Definite);
      b |= kKnownW;
    }
    if (in.known.height.has_value()) {
      k.known_h = k.avail_h = *in.known.height;
      kind_h = static_cast<std::uint32_t>(AvailableSpace::Kind::Definite);
      b |= kKnownH;
      if (in.height_indefinite) b |= kHeightIndefinite;
    }
    if (in.parent.width.has_value()) k.parent_w = *in.parent.width, b |= kParentW;
    if (in.parent.height.has_value()) k.parent_h = *in.parent.height, b |= kParentH;
    b |= kind_w << kAvailWShift;
    b |= kind_h << kAvailHShift;
    if (in.content_only) b |= kContentOnly;
    if (in.perform) b |= kPerform | (static_cast<std::uint32_t>(Want::Both) << kWantShift);
    else b |= static_cast<std::uint32_t>(in.want) << kWantShift;
    k.bits = b;
    return k;
  }
  // The normalized Input this key stands for.
  Input input() const {
    Input in;
    if (bits & kKnownW) in.known.width = known_w;
    if (bits & kKnownH) in.known.height = known_h;
    if (bits & kParentW) in.parent.width = parent_w;
    if (bits & kParentH) in.parent.height = parent_h;
    in.available.width = {static_cast<AvailableSpace::Kind>((bits >> kAvailWShift) & 3u), avail_w};
    in.available.height = {static_cast<AvailableSpace::Kind>((bits >> kAvailHShift) & 3u), avail_h};
    in.perform = (bits & kPerform) != 0;
    in.content_only = (bits & kContentOnly) != 0;
    in.height_indefinite = (bits & kHeightIndefinite) != 0;
    in.want = want();
    return in;
  }
  bool has(std::uint32_t bit) const { return (bits & bit) != 0; }
  Want want() const { return static_cast<Want>((bits & kWantMask) >> kWantShift); }
  bool same_sizes(const CacheKey& o) const {
    return known_w == o.known_w && known_h == o.known_h && parent_w == o.parent_w &&
           parent_h == o.parent_h && avail_w == o.avail_w && avail_h == o.avail_h;
  }
  bool operator==(const CacheKey& o) const { return bits == o.bits && same_sizes(o); }
  // Whether an answer computed for this key answers `want`: the same sizes, space and
  // content-only flag, and at least as much of the size as is wanted.
  bool satisfies(const CacheKey& want) const {
    constexpr std::uint32_t ignored = kHeightIndefinite | kPerform | kWantMask;
    if (((bits ^ want.bits) & ~ignored) != 0 || !same_sizes(want)) return false;
    return this->want() == want.want() || this->want() == Want::Both;
  }
};

struct CacheEntry {
  CacheKey key;
  Output out;
};

// Which entries of a node's cache hold answers lives in the node's record (Tree::Meta), so that
// clearing a cache writes one byte.
struct Cache {
  static constexpr std::uint8_t kFinal = 1;  // bit of final_layout; sizes[i] is bit i + 1
  static constexpr std::size_t kSizes = 5;
  CacheEntry final_layout;  // the last perform pass: the subtree's layouts match it
  std::array<CacheEntry, kSizes> sizes;
};

// Bump allocator for the temporary arrays of one layout pass. Blocks are kept between passes,
// and pointers stay valid until the scope that made them ends, whatever nested calls allocate.
class Arena {
 public:
  struct Mark {
    std::size_t block = 0;
    std::size_t used = 0;
  };
  Mark mark() const noexcept { return {current_, used_}; }
  void release(Mark m) noexcept {
    current_ = m.block;
    used_ = m.used;
  }

  template <class T>
  T* make(std::size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (n == 0) return nullptr;
    std::byte* p = take(n * sizeof(T), alignof(T));
    T* out = reinterpret_cast<T*>(p);
    if constexpr (std::is_trivially_default_constructible_v<T>) {
      for (std::size_t i = 0; i < n; ++i) new (out + i) T{};
    } else {
      // Every member of the records made here has an initializer, and default-initializing
      // runs just those: value-initializing would first clear each record with a string
      // instruction, slow to start for a record of a hundred bytes.
      for (std::size_t i = 0; i < n; ++i) new (out + i) T;
    }
    return out;
  }

 private:
  // Room in the current block, or null when it has none (or there is no block yet).
  std::byte* fit(std::size_t bytes, std::size_t align) {
    if (current_ >= blocks_.size()) return nullptr;
    Block& b = blocks_[current_];
    const std::size_t start = (used_ + align - 1) / align * align;
    if (start + bytes > b.size) return nullptr;
    used_ = start + bytes;
    return b.data.get() + start;
  }
  // The common case inline: the current block has room.
  std::byte* take(std::size_t bytes, std::size_t align) {
    if (std::byte* p = fit(bytes, align)) return p;
    return raw(bytes, align);
  }
  std::byte* raw(std::size_t bytes, std::size_t align);
  struct Block {
    std::unique_ptr<std::byte[]> data;
    std::size_t size = 0;
  };
  std::vector<Block> blocks_;
  std::size_t current_ = 0;
  std::size_t used_ = 0;
};

class ArenaScope {
 public:
  explicit ArenaScope(Arena& a) : arena_(a), mark_(a.mark()) {}
  ~ArenaScope() { arena_.release(mark_); }
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  Arena& arena_;
  Arena::Mark mark_;
};

// ---- small helpers -------------------------------------------------------------------------

inline float clamp_size(float v, OptF lo, OptF hi) {
  if (hi) v = std::min(v, *hi);
  if (lo) v = std::max(v, *lo);  // a minimum wins over a smaller maximum, as in CSS
  return v;
}
inline OptF clamp_opt(OptF v, OptF lo, OptF hi) {
  if (!v) return v;
  return clamp_size(*v, lo, hi);
}
inline OptF sub(OptF v, float d) {
  if (!v) return v;
  return std::max(0.0f, *v - d);
}
inline Rect<float> resolve_rect(const Rect<Dimension>& r, OptF reference) {
  return {r.left.resolve_or_zero(reference), r.right.resolve_or_zero(reference),
          r.top.resolve_or_zero(reference), r.bottom.resolve_or_zero(reference)};
}
inline float horizontal(const Rect<float>& r) { return r.left + r.right; }
inline float vertical(const Rect<float>& r) { return r.top + r.bottom; }

inline AvailableSpace shrink_space(AvailableSpace a, float by) {
  if (a.kind == AvailableSpace::Kind::Definite) return AvailableSpace::definite(std::max(0.0f, a.value - by));
  return a;
}

inline bool is_stretchy(Align a) { return a == Align::Stretch; }

// The offset of a box within `free` space along one axis for its align-self (or, in grid,
// justify-self) value; stretch and the start values put it at the start. Flex and grid share
// it: grid treats the flex-relative values as their plain counterparts.
inline float self_align_offset(Align a, float free) {
  switch (a) {
    case Align::End:
    case Align::FlexEnd: return free;
    case Align::Center: return free / 2;
    default: return 0;
  }
}

// What space-around and space-evenly do when the free space is negative (the content
// overflows). Flexbox centres the content, overflowing at both ends. CSS grid's fallback for
// them is "safe": the content starts at the start edge and overflows at the end only, so
// nothing becomes unreachable before the start.
enum class OverflowFallback : std::uint8_t { Center, Start };

// The offset of the first box and the extra space between boxes for a justify-content or
// align-content value, given the free space and the number of boxes (flex lines, flex items
// or grid tracks).
void distribute_content(AlignContent mode, float free, std::uint32_t count, OverflowFallback fallback,
                        float& start, float& between);

// The node's border box sizes from its style: resolved, clamped; none where auto.
struct BoxSizes {
  Rect<float> padding;
  Rect<float> border;
  Rect<float> pb;  // padding + border
  Size<OptF> size;
  Size<OptF> min;
  Size<OptF> max;
};
BoxSizes box_sizes(const Style& s, Size<OptF> parent);

// The last box sizes worked out for a node and the parent size they were worked out against: a
// pass asks for the same node's box against the same parent several times (as an item of its
// container, then as a container itself, again when placed).
struct BoxMemo {
  Size<OptF> parent;
  BoxSizes sizes;
};

// The inner height the children's percentages refer to, if it is definite.
inline OptF percent_height(const Input& in, const BoxSizes& b) {
  OptF h = (in.known.height && !in.height_indefinite) ? in.known.height
           : in.content_only                          ? OptF{}
                                                      : b.size.height;
  return sub(h, vertical(b.pb));
}

struct Engine {
  Tree& tree;
  Arena& arena;

  const Style& style(std::uint32_t n) const { return tree.styles_[n]; }
  std::uint32_t child_count(std::uint32_t n) const { return tree.meta_[n].children_count; }
  std::uint32_t child(std::uint32_t n, std::uint32_t i) const {
    return static_cast<std::uint32_t>(tree.child_pool_[tree.meta_[n].children_begin + i].value &
                                      0xffffffffu);
  }
  Layout& layout_of(std::uint32_t n) { return tree.layouts_[n]; }
  // box_sizes(style(n), parent), remembered per node.
  BoxSizes box(std::uint32_t n, Size<OptF> parent) {
    Tree::Meta& m = tree.meta_[n];
    BoxMemo& memo = tree.boxes_[n];
    if (m.box_valid && memo.parent == parent) return memo.sizes;
    memo.sizes = box_sizes(style(n), parent);
    memo.parent = parent;
    m.box_valid = 1;
    return memo.sizes;
  }

  Output compute(std::uint32_t n, const Input& in);
  Output compute_uncached(std::uint32_t n, const Input& in);
  Output leaf(std::uint32_t n, const Input& in);
  Output block(std::uint32_t n, const Input& in);
  Output flex(std::uint32_t n, const Input& in);
  Output grid(std::uint32_t n, const Input& in);

  // Content-based border-box width under a min- or max-content constraint (the node's own
  // width, min and max are the caller's business).
  float block_intrinsic_width(std::uint32_t n, AvailableSpace::Kind kind, Size<OptF> parent);
  float flex_intrinsic_width(std::uint32_t n, AvailableSpace::Kind kind, Size<OptF> parent);
  float grid_intrinsic_width(std::uint32_t n, AvailableSpace::Kind kind, Size<OptF> parent);

  // The outer (margin-box) width of `c` under a min- or max-content constraint, percentages of
  // it referring to `basis` (none while the container's own size is being found).
  float width_contribution(std::uint32_t c, AvailableSpace::Kind kind, Size<OptF> basis);

  // Sets the subtree of a display:none node to empty layouts.
  void hide(std::uint32_t n);
  bool in_flow(std::uint32_t c) const {
    const Style& s = style(c);
    return s.display != Display::None && s.position != Position::Absolute;
  }

  // Places the absolutely positioned children of `n` (border-box size `size`) against its
  // padding box. `static_pos(index, child, size, margins)` gives where a child with no insets
  // on an axis goes: its margin box's corner in `n`'s border-box coordinates.
  template <class StaticPos>
  void layout_absolute(std::uint32_t n, Size<float> size, const Rect<float>& border,
                       Size<float>& content_extent, StaticPos&& static_pos);

  // Adds a placed child's box to its parent's content extent.
  void extend_content(std::uint32_t c, Size<float>& extent);
  // The relative-position offset of an in-flow child against its container's inner size.
  static Point relative_offset(const Style& s, Size<OptF> inner);
};

template <class StaticPos>
void Engine::layout_absolute(std::uint32_t n, Size<float> size, const Rect<float>& border,
                             Size<float>& content_extent, StaticPos&& static_pos) {
  const std::uint32_t count = child_count(n);
  const float cb_w = std::max(0.0f, size.width - horizontal(border));
  const float cb_h = std::max(0.0f, size.height - vertical(border));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t c = child(n, i);
    const Style& cs = style(c);
    if (cs.display == Display::None || cs.position != Position::Absolute) continue;
    const Size<OptF> cb{cb_w, cb_h};
    const BoxSizes b = box(c, cb);
    const OptF l = cs.inset.left.resolve(cb_w), r = cs.inset.right.resolve(cb_w);
    const OptF t = cs.inset.top.resolve(cb_h), bo = cs.inset.bottom.resolve(cb_h);
    const Rect<float> m = resolve_rect(cs.margin, cb_w);  // auto margins count as 0
    OptF w = b.size.width, h = b.size.height;
    if (!w && l && r) w = clamp_size(cb_w - *l - *r - horizontal(m), b.min.width, b.max.width);
    if (!h && t && bo) h = clamp_size(cb_h - *t - *bo - vertical(m), b.min.height, b.max.height);
    if (w) w = std::max(*w, horizontal(b.pb));
    if (h) h = std::max(*h, vertical(b.pb));
    Input in;
    in.known = {w, h};
    in.parent = cb;
    in.available = {AvailableSpace::definite(std::max(0.0f, cb_w - l.value_or(0) - r.value_or(0) - horizontal(m))),
                    AvailableSpace::definite(std::max(0.0f, cb_h - t.value_or(0) - bo.value_or(0) - vertical(m)))};
    in.perform = true;
    const Output out = compute(c, in);
    const Point sp = static_pos(i, c, out.size, m);
    Layout& lay = layout_of(c);
    lay.size = out.size;
    lay.content_size = out.content;
    lay.location.x = l   ? border.left + *l + m.left
                     : r ? border.left + cb_w - *r - m.right - out.size.width
                         : sp.x + m.left;
    lay.location.y = t    ? border.top + *t + m.top
                     : bo ? border.top + cb_h - *bo - m.bottom - out.size.height
                          : sp.y + m.top;
    extend_content(c, content_extent);
  }
}

}  // namespace layout::detail
