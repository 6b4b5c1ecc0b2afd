// Grid layout: CSS Grid Layout's track sizing algorithm (section 12) for items placed
// automatically, one cell each, in row order. Columns come from grid-template-columns
// (including repeat(auto-fill | auto-fit, ...)); rows beyond grid-template-rows are implicit
// and sized by grid-auto-rows.

#include "vesk/layout/engine.h"

namespace layout::detail {
namespace {

// Repetitions of an auto-fill/auto-fit group are bounded, whatever the track sizes say.
constexpr std::uint32_t kMaxRepetitions = 1000;

// A track under sizing: `base` is its base size and `limit` its growth limit, both set by
// size_tracks. After sizing, `base` is the used breadth that positioning and item layout read. A
// `collapsed` track has zero size and counts for no gap.
struct Track {
  TrackSize fn;
  float base = 0;
  float limit = 0;
  bool collapsed = false;
  bool auto_repeat = false;  // part of an auto-fit repetition (collapsible when empty)
};

// One in-flow item of the grid. `row` and `col` come from row-major placement. The contribution
// fields are filled only when the item's track will read them. `width_used` carries the first-pass
// width into the final layout pass.
struct Cell {
  std::uint32_t node = 0;
  std::uint32_t row = 0, col = 0;
  float min_w = 0, max_w = 0, minimum_w = 0;  // column contributions (outer)
  float height = 0;                           // row contribution (outer)
  float m_l = 0, m_r = 0, m_t = 0, m_b = 0;
  Align justify = Align::Stretch, align = Align::Stretch;
  float width_used = 0, height_used = 0;
};

// Only the max side is checked. A fr on the min side never survives, because `effective` turns it
// into auto.
bool is_flexible(const Track& t) { return t.fn.max.kind == TrackBreadth::Kind::Fr; }

// A fixed breadth as points, if it has one against `size`.
OptF fixed(TrackBreadth b, OptF size) {
  if (b.kind == TrackBreadth::Kind::Points) return b.value;
  // Percent values are fractions, so 0.5 against a size of 200 gives 100. Without a size, the
  // breadth has no fixed value.
  if (b.kind == TrackBreadth::Kind::Percent && size) return b.value * *size;
  return std::nullopt;
}

// Percentages against an indefinite size behave as auto.
TrackSize effective(TrackSize t, OptF size) {
  if (!size) {
    if (t.min.kind == TrackBreadth::Kind::Percent) t.min = TrackBreadth::auto_();
    if (t.max.kind == TrackBreadth::Kind::Percent) t.max = TrackBreadth::auto_();
  }
  // Size-independent: an fr minimum becomes auto even when `size` is known.
  if (t.min.kind == TrackBreadth::Kind::Fr) t.min = TrackBreadth::auto_();  // fr is no minimum
  return t;
}

// Number of tracks the template makes in an axis of the given content size (or maximum or
// minimum), writing them to `out` when it is not null.
std::uint32_t expand_template(const std::vector<GridTemplateEntry>& tpl, OptF size, OptF max_size,
                              OptF min_size, float gap, Track* out) {
  // Stays 1 unless every track of the automatic group has a definite size, the group has a
  // positive step, and there is a room or minimum to measure against.
  std::uint32_t repetitions = 1;
  const GridTemplateEntry* auto_entry = nullptr;
  float fixed_sum = 0;
  std::uint32_t fixed_count = 0;
  bool all_definite = true;
  // Uses the larger of the fixed max and min. When the max is intrinsic or fr, it falls back to
  // the min, so minmax(100, 1fr) counts as 100.
  auto track_fixed = [&](const TrackSize& t, OptF basis) -> OptF {
    if (OptF v = fixed(t.max, basis)) {
      if (OptF lo = fixed(t.min, basis)) return std::max(*v, *lo);
      return v;
    }
    return fixed(t.min, basis);
  };
  for (const GridTemplateEntry& e : tpl) {
    if (e.repeat == GridTemplateEntry::Repeat::AutoFill || e.repeat == GridTemplateEntry::Repeat::AutoFit) {
      if (!auto_entry) auto_entry = &e;
      continue;
    }
    const std::uint32_t times = e.repeat == GridTemplateEntry::Repeat::Count ? e.count : 1;
    for (std::uint32_t k = 0; k < times; ++k)
      for (const TrackSize& t : e.tracks) {
        // Tracks without a fixed size add nothing to the sum but still count toward the gaps
        // between fixed tracks.
        if (OptF v = track_fixed(t, size ? size : max_size)) fixed_sum += *v;
        ++fixed_count;
      }
  }
  // Only the first auto-fill or auto-fit entry is sized. Later ones produce no tracks.
  if (auto_entry && !auto_entry->tracks.empty()) {
    const OptF basis = size ? size : max_size;
    float group = 0;
    for (const TrackSize& t : auto_entry->tracks) {
      if (OptF v = track_fixed(t, basis)) group += *v;
      else all_definite = false;
    }
    const auto per = static_cast<float>(auto_entry->tracks.size());
    const float step = group + gap * per;  // one repetition with the gaps before its tracks
    const OptF room = size ? size : max_size;
    if (all_definite && step > 0) {
      // Space already taken by the fixed tracks and the gaps between them.
      const float used = fixed_sum + gap * static_cast<float>(fixed_count > 0 ? fixed_count - 1 : 0);
      if (room) {
        // Largest count that does not overflow; at least one.
        const float first = fixed_count > 0 ? step : group + gap * (per - 1);
        // Example with no fixed tracks, one 100-point track and gap 10 in a room of 500: step is
        // 110, first is 100 and avail is 400. floor(400/110) is 3, giving 4 repetitions:
        // 4×100+3×10 = 430 fits, while a fifth would need 540.
        float avail = *room - used - first;
        repetitions = 1;
        // The small epsilon lets an exact fit survive float rounding. The cap keeps the total at
        // kMaxRepetitions. A negative avail still leaves one repetition.
        if (avail >= 0) repetitions += static_cast<std::uint32_t>(std::min<float>(std::floor(avail / step + 1e-4f), kMaxRepetitions - 1));
      } else if (min_size) {
        // Smallest count that fills the minimum.
        const float first = fixed_count > 0 ? step : group + gap * (per - 1);
        // Example with the same group and a minimum of 250: need is 150 and ceil(150/110) is 2,
        // giving 3 repetitions. These reach 320, whereas 2 would reach only 210.
        float need = *min_size - used - first;
        repetitions = 1;
        if (need > 0) repetitions += static_cast<std::uint32_t>(std::min<float>(std::ceil(need / step - 1e-4f), kMaxRepetitions - 1));
      }
    }
  }
  // The second pass emits tracks in template order with the count settled above. Called twice with
  // equal arguments, it returns the same total both times.
  std::uint32_t k = 0;
  for (const GridTemplateEntry& e : tpl) {
    const bool is_auto = e.repeat == GridTemplateEntry::Repeat::AutoFill || e.repeat == GridTemplateEntry::Repeat::AutoFit;
    if (is_auto && &e != auto_entry) continue;  // only one automatic repetition counts
    const std::uint32_t times = is_auto ? repetitions : (e.repeat == GridTemplateEntry::Repeat::Count ? e.count : 1);
    for (std::uint32_t r = 0; r < times; ++r)
      for (const TrackSize& t : e.tracks) {
        if (out) {
          out[k] = Track{};
          out[k].fn = t;
          // Only auto-fit tracks may collapse later. Auto-fill tracks stay even when empty.
          out[k].auto_repeat = is_auto && e.repeat == GridTemplateEntry::Repeat::AutoFit;
        }
        ++k;
      }
  }
  return k;
}

// Counts gaps only between non-collapsed tracks, so zero or one open track gives no gap.
float gaps_between(const Track* tracks, std::uint32_t n, float gap) {
  std::uint32_t open = 0;
  for (std::uint32_t i = 0; i < n; ++i) open += tracks[i].collapsed ? 0u : 1u;
  return open > 1 ? gap * static_cast<float>(open - 1) : 0.0f;
}

// The size of one fr against `space` (CSS "find the size of an fr").
float find_fr_size(Track* tracks, std::uint32_t n, float space, bool* inflexible) {
  // Starts by treating every non-collapsed fr track as flexible. A track whose share falls below
  // its base is frozen at that base, and the loop repeats. Each repeat freezes at least one more
  // track, so the loop ends.
  for (std::uint32_t i = 0; i < n; ++i) inflexible[i] = tracks[i].collapsed || !is_flexible(tracks[i]);
  for (;;) {
    float leftover = space, factors = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (tracks[i].collapsed) continue;
      if (inflexible[i]) leftover -= tracks[i].base;
      else factors += tracks[i].fn.max.value;
    }
    // A factor sum below 1 divides by 1, so a lone 0.5fr track in 200 gets 100 and leaves the rest
    // unused. Example of freezing: in 300, tracks 1fr (base 0) and 1fr (base 200) first get 150
    // each. The second is frozen, and the next round gives 100 per fr.
    const float per = leftover / std::max(factors, 1.0f);
    bool again = false;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (inflexible[i]) continue;
      if (per * tracks[i].fn.max.value < tracks[i].base) {
        inflexible[i] = true;
        again = true;
      }
    }
    if (!again) return std::max(per, 0.0f);
  }
}

// Per-track maxima over the items of that track, indexed like the track array. min_c and max_c
// feed intrinsic minimums and maximums; `minimum` feeds auto minimums under a definite size.
struct Contributions {
  // Per track: the largest min-content, max-content and minimum contribution of its items.
  float* min_c;
  float* max_c;
  float* minimum;
};

// Track sizing for one axis (CSS Grid 12.3 to 12.8) with items spanning one track each.
void size_tracks(Track* tracks, std::uint32_t n, const Contributions& c, AvailableSpace space,
                 float gap, bool stretch_auto, Arena& arena) {
  // Percent breadths resolve only against a definite size. `effective` rewrites them to auto
  // otherwise, and it changes `fn` in place for the rest of the run.
  const OptF definite = space.as_definite();
  for (std::uint32_t i = 0; i < n; ++i) {
    Track& t = tracks[i];
    t.fn = effective(t.fn, definite);
    if (t.collapsed) {
      t.base = t.limit = 0;
      continue;
    }
    // Base starts at the fixed minimum or 0. Limit starts at the fixed maximum or infinity, and is
    // never left below base.
    t.base = fixed(t.fn.min, definite).value_or(0.0f);
    t.limit = fixed(t.fn.max, definite).value_or(kInf);
    if (t.limit < t.base) t.limit = t.base;
  }
  // Intrinsic sizes from the items in each track.
  for (std::uint32_t i = 0; i < n; ++i) {
    Track& t = tracks[i];
    if (t.collapsed) continue;
    // An auto minimum follows the sizing constraint: min-content or max-content contributions
    // under those, otherwise the item's minimum contribution.
    switch (t.fn.min.kind) {
      case TrackBreadth::Kind::MinContent: t.base = std::max(t.base, c.min_c[i]); break;
      case TrackBreadth::Kind::MaxContent: t.base = std::max(t.base, c.max_c[i]); break;
      case TrackBreadth::Kind::Auto:
        if (space.kind == AvailableSpace::Kind::MinContent) t.base = std::max(t.base, c.min_c[i]);
        else if (space.kind == AvailableSpace::Kind::MaxContent) t.base = std::max(t.base, c.max_c[i]);
        else t.base = std::max(t.base, c.minimum[i]);
        break;
      default: break;
    }
    // An intrinsic maximum replaces the limit with the matching contribution. Auto uses
    // max-content.
    if (!is_flexible(t)) {
      switch (t.fn.max.kind) {
        case TrackBreadth::Kind::MinContent: t.limit = c.min_c[i]; break;
        case TrackBreadth::Kind::MaxContent:
        case TrackBreadth::Kind::Auto: t.limit = c.max_c[i]; break;
        default: break;
      }
    }
    // An infinite limit left over, for example from an fr maximum, is pinned to base.
    if (t.limit == kInf || t.limit < t.base) t.limit = t.base;
    // Flexible tracks must not grow in the maximize step; only the fr expansion below enlarges
    // them.
    if (is_flexible(t)) t.limit = t.base;
  }
  const float gaps = gaps_between(tracks, n, gap);
  auto used = [&] {
    float sum = gaps;
    for (std::uint32_t i = 0; i < n; ++i) sum += tracks[i].base;
    return sum;
  };
  // Maximize tracks.
  if (space.kind == AvailableSpace::Kind::MaxContent) {
    // Under max-content every track takes its full growth limit.
    for (std::uint32_t i = 0; i < n; ++i) tracks[i].base = tracks[i].limit;
  } else if (definite) {
    // Free space is shared equally among tracks still below their limit, each capped at its limit,
    // and the rest is shared again. Example: 90 free with rooms of 10 and 100 gives 10 and 45,
    // then the remaining 35 to the second track. The threshold stops float residue from looping.
    float free = *definite - used();
    while (free > 0.001f) {
      std::uint32_t open = 0;
      for (std::uint32_t i = 0; i < n; ++i) open += (!tracks[i].collapsed && tracks[i].base < tracks[i].limit) ? 1u : 0u;
      if (open == 0) break;
      const float share = free / static_cast<float>(open);
      for (std::uint32_t i = 0; i < n; ++i) {
        Track& t = tracks[i];
        if (t.collapsed || t.base >= t.limit) continue;
        const float add = std::min(share, t.limit - t.base);
        t.base += add;
        free -= add;
      }
    }
  }
  // Expand flexible tracks.
  bool any_flex = false;
  for (std::uint32_t i = 0; i < n; ++i) any_flex = any_flex || (!tracks[i].collapsed && is_flexible(tracks[i]));
  // Under a min-content constraint, fr tracks keep their base.
  if (any_flex && space.kind != AvailableSpace::Kind::MinContent) {
    ArenaScope scope(arena);
    bool* inflexible = arena.make<bool>(n);
    float fr;
    if (definite) {
      fr = find_fr_size(tracks, n, *definite - gaps, inflexible);
    } else {
      // Without a definite size, one fr is the largest of each flexible track's base per factor
      // (the base itself for factors up to 1) and its max-content per factor. A 2fr track with 300
      // max-content needs 150 per fr.
      fr = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        const Track& t = tracks[i];
        if (t.collapsed || !is_flexible(t)) continue;
        const float factor = t.fn.max.value;
        fr = std::max(fr, factor > 1 ? t.base / factor : t.base);
        fr = std::max(fr, c.max_c[i] / std::max(factor, 1.0f));
      }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      Track& t = tracks[i];
      // Expansion never shrinks a track below its base.
      if (!t.collapsed && is_flexible(t)) t.base = std::max(t.base, fr * t.fn.max.value);
    }
  }
  // Stretch auto tracks into what is left.
  if (stretch_auto && definite) {
    const float free = *definite - used();
    std::uint32_t autos = 0;
    for (std::uint32_t i = 0; i < n; ++i)
      autos += (!tracks[i].collapsed && tracks[i].fn.max.kind == TrackBreadth::Kind::Auto) ? 1u : 0u;
    if (free > 0 && autos > 0)
      for (std::uint32_t i = 0; i < n; ++i)
        if (!tracks[i].collapsed && tracks[i].fn.max.kind == TrackBreadth::Kind::Auto)
          tracks[i].base += free / static_cast<float>(autos);
  }
}

}  // namespace

namespace {

// Result of placement and column sizing. Its arrays live in the engine arena, so callers open an
// ArenaScope before building one.
struct GridSetup {
  std::uint32_t cols = 0, rows = 0, items = 0;
  Track* col_tracks = nullptr;
  Track* row_tracks = nullptr;
  Cell* cells = nullptr;
};

}  // namespace

// Shared by layout and intrinsic sizing: place items and size the columns.
static GridSetup place_and_size_columns(Engine& e, std::uint32_t n, AvailableSpace col_space,
                                        OptF inner_w, OptF max_inner_w, OptF min_inner_w,
                                        OptF inner_h, float gap_w) {
  const Style& s = e.style(n);
  Arena& arena = e.arena;
  GridSetup g;
  const std::uint32_t total = e.child_count(n);
  // Sized for every child, while `items` counts only the in-flow ones, which are packed to the
  // front.
  g.cells = arena.make<Cell>(total);
  for (std::uint32_t i = 0; i < total; ++i) {
    const std::uint32_t c = e.child(n, i);
    if (!e.in_flow(c)) continue;
    g.cells[g.items++].node = c;
  }
  // First pass only counts tracks. With an empty template there is still one column, sized by
  // grid_auto_columns.
  const std::uint32_t explicit_cols = expand_template(s.grid_template_columns, inner_w, max_inner_w, min_inner_w, gap_w, nullptr);
  g.cols = std::max<std::uint32_t>(explicit_cols, 1);
  g.col_tracks = arena.make<Track>(g.cols);
  expand_template(s.grid_template_columns, inner_w, max_inner_w, min_inner_w, gap_w, g.col_tracks);
  if (explicit_cols == 0) g.col_tracks[0].fn = s.grid_auto_columns;
  for (std::uint32_t i = 0; i < g.items; ++i) {
    // Row-major, one cell each: with 3 columns, item 7 lands at row 2, column 1. Since row 0 fills
    // first, column k holds an item exactly when k < items, which the auto-fit collapse relies on.
    g.cells[i].row = i / g.cols;
    g.cells[i].col = i % g.cols;
  }
  // auto-fit: empty repeated columns collapse.
  for (std::uint32_t k = 0; k < g.cols; ++k)
    if (g.col_tracks[k].auto_repeat && k >= g.items) g.col_tracks[k].collapsed = true;

  // Column contributions.
  const Align justify_items = s.justify_items.value_or(Align::Stretch);
  const Align align_items = s.align_items.value_or(Align::Stretch);
  Contributions cc{arena.make<float>(g.cols), arena.make<float>(g.cols), arena.make<float>(g.cols)};
  const Size<OptF> basis{inner_w, inner_h};
  for (std::uint32_t i = 0; i < g.items; ++i) {
    Cell& cell = g.cells[i];
    const Style& cs = e.style(cell.node);
    // Margin percentages resolve against the grid's inner width. Auto margins count as 0 for
    // sizing and absorb free space only at placement.
    const Rect<float> m = resolve_rect(cs.margin, inner_w);
    cell.m_l = cs.margin.left.is_auto() ? 0 : m.left;
    cell.m_r = cs.margin.right.is_auto() ? 0 : m.right;
    cell.m_t = cs.margin.top.is_auto() ? 0 : m.top;
    cell.m_b = cs.margin.bottom.is_auto() ? 0 : m.bottom;
    cell.justify = cs.justify_self.value_or(justify_items);
    cell.align = cs.align_self.value_or(align_items);
    const Track& t = g.col_tracks[cell.col];
    // Contributions are measured only when this column's sizing function or the sizing constraint
    // will read them; unmeasured ones stay as the cell holds them.
    const bool need_min = t.fn.min.kind == TrackBreadth::Kind::MinContent ||
                          t.fn.min.kind == TrackBreadth::Kind::Auto ||
                          t.fn.max.kind == TrackBreadth::Kind::MinContent ||
                          col_space.kind == AvailableSpace::Kind::MinContent;
    const bool need_max = t.fn.min.kind == TrackBreadth::Kind::MaxContent ||
                          t.fn.max.kind == TrackBreadth::Kind::MaxContent ||
                          t.fn.max.kind == TrackBreadth::Kind::Auto ||
                          (t.fn.max.kind == TrackBreadth::Kind::Fr && !col_space.is_definite()) ||
                          col_space.kind == AvailableSpace::Kind::MaxContent;
    const Size<OptF> item_basis{std::nullopt, std::nullopt};
    if (need_min) cell.min_w = e.width_contribution(cell.node, AvailableSpace::Kind::MinContent, item_basis);
    if (need_max) cell.max_w = e.width_contribution(cell.node, AvailableSpace::Kind::MaxContent, item_basis);
    // size_tracks reads the minimum contribution only for an auto minimum under a definite size.
    if (t.fn.min.kind == TrackBreadth::Kind::Auto && col_space.is_definite()) {
      // The minimum contribution: the item's min-width, or for min-width auto its
      // content-based minimum (0 for a scroll container).
      const bool scroll = cs.overflow.width == Overflow::Hidden || cs.overflow.height == Overflow::Hidden;
      const BoxSizes cb = e.box(cell.node, basis);
      if (!cs.min_size.width.is_auto()) {
        cell.minimum_w = cb.min.width.value_or(0) + cell.m_l + cell.m_r;
      } else if (scroll) {
        cell.minimum_w = cell.m_l + cell.m_r;
      } else {
        float v = cell.min_w;
        // The content-based minimum is the min-content width, capped by a specified width plus
        // margins. Min-content 300 with width 120 and margins of 10 gives 140.
        if (cb.size.width) v = std::min(v, *cb.size.width + cell.m_l + cell.m_r);
        cell.minimum_w = v;
      }
    }
    cc.min_c[cell.col] = std::max(cc.min_c[cell.col], cell.min_w);
    cc.max_c[cell.col] = std::max(cc.max_c[cell.col], cell.max_w);
    cc.minimum[cell.col] = std::max(cc.minimum[cell.col], cell.minimum_w);
  }
  const AlignContent jc = s.justify_content.value_or(AlignContent::Stretch);
  // Auto columns stretch only when justify-content is stretch or unset.
  size_tracks(g.col_tracks, g.cols, cc, col_space, gap_w, jc == AlignContent::Stretch, arena);
  return g;
}

// Grid width under a min- or max-content constraint. Columns are sized with no definite width,
// while max and min widths still decide the automatic repetitions. The result is tracks plus open
// gaps plus padding and border. A percentage gap counts as 0 here.
float Engine::grid_intrinsic_width(std::uint32_t n, AvailableSpace::Kind kind, Size<OptF> parent) {
  const Style& s = style(n);
  const BoxSizes b = box(n, parent);
  ArenaScope scope(arena);
  const float gap_w = s.gap.width.resolve(std::nullopt).value_or(0.0f);
  const GridSetup g = place_and_size_columns(*this, n, AvailableSpace{kind, 0}, std::nullopt,
                                             sub(b.max.width, horizontal(b.pb)),
                                             sub(b.min.width, horizontal(b.pb)), std::nullopt, gap_w);
  float sum = gaps_between(g.col_tracks, g.cols, gap_w);
  for (std::uint32_t i = 0; i < g.cols; ++i) sum += g.col_tracks[i].base;
  return sum + horizontal(b.pb);
}

// Needs a known width. Items are placed and the columns sized, then each item is measured in its
// column to size the rows and fix the height. A measuring call stops there; a performing call
// positions the tracks and lays out every item.
Output Engine::grid(std::uint32_t n, const Input& in) {
  const Style& s = style(n);
  const BoxSizes b = box(n, in.parent);
  const float pbw = horizontal(b.pb), pbh = vertical(b.pb);
  const float w = *in.known.width;
  OptF h = in.known.height;
  // A content-only call ignores the specified height and takes it from the rows.
  if (!h && !in.content_only) h = b.size.height;
  const float inner_w = std::max(0.0f, w - pbw);
  const OptF inner_h = percent_height(in, b);
  const float gap_w = s.gap.width.resolve_or_zero(inner_w);
  const float gap_h = s.gap.height.resolve_or_zero(inner_h);

  ArenaScope scope(arena);
  for (std::uint32_t i = 0; i < child_count(n); ++i)
    if (in.perform && style(child(n, i)).display == Display::None) hide(child(n, i));
  // The inner width is definite here, so no maximum or minimum is needed for repetitions.
  GridSetup g = place_and_size_columns(*this, n, AvailableSpace::definite(inner_w), inner_w,
                                       std::nullopt, std::nullopt, inner_h, gap_w);

  // Rows: explicit ones, then implicit ones for the remaining items.
  const std::uint32_t explicit_rows = expand_template(
      s.grid_template_rows, inner_h, in.content_only ? OptF{} : sub(b.max.height, pbh),
      in.content_only ? OptF{} : sub(b.min.height, pbh), gap_h, nullptr);
  // Rows needed for all items, rounding up: 7 items in 3 columns need 6/3+1 = 3 rows.
  const std::uint32_t needed = g.items == 0 ? 0 : (g.items - 1) / g.cols + 1;
  g.rows = std::max(explicit_rows, needed);
  g.row_tracks = arena.make<Track>(std::max<std::uint32_t>(g.rows, 1));
  expand_template(s.grid_template_rows, inner_h, in.content_only ? OptF{} : sub(b.max.height, pbh),
                  in.content_only ? OptF{} : sub(b.min.height, pbh), gap_h, g.row_tracks);
  // Rows past the explicit template are implicit and take grid_auto_rows.
  for (std::uint32_t r = explicit_rows; r < g.rows; ++r) g.row_tracks[r].fn = s.grid_auto_rows;

  // Item widths in their columns, then their heights as row contributions.
  Contributions rc{arena.make<float>(g.rows + 1), arena.make<float>(g.rows + 1), arena.make<float>(g.rows + 1)};
  for (std::uint32_t i = 0; i < g.items; ++i) {
    Cell& cell = g.cells[i];
    const Style& cs = style(cell.node);
    const float col_w = g.col_tracks[cell.col].base;
    // A grid item's percentages refer to its grid area.
    const Size<OptF> area{col_w, std::nullopt};
    const BoxSizes cb = box(cell.node, area);
    const float avail_w = std::max(0.0f, col_w - cell.m_l - cell.m_r);
    Input q;
    q.parent = area;
    q.available = {AvailableSpace::definite(avail_w), AvailableSpace::max_content()};
    // The row wants the item's height. Its width comes out all the same: a node settles its
    // width before its layout runs, and a column of automatic height can stop once its
    // height is known.
    q.want = Want::Height;
    // A stretched item without a width fills the column less its margins, clamped to its min and
    // max and never below its padding and border. A 200 column with margins of 10 and max-width
    // 150 gives 150.
    if (!cb.size.width && cell.justify == Align::Stretch && !cs.margin.left.is_auto() &&
        !cs.margin.right.is_auto())
      q.known.width = std::max(clamp_size(avail_w, cb.min.width, cb.max.width), horizontal(cb.pb));
    const Output out = compute(cell.node, q);
    // Kept so the final pass lays the item out at the same width.
    cell.width_used = out.size.width;
    cell.height = out.size.height + cell.m_t + cell.m_b;
    // An item has one height, so it serves as both the min- and max-content row contribution.
    rc.min_c[cell.row] = std::max(rc.min_c[cell.row], cell.height);
    rc.max_c[cell.row] = std::max(rc.max_c[cell.row], cell.height);
    const bool scroll = cs.overflow.width == Overflow::Hidden || cs.overflow.height == Overflow::Hidden;
    // The minimum is the specified min-height, just the margins for a scroll container, or else
    // the full height.
    float minimum = cell.height;
    if (!cs.min_size.height.is_auto()) minimum = cb.min.height.value_or(0) + cell.m_t + cell.m_b;
    else if (scroll) minimum = cell.m_t + cell.m_b;
    rc.minimum[cell.row] = std::max(rc.minimum[cell.row], minimum);
  }
  const AlignContent ac = s.align_content.value_or(AlignContent::Stretch);
  // With no definite inner height, rows are sized under max-content and take their full limits.
  size_tracks(g.row_tracks, g.rows, rc,
              inner_h ? AvailableSpace::definite(*inner_h) : AvailableSpace::max_content(), gap_h,
              ac == AlignContent::Stretch, arena);

  float rows_used = gaps_between(g.row_tracks, g.rows, gap_h);
  for (std::uint32_t r = 0; r < g.rows; ++r) rows_used += g.row_tracks[r].base;
  float height;
  // A definite height wins. Content-only uses the rows as they are; otherwise the rows are clamped
  // to min and max height. The height never drops below padding and border.
  if (h) height = *h;
  else if (in.content_only) height = rows_used + pbh;
  else height = clamp_size(rows_used + pbh, b.min.height, b.max.height);
  height = std::max(height, pbh);
  const Size<float> size{w, height};
  // A measuring call returns the size as both size and content size.
  if (!in.perform) return {size, size};
  const float inner_final_h = std::max(0.0f, height - pbh);

  // Track positions, with the content distribution.
  float* col_x = arena.make<float>(g.cols);
  float* row_y = arena.make<float>(std::max<std::uint32_t>(g.rows, 1));
  // Lays tracks out from `start_edge`, spreading the free space by the content-distribution mode
  // over the open tracks. A collapsed track sits at the cursor with no size and no gap. Negative
  // free space falls back to start.
  auto position_tracks = [](Track* tracks, std::uint32_t count, float gap, float space,
                            AlignContent mode, float start_edge, float* out) {
    float used = gaps_between(tracks, count, gap);
    std::uint32_t open = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      used += tracks[i].base;
      open += tracks[i].collapsed ? 0u : 1u;
    }
    float start = 0, between = 0;
    distribute_content(mode, space - used, open, OverflowFallback::Start, start, between);
    float cursor = start_edge + start;
    bool first = true;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (tracks[i].collapsed) {
        out[i] = cursor;
        continue;
      }
      if (!first) cursor += gap + between;
      out[i] = cursor;
      cursor += tracks[i].base;
      first = false;
    }
  };
  // Unset justify-content positions columns as start here, while any stretching of auto columns
  // has already happened in size_tracks.
  position_tracks(g.col_tracks, g.cols, gap_w, inner_w, s.justify_content.value_or(AlignContent::Start),
                  b.pb.left, col_x);
  // Rows use the final inner height, so a definite or clamped height leaves free space for
  // align-content.
  position_tracks(g.row_tracks, g.rows, gap_h, inner_final_h, ac, b.pb.top, row_y);

  Size<float> extent{0, 0};
  for (std::uint32_t i = 0; i < g.items; ++i) {
    Cell& cell = g.cells[i];
    const Style& cs = style(cell.node);
    // The item's grid area is its cell's final column and row sizes.
    const float cw = g.col_tracks[cell.col].base, ch = g.row_tracks[cell.row].base;
    const Size<OptF> area{cw, ch};
    const BoxSizes cb = box(cell.node, area);
    OptF kw = cell.width_used;
    OptF kh;
    // Height stretches like width did: no height, stretch alignment, and no auto block margins.
    if (!cb.size.height && cell.align == Align::Stretch && !cs.margin.top.is_auto() &&
        !cs.margin.bottom.is_auto())
      kh = std::max(clamp_size(ch - cell.m_t - cell.m_b, cb.min.height, cb.max.height), vertical(cb.pb));
    Input q;
    q.parent = area;
    q.known = {kw, kh};
    q.available = {AvailableSpace::definite(std::max(0.0f, cw - cell.m_l - cell.m_r)),
                   AvailableSpace::definite(std::max(0.0f, ch - cell.m_t - cell.m_b))};
    q.perform = true;
    const Output out = compute(cell.node, q);
    // Free space in the area, which is negative when the item overflows.
    const float free_x = cw - out.size.width - cell.m_l - cell.m_r;
    const float free_y = ch - out.size.height - cell.m_t - cell.m_b;
    float x = col_x[cell.col] + cell.m_l, y = row_y[cell.row] + cell.m_t;
    // Auto margins absorb non-negative free space: both auto centers, left alone pushes the item
    // to the end, and right alone keeps it at the start. Self alignment applies only when neither
    // margin is auto.
    if (cs.margin.left.is_auto() && cs.margin.right.is_auto()) x += std::max(0.0f, free_x) / 2;
    else if (cs.margin.left.is_auto()) x += std::max(0.0f, free_x);
    else if (!cs.margin.right.is_auto()) x += self_align_offset(cell.justify, free_x);
    if (cs.margin.top.is_auto() && cs.margin.bottom.is_auto()) y += std::max(0.0f, free_y) / 2;
    else if (cs.margin.top.is_auto()) y += std::max(0.0f, free_y);
    else if (!cs.margin.bottom.is_auto()) y += self_align_offset(cell.align, free_y);
    // The relative offset shifts the item after alignment.
    const Point rel = relative_offset(cs, area);
    Layout& lay = layout_of(cell.node);
    lay.location = {x + rel.x, y + rel.y};
    lay.size = out.size;
    lay.content_size = out.content;
    // Gathers the far edge of each item for the content size.
    extend_content(cell.node, extent);
  }

  // Absolutely positioned children get the border-box top-left inner corner as their static
  // position.
  layout_absolute(n, size, b.border, extent,
                  [&](std::uint32_t, std::uint32_t, Size<float>, const Rect<float>&) {
                    return Point{b.border.left, b.border.top};
                  });
  // The content size is at least the box size, and grows to cover the children's extent plus the
  // end padding.
  const Size<float> content{std::max(size.width, extent.width + b.pb.right),
                            std::max(size.height, extent.height + b.pb.bottom)};
  return {size, content};
}

}  // namespace layout::detail
