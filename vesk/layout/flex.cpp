// Flexbox layout: the algorithm of CSS Flexible Box Layout, section 9, for a container whose
// width is already settled (see Engine::compute_uncached). Engine::flex at the end reads as
// the algorithm's list of steps; each step is a member of FlexLayout, which holds what the
// steps share: the container's settled sizes, its items and its lines.

#include "vesk/layout/engine.h"

namespace layout::detail {
namespace {

struct Item {
  std::uint32_t node = 0;
  float m_main_start = 0, m_main_end = 0, m_cross_start = 0, m_cross_end = 0;
  bool auto_main_start = false, auto_main_end = false;
  bool auto_cross_start = false, auto_cross_end = false;
  OptF size_main, size_cross, max_main, min_cross, max_cross;
  OptF min_main;          // resolved when not auto
  bool min_auto = false;  // min-width/-height: auto, content-based minimum not yet known
  float pb_main = 0, pb_cross = 0;
  Align align = Align::Stretch;
  float grow = 0, shrink = 0;
  float base = 0, hypo = 0, target = 0;
  bool frozen = false;
  float violation = 0;
  float hypo_cross = 0, cross = 0;
  float pos_main = 0, pos_cross = 0;
  std::uint32_t line = 0;

  float m_main() const { return m_main_start + m_main_end; }
  float m_cross() const { return m_cross_start + m_cross_end; }
  // Takes the cross size of its line: align-self stretch, no cross size of its own and no
  // automatic cross margin.
  bool stretched() const {
    return align == Align::Stretch && !size_cross && !auto_cross_start && !auto_cross_end;
  }
};

struct Line {
  std::uint32_t begin = 0, end = 0;
  float cross = 0;
  float offset = 0;
};

// What one round of resolving a line's flexible lengths shares out.
struct FreeSpace {
  bool any_unfrozen = false;
  float remaining = 0;
  float factors = 0;     // sum of the unfrozen items' grow (or shrink) factors
  float scaled_sum = 0;  // sum of the unfrozen items' scaled shrink factors
};

template <class T>
Size<T> sized(bool row, T main, T cross) {
  return row ? Size<T>{main, cross} : Size<T>{cross, main};
}
template <class T>
T main_of(bool row, const Size<T>& s) {
  return row ? s.width : s.height;
}
template <class T>
T cross_of(bool row, const Size<T>& s) {
  return row ? s.height : s.width;
}

bool is_end(AlignContent a) { return a == AlignContent::End || a == AlignContent::FlexEnd; }

// The steps below are defined inline, so that the compiler folds them back into Engine::flex:
// as separate calls they cost the layout benchmark about 1% more instructions.
class FlexLayout {
 public:
  FlexLayout(Engine& e, std::uint32_t n, const Input& in);

  // Steps, in the order Engine::flex runs them.
  void collect_items();
  void compute_flex_base_sizes();
  void collect_lines();
  void main_size_from_longest_line();
  void resolve_flexible_lengths();
  void compute_hypothetical_cross_sizes();
  void compute_cross_sizes();
  void stretch_lines();
  void determine_item_cross_sizes();
  void justify_main_axis();
  void align_lines();
  void align_items_in_lines();
  Size<float> place_items();
  void place_absolute_children(Size<float> size, Size<float>& extent);

  // False for a column of automatic height until main_size_from_longest_line.
  bool has_main_size() const { return inner_main_.has_value(); }
  // A column asked for its height alone has its answer once its main size is known.
  bool only_height_wanted() const { return !row_ && !in_.perform && in_.want == Want::Height; }
  // The border-box size: a row's once its cross size is known, a column's once its main size is.
  Size<float> size() const {
    return row_ ? Size<float>{w_, cross_size_ + pbh_} : Size<float>{w_, main_size_ + pbh_};
  }
  Size<float> content_size(Size<float> size, Size<float> extent) const {
    return {std::max(size.width, extent.width + b_.pb.right),
            std::max(size.height, extent.height + b_.pb.bottom)};
  }

 private:
  void describe_item(Item& it, std::uint32_t c, const Style& cs) const;
  OptF measure_cross(const Item& it) const;
  [[gnu::always_inline]] Input item_input(const Item& it, OptF main, AvailableSpace main_space,
                                          Want want) const;
  void ensure_min(Item& it);
  void resolve_line(const Line& line);
  FreeSpace remaining_free_space(std::uint32_t lb, std::uint32_t le, float gaps,
                                 bool growing) const;
  void distribute_free_space(std::uint32_t lb, std::uint32_t le, bool growing, const FreeSpace& f);
  float clamp_targets(std::uint32_t lb, std::uint32_t le);
  void freeze_violations(std::uint32_t lb, std::uint32_t le, float violation);
  AlignContent main_axis_justify() const;
  void justify_line(const Line& line, AlignContent justify);
  Point absolute_static_position(std::uint32_t c, Size<float> csize, const Rect<float>& m) const;
  // The inner height's minimum and maximum, which bound a row's cross size and a column's
  // automatic main size.
  OptF min_inner_h() const { return in_.content_only ? OptF{} : sub(b_.min.height, pbh_); }
  OptF max_inner_h() const { return in_.content_only ? OptF{} : sub(b_.max.height, pbh_); }

  Engine& e_;
  const std::uint32_t n_;
  const Input& in_;
  const Style& s_;
  const bool row_;
  const bool reverse_;
  const bool wrap_;
  const BoxSizes b_;
  const float pbw_, pbh_;
  const float w_;
  const float inner_w_;
  // The inner main size: none until main_size_from_longest_line when not definite (a column of
  // automatic height).
  OptF inner_main_;
  float main_size_ = 0;
  float main_gap_ = 0, cross_gap_ = 0;
  OptF inner_cross_;
  OptF pct_h_;
  Size<OptF> basis_;
  // A column's items are definite in height after flexing only if the column's height is.
  bool main_definite_ = false;
  Align align_items_ = Align::Stretch;
  AvailableSpace cross_space_;
  Want want_main_ = Want::Width, want_cross_ = Want::Height;
  AlignContent align_content_ = AlignContent::Stretch;

  Item* items_ = nullptr;
  std::uint32_t count_ = 0;
  Line* lines_ = nullptr;
  std::uint32_t line_count_ = 1;
  float lines_cross_ = 0;  // the lines' cross sizes and the gaps between them
  float cross_size_ = 0;   // the container's inner cross size
};

inline FlexLayout::FlexLayout(Engine& e, std::uint32_t n, const Input& in)
    : e_(e),
      n_(n),
      in_(in),
      s_(e.style(n)),
      row_(s_.flex_direction == FlexDirection::Row ||
           s_.flex_direction == FlexDirection::RowReverse),
      reverse_(s_.flex_direction == FlexDirection::RowReverse ||
               s_.flex_direction == FlexDirection::ColumnReverse),
      wrap_(s_.flex_wrap == FlexWrap::Wrap),
      b_(e.box(n, in.parent)),
      pbw_(horizontal(b_.pb)),
      pbh_(vertical(b_.pb)),
      w_(*in.known.width),
      inner_w_(std::max(0.0f, w_ - pbw_)) {
  OptF h = in.known.height;
  if (!h && !in.content_only) h = b_.size.height;
  const OptF inner_h = sub(h, pbh_);
  const float gap_w = s_.gap.width.resolve_or_zero(inner_w_);
  pct_h_ = percent_height(in, b_);
  const float gap_h = s_.gap.height.resolve_or_zero(pct_h_);
  main_gap_ = row_ ? gap_w : gap_h;
  cross_gap_ = row_ ? gap_h : gap_w;
  inner_main_ = row_ ? OptF(inner_w_) : inner_h;
  if (inner_main_) main_size_ = *inner_main_;
  inner_cross_ = row_ ? inner_h : OptF(inner_w_);
  basis_ = {inner_w_, pct_h_};
  main_definite_ = row_ || pct_h_.has_value();
  align_items_ = s_.align_items.value_or(Align::Stretch);
  cross_space_ = inner_cross_ ? AvailableSpace::definite(*inner_cross_)
                              : (row_ ? shrink_space(in.available.height, pbh_)
                                      : AvailableSpace::definite(inner_w_));
  want_main_ = row_ ? Want::Width : Want::Height;
  want_cross_ = row_ ? Want::Height : Want::Width;
  align_content_ = s_.align_content.value_or(AlignContent::Stretch);
}

// ---- items -----------------------------------------------------------------------------------

// The in-flow children become items; display:none ones are hidden, absolutely positioned ones
// wait for place_absolute_children.
inline void FlexLayout::collect_items() {
  const std::uint32_t total = e_.child_count(n_);
  items_ = e_.arena.make<Item>(total);
  for (std::uint32_t i = 0; i < total; ++i) {
    const std::uint32_t c = e_.child(n_, i);
    const Style& cs = e_.style(c);
    if (cs.display == Display::None) {
      if (in_.perform) e_.hide(c);
      continue;
    }
    if (cs.position == Position::Absolute) continue;
    describe_item(items_[count_++], c, cs);
  }
}

// An item's margins, sizes and flex factors along the container's axes (written in place: the
// items live in the arena).
inline void FlexLayout::describe_item(Item& it, std::uint32_t c, const Style& cs) const {
  it.node = c;
  const BoxSizes cb = e_.box(c, basis_);
  const Rect<float> m = resolve_rect(cs.margin, inner_w_);
  if (row_) {
    it.m_main_start = m.left, it.m_main_end = m.right, it.m_cross_start = m.top, it.m_cross_end = m.bottom;
    it.auto_main_start = cs.margin.left.is_auto(), it.auto_main_end = cs.margin.right.is_auto();
    it.auto_cross_start = cs.margin.top.is_auto(), it.auto_cross_end = cs.margin.bottom.is_auto();
  } else {
    it.m_main_start = m.top, it.m_main_end = m.bottom, it.m_cross_start = m.left, it.m_cross_end = m.right;
    it.auto_main_start = cs.margin.top.is_auto(), it.auto_main_end = cs.margin.bottom.is_auto();
    it.auto_cross_start = cs.margin.left.is_auto(), it.auto_cross_end = cs.margin.right.is_auto();
  }
  if (it.auto_main_start) it.m_main_start = 0;
  if (it.auto_main_end) it.m_main_end = 0;
  if (it.auto_cross_start) it.m_cross_start = 0;
  if (it.auto_cross_end) it.m_cross_end = 0;
  it.size_main = main_of(row_, cb.size);
  it.size_cross = cross_of(row_, cb.size);
  it.max_main = main_of(row_, cb.max);
  it.min_cross = cross_of(row_, cb.min);
  it.max_cross = cross_of(row_, cb.max);
  it.pb_main = row_ ? horizontal(cb.pb) : vertical(cb.pb);
  it.pb_cross = row_ ? vertical(cb.pb) : horizontal(cb.pb);
  const bool scroll = cs.overflow.width == Overflow::Hidden || cs.overflow.height == Overflow::Hidden;
  if ((row_ ? cs.min_size.width : cs.min_size.height).is_auto()) {
    if (scroll) it.min_main = 0.0f;
    else it.min_auto = true;
  } else {
    it.min_main = main_of(row_, cb.min).value_or(0.0f);
  }
  it.align = cs.align_self.value_or(align_items_);
  it.grow = cs.flex_grow;
  it.shrink = cs.flex_shrink;
}

// The cross size items are measured at: a stretched item of a single-line container with a
// definite cross size already has its final cross size.
inline OptF FlexLayout::measure_cross(const Item& it) const {
  if (it.size_cross) return it.size_cross;
  if (!wrap_ && inner_cross_ && it.stretched())
    return std::max(clamp_size(*inner_cross_ - it.m_cross(), it.min_cross, it.max_cross), it.pb_cross);
  return std::nullopt;
}

// What an item is measured with along one axis: `main` and `main_space` on the main axis, the
// measuring cross size on the other.
inline Input FlexLayout::item_input(const Item& it, OptF main, AvailableSpace main_space,
                                    Want want) const {
  Input q;
  q.parent = basis_;
  q.known = sized<OptF>(row_, main, measure_cross(it));
  q.height_indefinite = !row_ && !main_definite_;
  q.available = sized(row_, main_space, shrink_space(cross_space_, it.m_cross()));
  q.want = want;
  return q;
}

// The content-based minimum main size (automatic minimum of a flex item).
inline void FlexLayout::ensure_min(Item& it) {
  if (!it.min_auto) return;
  Input q = item_input(it, std::nullopt, AvailableSpace::min_content(), want_main_);
  q.content_only = true;
  float v = main_of(row_, e_.compute(it.node, q).size);
  if (it.size_main) v = std::min(v, *it.size_main);
  if (it.max_main) v = std::min(v, *it.max_main);
  it.min_main = std::max(v, it.pb_main);
  it.min_auto = false;
}

// Flex base size and hypothetical main size of each item.
inline void FlexLayout::compute_flex_base_sizes() {
  for (std::uint32_t i = 0; i < count_; ++i) {
    Item& it = items_[i];
    const Style& cs = e_.style(it.node);
    OptF fb = cs.flex_basis.resolve(row_ ? OptF(inner_w_) : pct_h_);
    const bool explicit_basis = fb.has_value();
    if (!fb) fb = it.size_main;
    if (fb) {
      it.base = *fb;
    } else {
      const Input q = item_input(it, std::nullopt, AvailableSpace::max_content(), want_main_);
      it.base = main_of(row_, e_.compute(it.node, q).size);
    }
    it.base = std::max(it.base, it.pb_main);
    // A base from the content or from the item's own size is never below its automatic
    // minimum, so that minimum is only worked out when it can matter.
    if (explicit_basis) ensure_min(it);
    it.hypo = std::max(clamp_size(it.base, it.min_main, it.max_main), it.pb_main);
  }
}

// ---- lines -----------------------------------------------------------------------------------

// Collects the items into lines: one, or for a wrapping container as many as its main size
// (or maximum height) needs.
inline void FlexLayout::collect_lines() {
  lines_ = e_.arena.make<Line>(wrap_ ? std::max<std::uint32_t>(count_, 1) : 1);
  line_count_ = 1;
  lines_[0] = {0, count_, 0, 0};
  if (wrap_ && count_ > 0) {
    const float limit = inner_main_ ? *inner_main_ : max_inner_h().value_or(kInf);
    line_count_ = 0;
    float used = 0;
    std::uint32_t begin = 0;
    for (std::uint32_t i = 0; i < count_; ++i) {
      const float outer = items_[i].hypo + items_[i].m_main();
      if (i > begin && used + main_gap_ + outer > limit + 0.001f) {
        lines_[line_count_++] = {begin, i, 0, 0};
        begin = i;
        used = outer;
      } else {
        used += (i > begin ? main_gap_ : 0.0f) + outer;
      }
    }
    lines_[line_count_++] = {begin, count_, 0, 0};
  }
  // Items start out on line 0.
  for (std::uint32_t l = 1; l < line_count_; ++l)
    for (std::uint32_t i = lines_[l].begin; i < lines_[l].end; ++i) items_[i].line = l;
}

// The container's main size when it is not definite (a column of automatic height): its
// longest line.
inline void FlexLayout::main_size_from_longest_line() {
  float longest = 0;
  for (std::uint32_t l = 0; l < line_count_; ++l) {
    float used = 0;
    for (std::uint32_t i = lines_[l].begin; i < lines_[l].end; ++i)
      used += items_[i].hypo + items_[i].m_main() + (i > lines_[l].begin ? main_gap_ : 0.0f);
    longest = std::max(longest, used);
  }
  inner_main_ = clamp_size(longest, min_inner_h(), max_inner_h());
  main_size_ = *inner_main_;
}

inline void FlexLayout::resolve_flexible_lengths() {
  for (std::uint32_t l = 0; l < line_count_; ++l) resolve_line(lines_[l]);
}

// The flexible lengths of one line's items: grow or shrink them all by the free space, clamp
// them to their minimums and maximums, freeze the ones clamped the way the space went, and go
// again with the rest until none is left.
inline void FlexLayout::resolve_line(const Line& line) {
  const std::uint32_t lb = line.begin, le = line.end;
  if (lb == le) return;
  const float gaps = main_gap_ * static_cast<float>(le - lb - 1);
  float used_hypo = gaps;
  for (std::uint32_t i = lb; i < le; ++i) used_hypo += items_[i].hypo + items_[i].m_main();
  const bool growing = used_hypo < main_size_;
  for (std::uint32_t i = lb; i < le; ++i) {
    Item& it = items_[i];
    it.target = it.hypo;
    const float factor = growing ? it.grow : it.shrink;
    it.frozen = factor == 0 || (growing && it.base > it.hypo) || (!growing && it.base < it.hypo);
    if (!growing && !it.frozen) ensure_min(it);
  }
  float initial_free = main_size_ - gaps;
  for (std::uint32_t i = lb; i < le; ++i)
    initial_free -= (items_[i].frozen ? items_[i].target : items_[i].base) + items_[i].m_main();

  for (std::uint32_t round = 0; round <= le - lb; ++round) {
    FreeSpace free = remaining_free_space(lb, le, gaps, growing);
    if (!free.any_unfrozen) break;
    if (free.factors < 1) {
      const float limited = initial_free * free.factors;
      if (std::abs(limited) < std::abs(free.remaining)) free.remaining = limited;
    }
    distribute_free_space(lb, le, growing, free);
    freeze_violations(lb, le, clamp_targets(lb, le));
  }
}

// The free space left by the frozen items' targets and the others' base sizes, with the
// unfrozen items' factors.
inline FreeSpace FlexLayout::remaining_free_space(std::uint32_t lb, std::uint32_t le, float gaps,
                                                  bool growing) const {
  FreeSpace f;
  f.remaining = main_size_ - gaps;
  for (std::uint32_t i = lb; i < le; ++i) {
    const Item& it = items_[i];
    f.remaining -= (it.frozen ? it.target : it.base) + it.m_main();
    if (it.frozen) continue;
    f.any_unfrozen = true;
    f.factors += growing ? it.grow : it.shrink;
    f.scaled_sum += it.shrink * (it.base - it.pb_main);
  }
  return f;
}

// Shares the free space out among the unfrozen items: growing by their grow factors, shrinking
// by their shrink factors scaled by their inner base sizes.
inline void FlexLayout::distribute_free_space(std::uint32_t lb, std::uint32_t le, bool growing,
                                              const FreeSpace& f) {
  for (std::uint32_t i = lb; i < le; ++i) {
    Item& it = items_[i];
    if (it.frozen) continue;
    if (growing) {
      it.target = f.factors > 0 ? it.base + f.remaining * it.grow / f.factors : it.base;
    } else if (f.scaled_sum > 0) {
      it.target = it.base + f.remaining * (it.shrink * (it.base - it.pb_main)) / f.scaled_sum;
    } else {
      it.target = it.base;
    }
  }
}

// Clamps the unfrozen items' targets to their minimum and maximum; returns the total violation
// (clamped minus unclamped).
inline float FlexLayout::clamp_targets(std::uint32_t lb, std::uint32_t le) {
  float violation = 0;
  for (std::uint32_t i = lb; i < le; ++i) {
    Item& it = items_[i];
    if (it.frozen) continue;
    const float clamped = std::max(clamp_size(it.target, it.min_main, it.max_main), it.pb_main);
    it.violation = clamped - it.target;
    violation += it.violation;
    it.target = clamped;
  }
  return violation;
}

// Freezes every item when nothing was clamped, else the items clamped the same way as the
// total.
inline void FlexLayout::freeze_violations(std::uint32_t lb, std::uint32_t le, float violation) {
  for (std::uint32_t i = lb; i < le; ++i) {
    Item& it = items_[i];
    if (it.frozen) continue;
    if (violation == 0 || (violation > 0 && it.violation > 0) || (violation < 0 && it.violation < 0))
      it.frozen = true;
  }
}

// ---- cross sizes -----------------------------------------------------------------------------

inline void FlexLayout::compute_hypothetical_cross_sizes() {
  for (std::uint32_t i = 0; i < count_; ++i) {
    Item& it = items_[i];
    if (OptF known = measure_cross(it)) {
      it.hypo_cross = *known;
      continue;
    }
    const Input q = item_input(it, it.target, AvailableSpace::definite(it.target), want_cross_);
    it.hypo_cross = std::max(cross_of(row_, e_.compute(it.node, q).size), it.pb_cross);
  }
}

// Cross size of each line, then of the container.
inline void FlexLayout::compute_cross_sizes() {
  lines_cross_ = 0;
  for (std::uint32_t l = 0; l < line_count_; ++l) {
    Line& line = lines_[l];
    if (!wrap_ && inner_cross_) {
      line.cross = *inner_cross_;
    } else {
      line.cross = 0;
      for (std::uint32_t i = line.begin; i < line.end; ++i)
        line.cross = std::max(line.cross, items_[i].hypo_cross + items_[i].m_cross());
      if (!wrap_ && row_) line.cross = clamp_size(line.cross, min_inner_h(), max_inner_h());
    }
    lines_cross_ += line.cross;
  }
  lines_cross_ += cross_gap_ * static_cast<float>(line_count_ - 1);
  if (inner_cross_) cross_size_ = *inner_cross_;
  else cross_size_ = row_ ? clamp_size(lines_cross_, min_inner_h(), max_inner_h()) : lines_cross_;
}

// Lines of a wrapping container share out its spare cross space (align-content: normal
// stretches them).
inline void FlexLayout::stretch_lines() {
  if (wrap_ && align_content_ == AlignContent::Stretch && cross_size_ > lines_cross_) {
    const float extra = (cross_size_ - lines_cross_) / static_cast<float>(line_count_);
    for (std::uint32_t l = 0; l < line_count_; ++l) lines_[l].cross += extra;
    lines_cross_ = cross_size_;
  }
}

inline void FlexLayout::determine_item_cross_sizes() {
  for (std::uint32_t i = 0; i < count_; ++i) {
    Item& it = items_[i];
    const Line& line = lines_[it.line];
    if (it.stretched())
      it.cross = std::max(clamp_size(line.cross - it.m_cross(), it.min_cross, it.max_cross), it.pb_cross);
    else
      it.cross = it.hypo_cross;
  }
}

// ---- placement -------------------------------------------------------------------------------

// justify-content as it acts on lines laid out from the main start: reversed lines are
// mirrored at the end, so start and end swap to keep their physical meaning.
inline AlignContent FlexLayout::main_axis_justify() const {
  AlignContent justify = s_.justify_content.value_or(AlignContent::FlexStart);
  if (reverse_) {
    if (justify == AlignContent::Start) justify = AlignContent::End;
    else if (justify == AlignContent::End) justify = AlignContent::Start;
  }
  return justify;
}

inline void FlexLayout::justify_main_axis() {
  const AlignContent justify = main_axis_justify();
  for (std::uint32_t l = 0; l < line_count_; ++l) justify_line(lines_[l], justify);
}

// Main-axis positions within one line: automatic margins take the free space when there are
// any, else justify-content shares it out.
inline void FlexLayout::justify_line(const Line& line, AlignContent justify) {
  const std::uint32_t lb = line.begin, le = line.end;
  float used = main_gap_ * static_cast<float>(le > lb ? le - lb - 1 : 0);
  std::uint32_t autos = 0;
  for (std::uint32_t i = lb; i < le; ++i) {
    used += items_[i].target + items_[i].m_main();
    autos += (items_[i].auto_main_start ? 1u : 0u) + (items_[i].auto_main_end ? 1u : 0u);
  }
  const float free = main_size_ - used;
  float start = 0, between = 0, per_auto = 0;
  if (autos > 0) {
    if (free > 0) per_auto = free / static_cast<float>(autos);
  } else {
    distribute_content(justify, free, le - lb, OverflowFallback::Center, start, between);
  }
  float cursor = start;
  for (std::uint32_t i = lb; i < le; ++i) {
    Item& it = items_[i];
    cursor += it.m_main_start + (it.auto_main_start ? per_auto : 0.0f);
    it.pos_main = cursor;
    cursor += it.target + it.m_main_end + (it.auto_main_end ? per_auto : 0.0f) + main_gap_ + between;
  }
}

// Lines along the cross axis (align-content; a single-line container's line fills it).
inline void FlexLayout::align_lines() {
  float start = 0, between = 0;
  if (wrap_) {
    distribute_content(align_content_, cross_size_ - lines_cross_, line_count_,
                       OverflowFallback::Center, start, between);
  }
  float cursor = start;
  for (std::uint32_t l = 0; l < line_count_; ++l) {
    lines_[l].offset = cursor;
    cursor += lines_[l].cross + cross_gap_ + between;
  }
}

// Items within their line along the cross axis: automatic cross margins, else align-self.
inline void FlexLayout::align_items_in_lines() {
  for (std::uint32_t i = 0; i < count_; ++i) {
    Item& it = items_[i];
    const Line& line = lines_[it.line];
    const float free = line.cross - it.cross - it.m_cross();
    float offset;
    if (it.auto_cross_start && it.auto_cross_end) offset = std::max(0.0f, free) / 2;
    else if (it.auto_cross_start) offset = std::max(0.0f, free);
    else if (it.auto_cross_end) offset = 0;
    else offset = self_align_offset(it.align, free);
    it.pos_cross = line.offset + it.m_cross_start + offset;
  }
}

// Lays out each item at its final size and places it; returns the items' content extent.
inline Size<float> FlexLayout::place_items() {
  Size<float> extent{0, 0};
  const Size<OptF> inner_final{inner_w_, row_ ? cross_size_ : main_size_};
  for (std::uint32_t i = 0; i < count_; ++i) {
    Item& it = items_[i];
    Input q;
    q.parent = basis_;
    q.known = sized<OptF>(row_, it.target, it.cross);
    // Stretched items count as definite in the cross axis; other heights only as definite as
    // the container's main size.
    q.height_indefinite = row_ ? !it.stretched() : !main_definite_;
    q.available = q.known.width && q.known.height
                      ? Size<AvailableSpace>{AvailableSpace::definite(*q.known.width),
                                             AvailableSpace::definite(*q.known.height)}
                      : Size<AvailableSpace>{};
    q.perform = true;
    const Output out = e_.compute(it.node, q);
    float main_pos = it.pos_main;
    if (reverse_) main_pos = main_size_ - it.pos_main - it.target;
    Layout& lay = e_.layout_of(it.node);
    const Point rel = Engine::relative_offset(e_.style(it.node), inner_final);
    lay.location = row_ ? Point{b_.pb.left + main_pos, b_.pb.top + it.pos_cross}
                        : Point{b_.pb.left + it.pos_cross, b_.pb.top + main_pos};
    lay.location.x += rel.x;
    lay.location.y += rel.y;
    lay.size = out.size;
    lay.content_size = out.content;
    e_.extend_content(it.node, extent);
  }
  return extent;
}

inline void FlexLayout::place_absolute_children(Size<float> size, Size<float>& extent) {
  e_.layout_absolute(n_, size, b_.border, extent,
                     [&](std::uint32_t, std::uint32_t c, Size<float> csize, const Rect<float>& m) {
                       return absolute_static_position(c, csize, m);
                     });
}

// Absolutely positioned children without insets sit as if they were the only item.
inline Point FlexLayout::absolute_static_position(std::uint32_t c, Size<float> csize,
                                                  const Rect<float>& m) const {
  const Style& cs = e_.style(c);
  const float outer_main = main_of(row_, csize) + (row_ ? horizontal(m) : vertical(m));
  const float outer_cross = cross_of(row_, csize) + (row_ ? vertical(m) : horizontal(m));
  float free_main = main_size_ - outer_main;
  float main_pos;
  AlignContent j = s_.justify_content.value_or(AlignContent::FlexStart);
  if (j == AlignContent::Center || j == AlignContent::SpaceAround || j == AlignContent::SpaceEvenly)
    main_pos = free_main / 2;
  else if (is_end(j) != reverse_ && j != AlignContent::SpaceBetween && j != AlignContent::Stretch)
    main_pos = free_main;
  else
    main_pos = 0;
  if (j == AlignContent::Start && reverse_) main_pos = 0;
  if (j == AlignContent::End && reverse_) main_pos = free_main;
  const float cross_pos =
      self_align_offset(cs.align_self.value_or(align_items_), cross_size_ - outer_cross);
  return row_ ? Point{b_.pb.left + main_pos, b_.pb.top + cross_pos}
              : Point{b_.pb.left + cross_pos, b_.pb.top + main_pos};
}

}  // namespace

float Engine::flex_intrinsic_width(std::uint32_t n, AvailableSpace::Kind kind, Size<OptF> parent) {
  const Style& s = style(n);
  const BoxSizes b = box(n, parent);
  const bool row = s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
  const float gap = s.gap.width.resolve(std::nullopt).value_or(0.0f);
  float sum = 0, widest = 0;
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < child_count(n); ++i) {
    const std::uint32_t c = child(n, i);
    if (!in_flow(c)) continue;
    const float v = width_contribution(c, kind, {std::nullopt, std::nullopt});
    sum += v;
    widest = std::max(widest, v);
    ++count;
  }
  float content;
  if (!row) {
    content = widest;
  } else if (s.flex_wrap == FlexWrap::Wrap && kind == AvailableSpace::Kind::MinContent) {
    content = widest;
  } else {
    content = sum + (count > 1 ? gap * static_cast<float>(count - 1) : 0.0f);
  }
  return content + horizontal(b.pb);
}

Output Engine::flex(std::uint32_t n, const Input& in) {
  ArenaScope scope(arena);
  FlexLayout f(*this, n, in);
  f.collect_items();
  f.compute_flex_base_sizes();
  f.collect_lines();
  if (!f.has_main_size()) {
    f.main_size_from_longest_line();
    if (f.only_height_wanted()) return {f.size(), f.size()};
  }
  f.resolve_flexible_lengths();
  f.compute_hypothetical_cross_sizes();
  f.compute_cross_sizes();
  const Size<float> size = f.size();
  if (!in.perform) return {size, size};

  f.stretch_lines();
  f.determine_item_cross_sizes();
  f.justify_main_axis();
  f.align_lines();
  f.align_items_in_lines();
  Size<float> extent = f.place_items();
  f.place_absolute_children(size, extent);
  return {size, f.content_size(size, extent)};
}

}  // namespace layout::detail
