// Flexbox layout: the algorithm of CSS Flexible Box Layout, section 9, for a container whose
// width is already settled (see Engine::compute_uncached).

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
};

struct Line {
  std::uint32_t begin = 0, end = 0;
  float cross = 0;
  float offset = 0;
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

}  // namespace

float Engine::flex_intrinsic_width(std::uint32_t n, AvailableSpace::Kind kind, Size<OptF> parent) {
  const Style& s = style(n);
  const BoxSizes b = box_sizes(s, parent);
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
  const Style& s = style(n);
  const bool row = s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
  const bool reverse = s.flex_direction == FlexDirection::RowReverse ||
                       s.flex_direction == FlexDirection::ColumnReverse;
  const bool wrap = s.flex_wrap == FlexWrap::Wrap;
  const BoxSizes b = box_sizes(s, in.parent);
  const float pbw = horizontal(b.pb), pbh = vertical(b.pb);
  const float w = *in.known.width;
  OptF h = in.known.height;
  if (!h && !in.content_only) h = b.size.height;
  const float inner_w = std::max(0.0f, w - pbw);
  const OptF inner_h = sub(h, pbh);
  const OptF min_inner_h = in.content_only ? OptF{} : sub(b.min.height, pbh);
  const OptF max_inner_h = in.content_only ? OptF{} : sub(b.max.height, pbh);
  const float gap_w = s.gap.width.resolve_or_zero(inner_w);
  const OptF pct_h = percent_height(in, b);
  const float gap_h = s.gap.height.resolve_or_zero(pct_h);
  const float main_gap = row ? gap_w : gap_h;
  const float cross_gap = row ? gap_h : gap_w;
  OptF inner_main = row ? OptF(inner_w) : inner_h;
  const OptF inner_cross = row ? inner_h : OptF(inner_w);
  const Size<OptF> basis{inner_w, pct_h};
  // A column's items are definite in height after flexing only if the column's height is.
  const bool main_definite = row || pct_h.has_value();
  const Align align_items = s.align_items.value_or(Align::Stretch);
  const AvailableSpace cross_space =
      inner_cross ? AvailableSpace::definite(*inner_cross)
                  : (row ? shrink_space(in.available.height, pbh) : AvailableSpace::definite(inner_w));

  ArenaScope scope(arena);
  const std::uint32_t total = child_count(n);
  Item* items = arena.make<Item>(total);
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < total; ++i) {
    const std::uint32_t c = child(n, i);
    const Style& cs = style(c);
    if (cs.display == Display::None) {
      if (in.perform) hide(c);
      continue;
    }
    if (cs.position == Position::Absolute) continue;
    Item& it = items[count++];
    it.node = c;
    const BoxSizes cb = box_sizes(cs, basis);
    const Rect<float> m = resolve_rect(cs.margin, inner_w);
    if (row) {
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
    it.size_main = main_of(row, cb.size);
    it.size_cross = cross_of(row, cb.size);
    it.max_main = main_of(row, cb.max);
    it.min_cross = cross_of(row, cb.min);
    it.max_cross = cross_of(row, cb.max);
    it.pb_main = row ? horizontal(cb.pb) : vertical(cb.pb);
    it.pb_cross = row ? vertical(cb.pb) : horizontal(cb.pb);
    const bool scroll = cs.overflow.width == Overflow::Hidden || cs.overflow.height == Overflow::Hidden;
    if ((row ? cs.min_size.width : cs.min_size.height).is_auto()) {
      if (scroll) it.min_main = 0.0f;
      else it.min_auto = true;
    } else {
      it.min_main = main_of(row, cb.min).value_or(0.0f);
    }
    it.align = cs.align_self.value_or(align_items);
    it.grow = cs.flex_grow;
    it.shrink = cs.flex_shrink;
  }
  const bool single_line = !wrap;

  // The cross size items are measured at: a stretched item of a single-line container with a
  // definite cross size already has its final cross size.
  auto measure_cross = [&](const Item& it) -> OptF {
    if (it.size_cross) return it.size_cross;
    if (single_line && inner_cross && it.align == Align::Stretch && !it.auto_cross_start &&
        !it.auto_cross_end)
      return std::max(clamp_size(*inner_cross - it.m_cross(), it.min_cross, it.max_cross), it.pb_cross);
    return std::nullopt;
  };
  auto item_input = [&](const Item& it, OptF main, AvailableSpace main_space, Want want) {
    Input q;
    q.parent = basis;
    q.known = sized<OptF>(row, main, measure_cross(it));
    q.height_indefinite = !row && !main_definite;
    q.available = sized(row, main_space, shrink_space(cross_space, it.m_cross()));
    q.want = want;
    return q;
  };
  const Want want_main = row ? Want::Width : Want::Height;
  const Want want_cross = row ? Want::Height : Want::Width;

  // The content-based minimum main size (automatic minimum of a flex item).
  auto ensure_min = [&](Item& it) {
    if (!it.min_auto) return;
    Input q = item_input(it, std::nullopt, AvailableSpace::min_content(), want_main);
    q.content_only = true;
    float v = main_of(row, compute(it.node, q).size);
    if (it.size_main) v = std::min(v, *it.size_main);
    if (it.max_main) v = std::min(v, *it.max_main);
    it.min_main = std::max(v, it.pb_main);
    it.min_auto = false;
  };

  // Flex base size and hypothetical main size.
  for (std::uint32_t i = 0; i < count; ++i) {
    Item& it = items[i];
    const Style& cs = style(it.node);
    OptF fb = cs.flex_basis.resolve(row ? OptF(inner_w) : pct_h);
    const bool explicit_basis = fb.has_value();
    if (!fb) fb = it.size_main;
    if (fb) {
      it.base = *fb;
    } else {
      const Input q = item_input(it, std::nullopt, AvailableSpace::max_content(), want_main);
      it.base = main_of(row, compute(it.node, q).size);
    }
    it.base = std::max(it.base, it.pb_main);
    // A base from the content or from the item's own size is never below its automatic
    // minimum, so that minimum is only worked out when it can matter.
    if (explicit_basis) ensure_min(it);
    it.hypo = std::max(clamp_size(it.base, it.min_main, it.max_main), it.pb_main);
  }

  // Collect items into lines.
  Line* lines = arena.make<Line>(std::max<std::uint32_t>(count, 1));
  std::uint32_t line_count = 1;
  lines[0] = {0, count, 0, 0};
  if (wrap && count > 0) {
    const float limit = inner_main ? *inner_main : (max_inner_h ? *max_inner_h : kInf);
    line_count = 0;
    float used = 0;
    std::uint32_t begin = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const float outer = items[i].hypo + items[i].m_main();
      if (i > begin && used + main_gap + outer > limit + 0.001f) {
        lines[line_count++] = {begin, i, 0, 0};
        begin = i;
        used = outer;
      } else {
        used += (i > begin ? main_gap : 0.0f) + outer;
      }
    }
    lines[line_count++] = {begin, count, 0, 0};
  }
  for (std::uint32_t l = 0; l < line_count; ++l)
    for (std::uint32_t i = lines[l].begin; i < lines[l].end; ++i) items[i].line = l;

  // The container's main size when it is not definite (a column of automatic height): its
  // longest line.
  if (!inner_main) {
    float longest = 0;
    for (std::uint32_t l = 0; l < line_count; ++l) {
      float used = 0;
      for (std::uint32_t i = lines[l].begin; i < lines[l].end; ++i)
        used += items[i].hypo + items[i].m_main() + (i > lines[l].begin ? main_gap : 0.0f);
      longest = std::max(longest, used);
    }
    inner_main = clamp_size(longest, min_inner_h, max_inner_h);
    if (!row && !in.perform && in.want == Want::Height)
      return {{w, *inner_main + pbh}, {w, *inner_main + pbh}};
  }
  const float main_size = *inner_main;

  // Resolve the flexible lengths of each line.
  for (std::uint32_t l = 0; l < line_count; ++l) {
    const std::uint32_t lb = lines[l].begin, le = lines[l].end;
    if (lb == le) continue;
    const float gaps = main_gap * static_cast<float>(le - lb - 1);
    float used_hypo = gaps;
    for (std::uint32_t i = lb; i < le; ++i) used_hypo += items[i].hypo + items[i].m_main();
    const bool growing = used_hypo < main_size;
    for (std::uint32_t i = lb; i < le; ++i) {
      Item& it = items[i];
      it.target = it.hypo;
      const float factor = growing ? it.grow : it.shrink;
      it.frozen = factor == 0 || (growing && it.base > it.hypo) || (!growing && it.base < it.hypo);
      if (!growing && !it.frozen) ensure_min(it);
    }
    float initial_free = main_size - gaps;
    for (std::uint32_t i = lb; i < le; ++i)
      initial_free -= (items[i].frozen ? items[i].target : items[i].base) + items[i].m_main();

    for (std::uint32_t round = 0; round <= le - lb; ++round) {
      bool any = false;
      float remaining = main_size - gaps, factors = 0, scaled_sum = 0;
      for (std::uint32_t i = lb; i < le; ++i) {
        const Item& it = items[i];
        remaining -= (it.frozen ? it.target : it.base) + it.m_main();
        if (it.frozen) continue;
        any = true;
        factors += growing ? it.grow : it.shrink;
        scaled_sum += it.shrink * (it.base - it.pb_main);
      }
      if (!any) break;
      if (factors < 1) {
        const float limited = initial_free * factors;
        if (std::abs(limited) < std::abs(remaining)) remaining = limited;
      }
      for (std::uint32_t i = lb; i < le; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        if (growing) {
          it.target = factors > 0 ? it.base + remaining * it.grow / factors : it.base;
        } else if (scaled_sum > 0) {
          it.target = it.base + remaining * (it.shrink * (it.base - it.pb_main)) / scaled_sum;
        } else {
          it.target = it.base;
        }
      }
      float violation = 0;
      for (std::uint32_t i = lb; i < le; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        const float clamped = std::max(clamp_size(it.target, it.min_main, it.max_main), it.pb_main);
        it.violation = clamped - it.target;
        violation += it.violation;
        it.target = clamped;
      }
      for (std::uint32_t i = lb; i < le; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        if (violation == 0 || (violation > 0 && it.violation > 0) || (violation < 0 && it.violation < 0))
          it.frozen = true;
      }
    }
  }

  // Hypothetical cross sizes.
  for (std::uint32_t i = 0; i < count; ++i) {
    Item& it = items[i];
    if (OptF known = measure_cross(it)) {
      it.hypo_cross = *known;
      continue;
    }
    const Input q = item_input(it, it.target, AvailableSpace::definite(it.target), want_cross);
    it.hypo_cross = std::max(cross_of(row, compute(it.node, q).size), it.pb_cross);
  }

  // Cross size of each line, then of the container.
  float lines_cross = 0;
  for (std::uint32_t l = 0; l < line_count; ++l) {
    Line& line = lines[l];
    if (single_line && inner_cross) {
      line.cross = *inner_cross;
    } else {
      line.cross = 0;
      for (std::uint32_t i = line.begin; i < line.end; ++i)
        line.cross = std::max(line.cross, items[i].hypo_cross + items[i].m_cross());
      if (single_line && row) line.cross = clamp_size(line.cross, min_inner_h, max_inner_h);
    }
    lines_cross += line.cross;
  }
  lines_cross += cross_gap * static_cast<float>(line_count - 1);
  float cross_size;
  if (inner_cross) cross_size = *inner_cross;
  else cross_size = row ? clamp_size(lines_cross, min_inner_h, max_inner_h) : lines_cross;
  const Size<float> size = row ? Size<float>{w, cross_size + pbh} : Size<float>{w, main_size + pbh};
  if (!in.perform) return {size, size};

  // Lines of a wrapping container share out its spare cross space (align-content: normal
  // stretches them).
  const AlignContent align_content = s.align_content.value_or(AlignContent::Stretch);
  if (wrap && align_content == AlignContent::Stretch && cross_size > lines_cross) {
    const float extra = (cross_size - lines_cross) / static_cast<float>(line_count);
    for (std::uint32_t l = 0; l < line_count; ++l) lines[l].cross += extra;
    lines_cross = cross_size;
  }

  // Cross size of each item.
  for (std::uint32_t i = 0; i < count; ++i) {
    Item& it = items[i];
    const Line& line = lines[it.line];
    if (it.align == Align::Stretch && !it.size_cross && !it.auto_cross_start && !it.auto_cross_end)
      it.cross = std::max(clamp_size(line.cross - it.m_cross(), it.min_cross, it.max_cross), it.pb_cross);
    else
      it.cross = it.hypo_cross;
  }

  // Main-axis placement within each line.
  AlignContent justify = s.justify_content.value_or(AlignContent::FlexStart);
  if (reverse) {
    // Reversed lines are mirrored at the end; start and end keep their physical meaning.
    if (justify == AlignContent::Start) justify = AlignContent::End;
    else if (justify == AlignContent::End) justify = AlignContent::Start;
  }
  for (std::uint32_t l = 0; l < line_count; ++l) {
    const std::uint32_t lb = lines[l].begin, le = lines[l].end;
    float used = main_gap * static_cast<float>(le > lb ? le - lb - 1 : 0);
    std::uint32_t autos = 0;
    for (std::uint32_t i = lb; i < le; ++i) {
      used += items[i].target + items[i].m_main();
      autos += (items[i].auto_main_start ? 1u : 0u) + (items[i].auto_main_end ? 1u : 0u);
    }
    const float free = main_size - used;
    float start = 0, between = 0, per_auto = 0;
    if (autos > 0) {
      if (free > 0) per_auto = free / static_cast<float>(autos);
    } else {
      distribute_content(justify, free, le - lb, OverflowFallback::Center, start, between);
    }
    float cursor = start;
    for (std::uint32_t i = lb; i < le; ++i) {
      Item& it = items[i];
      cursor += it.m_main_start + (it.auto_main_start ? per_auto : 0.0f);
      it.pos_main = cursor;
      cursor += it.target + it.m_main_end + (it.auto_main_end ? per_auto : 0.0f) + main_gap + between;
    }
  }

  // Lines along the cross axis, and items within their line.
  {
    float start = 0, between = 0;
    if (wrap) {
      distribute_content(align_content, cross_size - lines_cross, line_count, OverflowFallback::Center, start,
                         between);
    }
    float cursor = start;
    for (std::uint32_t l = 0; l < line_count; ++l) {
      lines[l].offset = cursor;
      cursor += lines[l].cross + cross_gap + between;
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    Item& it = items[i];
    const Line& line = lines[it.line];
    const float free = line.cross - it.cross - it.m_cross();
    float offset;
    if (it.auto_cross_start && it.auto_cross_end) offset = std::max(0.0f, free) / 2;
    else if (it.auto_cross_start) offset = std::max(0.0f, free);
    else if (it.auto_cross_end) offset = 0;
    else offset = self_align_offset(it.align, free);
    it.pos_cross = line.offset + it.m_cross_start + offset;
  }

  // Lay out each item at its final size and place it.
  Size<float> extent{0, 0};
  const Size<OptF> inner_final{inner_w, row ? cross_size : main_size};
  for (std::uint32_t i = 0; i < count; ++i) {
    Item& it = items[i];
    Input q;
    q.parent = basis;
    q.known = sized<OptF>(row, it.target, it.cross);
    // Stretched items count as definite in the cross axis; other heights only as definite as
    // the container's main size.
    const bool stretched = it.align == Align::Stretch && !it.size_cross && !it.auto_cross_start &&
                           !it.auto_cross_end;
    q.height_indefinite = row ? !stretched : !main_definite;
    q.available = q.known.width && q.known.height
                      ? Size<AvailableSpace>{AvailableSpace::definite(*q.known.width),
                                             AvailableSpace::definite(*q.known.height)}
                      : Size<AvailableSpace>{};
    q.perform = true;
    const Output out = compute(it.node, q);
    float main_pos = it.pos_main;
    if (reverse) main_pos = main_size - it.pos_main - it.target;
    Layout& lay = layout_of(it.node);
    const Point rel = relative_offset(style(it.node), inner_final);
    lay.location = row ? Point{b.pb.left + main_pos, b.pb.top + it.pos_cross}
                       : Point{b.pb.left + it.pos_cross, b.pb.top + main_pos};
    lay.location.x += rel.x;
    lay.location.y += rel.y;
    lay.size = out.size;
    lay.content_size = out.content;
    extend_content(it.node, extent);
  }

  // Absolutely positioned children without insets sit as if they were the only item.
  layout_absolute(n, size, b.border, extent,
                  [&](std::uint32_t, std::uint32_t c, Size<float> csize, const Rect<float>& m) {
                    const Style& cs = style(c);
                    const float outer_main = main_of(row, csize) + (row ? horizontal(m) : vertical(m));
                    const float outer_cross = cross_of(row, csize) + (row ? vertical(m) : horizontal(m));
                    float free_main = main_size - outer_main;
                    float main_pos;
                    AlignContent j = s.justify_content.value_or(AlignContent::FlexStart);
                    if (j == AlignContent::Center || j == AlignContent::SpaceAround ||
                        j == AlignContent::SpaceEvenly)
                      main_pos = free_main / 2;
                    else if (is_end(j) != reverse && j != AlignContent::SpaceBetween &&
                             j != AlignContent::Stretch)
                      main_pos = free_main;
                    else
                      main_pos = 0;
                    if (j == AlignContent::Start && reverse) main_pos = 0;
                    if (j == AlignContent::End && reverse) main_pos = free_main;
                    const float cross_pos =
                        self_align_offset(cs.align_self.value_or(align_items), cross_size - outer_cross);
                    return row ? Point{b.pb.left + main_pos, b.pb.top + cross_pos}
                               : Point{b.pb.left + cross_pos, b.pb.top + main_pos};
                  });

  const Size<float> content{std::max(size.width, extent.width + b.pb.right),
                            std::max(size.height, extent.height + b.pb.bottom)};
  return {size, content};
}

}  // namespace layout::detail
