/*
 * Holds the engine's shared steps: the arena's slow path, box sizes, content distribution, the
 * per-node cache, width settling, leaf measuring and block layout. `compute` packs the `Input`
 * into a `CacheKey` and answers from the node's final entry or from one of its five size entries.
 * On a miss it calls `compute_uncached` and stores the answer, replacing size entries in turn
 * through `cache_next`. `compute_uncached` settles the width and hands off to grid, block or flex,
 * which call `compute` again for each child. Box memos and caches fill up as a pass goes down the
 * tree, and only perform passes write layouts.
 */
#include "vesk/layout/engine.h"

namespace layout::detail {

// When the current block is too small, this moves to the next kept block with `used_` set to 0,
// skipping any that are also too small. It allocates only after the last block; the new block is
// at least 64 KiB, or `bytes + align` so that an aligned request still fits (100000 bytes with
// align 8 gives a block of 100008).
std::byte* Arena::raw(std::size_t bytes, std::size_t align) {
  for (;;) {
    if (std::byte* p = fit(bytes, align)) return p;
    if (current_ < blocks_.size()) {
      ++current_;
      used_ = 0;
      continue;
    }
    // At this point `current_` equals `blocks_.size()`, so the pushed block sits at index
    // `current_` and the next `fit` uses it.
    const std::size_t size = std::max<std::size_t>(64 * 1024, bytes + align);
    blocks_.push_back(Block{std::make_unique<std::byte[]>(size), size});
    // current_ already points at the new block
  }
}

BoxSizes box_sizes(const Style& s, Size<OptF> parent) {
  BoxSizes b;
  // All four sides of padding and border resolve against the parent's width, vertical ones
  // included.
  b.padding = resolve_rect(s.padding, parent.width);
  b.border = resolve_rect(s.border, parent.width);
  b.pb = {b.padding.left + b.border.left, b.padding.right + b.border.right,
          b.padding.top + b.border.top, b.padding.bottom + b.border.bottom};
  b.min = {s.min_size.width.resolve(parent.width), s.min_size.height.resolve(parent.height)};
  b.max = {s.max_size.width.resolve(parent.width), s.max_size.height.resolve(parent.height)};
  // The style size is clamped here; `clamp_size` lets a minimum win over a smaller maximum.
  b.size = {clamp_opt(s.size.width.resolve(parent.width), b.min.width, b.max.width),
            clamp_opt(s.size.height.resolve(parent.height), b.min.height, b.max.height)};
  return b;
}

// Worked cases: SpaceBetween with 30 free and 4 boxes gives between 10, start 0. SpaceAround with
// 40 free and 4 boxes gives between 10, start 5. SpaceEvenly with 40 free and 3 boxes gives
// between 10, start 10. A negative `free` still shifts End and Center by its value.
void distribute_content(AlignContent mode, float free, std::uint32_t count, OverflowFallback fallback,
                        float& start, float& between) {
  start = 0;
  between = 0;
  const float overflowing = fallback == OverflowFallback::Center ? free / 2 : 0.0f;
  switch (mode) {
    case AlignContent::Start:
    case AlignContent::FlexStart:
    case AlignContent::Stretch: break;
    case AlignContent::End:
    case AlignContent::FlexEnd: start = free; break;
    case AlignContent::Center: start = free / 2; break;
    case AlignContent::SpaceBetween:
      if (free > 0 && count > 1) between = free / static_cast<float>(count - 1);
      break;
    case AlignContent::SpaceAround:
      if (free > 0 && count > 0) {
        between = free / static_cast<float>(count);
        start = between / 2;
      } else {
        start = overflowing;
      }
      break;
    case AlignContent::SpaceEvenly:
      if (free > 0) {
        between = free / static_cast<float>(count + 1);
        start = between;
      } else {
        start = overflowing;
      }
      break;
  }
}

Output Engine::compute(std::uint32_t n, const Input& raw_in) {
  const CacheKey key = CacheKey::of(raw_in);
  const bool perform = key.has(CacheKey::kPerform);
  // The size is already fixed, so a size query needs no work, and its content size equals its
  // size.
  if (!perform && key.has(CacheKey::kKnownW) && key.has(CacheKey::kKnownH) &&
      !key.has(CacheKey::kContentOnly))
    return {{key.known_w, key.known_h}, {key.known_w, key.known_h}};

  Tree::Meta& meta = tree.meta_[n];
  Cache& cache = tree.caches_[n];
  if (perform) {
    // A perform pass needs an exact key match, because the subtree's layouts were written for
    // exactly that key.
    if ((meta.cache_valid & Cache::kFinal) && cache.final_layout.key == key) return cache.final_layout.out;
  } else if (meta.cache_valid != 0) {
    if ((meta.cache_valid & Cache::kFinal) && cache.final_layout.key.satisfies(key))
      return cache.final_layout.out;
    for (std::size_t i = 0; i < Cache::kSizes; ++i)
      if ((meta.cache_valid & (2u << i)) && cache.sizes[i].key.satisfies(key)) return cache.sizes[i].out;
  }

  // The answer is computed from the normalized input, so it is correct for every `Input` that maps
  // to this key.
  const Input in = key.input();
  const Output out = compute_uncached(n, in);

  if (perform) {
    cache.final_layout = {key, out};
    meta.cache_valid |= Cache::kFinal;
  } else {
    cache.sizes[meta.cache_next] = {key, out};
    meta.cache_valid |= static_cast<std::uint8_t>(2u << meta.cache_next);
    meta.cache_next = static_cast<std::uint8_t>((meta.cache_next + 1) % Cache::kSizes);
  }
  return out;
}

Output Engine::compute_uncached(std::uint32_t n, const Input& in) {
  const Style& s = style(n);
  if (s.display == Display::None) {
    if (in.perform) hide(n);
    return {};
  }
  if (child_count(n) == 0) return leaf(n, in);

  // Settle the width first, so that every container algorithm runs with a known width.
  OptF w = in.known.width;
  if (!w) {
    const BoxSizes b = box(n, in.parent);
    if (!in.content_only) w = b.size.width;
    if (!w) {
      // Asks this same node for its content-only width under an indefinite width. That call
      // reaches the switch below instead of recursing back here.
      auto intrinsic = [&](AvailableSpace::Kind kind) {
        Input q;
        q.parent = in.parent;
        q.known.height = in.known.height;
        q.height_indefinite = in.height_indefinite;
        q.available = {AvailableSpace{kind, 0}, in.available.height};
        q.content_only = true;
        q.want = Want::Width;
        return compute(n, q).size.width;
      };
      float v;
      if (in.available.width.is_definite() || !in.content_only) {
        if (in.available.width.is_definite()) {
          // fit-content: as wide as the content wants, within the space, never below its
          // narrowest form.
          const float avail = in.available.width.value;
          v = intrinsic(AvailableSpace::Kind::MaxContent);
          // Fit-content, for example: with 200 available and a max-content width of 300, the
          // min-content width of 120 gives max(120, 200) = 200; a min-content width of 250 gives
          // 250.
          if (v > avail) v = std::max(intrinsic(AvailableSpace::Kind::MinContent), avail);
        } else {
          v = intrinsic(in.available.width.kind);
        }
      } else {
        // Content-only under a min- or max-content constraint: the algorithm's own answer.
        switch (s.display) {
          case Display::Grid: v = grid_intrinsic_width(n, in.available.width.kind, in.parent); break;
          case Display::Block: v = block_intrinsic_width(n, in.available.width.kind, in.parent); break;
          default: v = flex_intrinsic_width(n, in.available.width.kind, in.parent); break;
        }
      }
      if (!in.content_only) v = clamp_size(v, b.min.width, b.max.width);
      // A box is never narrower than its padding plus border.
      w = std::max(v, horizontal(b.pb));
    }
  }
  // A width-only query stops here, with height 0.
  if (in.want == Want::Width && !in.perform) return {{*w, 0}, {*w, 0}};

  Input next = in;
  next.known.width = w;
  next.available.width = AvailableSpace::definite(*w);
  switch (s.display) {
    case Display::Grid: return grid(n, next);
    case Display::Block: return block(n, next);
    default: return flex(n, next);
  }
}

Output Engine::leaf(std::uint32_t n, const Input& in) {
  const BoxSizes b = box(n, in.parent);
  const float pbw = horizontal(b.pb), pbh = vertical(b.pb);
  OptF w = in.known.width, h = in.known.height;
  if (!in.content_only) {
    if (!w) w = b.size.width;
    if (!h) h = b.size.height;
  }
  // In content-only mode the node's own min and max are dropped, as its size was.
  const OptF lo_w = in.content_only ? OptF{} : b.min.width;
  const OptF hi_w = in.content_only ? OptF{} : b.max.width;
  const OptF lo_h = in.content_only ? OptF{} : b.min.height;
  const OptF hi_h = in.content_only ? OptF{} : b.max.height;

  if (!w || !h) {
    const std::uint32_t m = tree.meta_[n].measure;
    Size<float> content{0, 0};
    if (m != Tree::kNone) {
      // The measure function gets content-box sizes, with padding and border taken out.
      const KnownSize known{sub(w, pbw), sub(h, pbh)};
      const Size<AvailableSpace> avail{
          w ? AvailableSpace::definite(std::max(0.0f, *w - pbw)) : shrink_space(in.available.width, pbw),
          h ? AvailableSpace::definite(std::max(0.0f, *h - pbh)) : shrink_space(in.available.height, pbh)};
      const Tree::Measures& fns = tree.measures_[m];
      auto measure = [&](KnownSize k, Size<AvailableSpace> a) {
        Size<float> c = fns.size(k, a);
        if (!std::isfinite(c.width) || c.width < 0) c.width = 0;
        if (!std::isfinite(c.height) || c.height < 0) c.height = 0;
        return c;
      };
      if (!w && fns.width && in.want == Want::Width && !in.perform) {
        // Only the width is wanted (a Width answer is never reused for more): the height stays 0.
        float cw = fns.width(known, avail);
        if (!std::isfinite(cw) || cw < 0) cw = 0;
        const Size<float> size{std::max(clamp_size(cw + pbw, lo_w, hi_w), pbw), std::max(h.value_or(0.0f), pbh)};
        return {size, size};
      }
      content = measure(known, avail);
      // Example: the content measures 300 wide, `pbw` is 20 and the max is 200, so `clamped` is
      // 200 and the height is measured again at an inner width of 180.
      if (!w) {
        // A min or max width that changes the measured width changes the height too.
        const float clamped = std::max(clamp_size(content.width + pbw, lo_w, hi_w), pbw);
        if (!h && clamped != content.width + pbw) {
          const float inner = clamped - pbw;
          content.height = measure({inner, known.height}, {AvailableSpace::definite(inner), avail.height}).height;
        }
        w = clamped;
      }
    }
    // Without a measure function the content counts as 0, so the box is its padding and border,
    // clamped.
    if (!w) w = clamp_size(content.width + pbw, lo_w, hi_w);
    if (!h) h = clamp_size(content.height + pbh, lo_h, hi_h);
  }
  const Size<float> size{std::max(*w, pbw), std::max(*h, pbh)};
  return {size, size};
}

void Engine::hide(std::uint32_t n) {
  layout_of(n) = Layout{};
  // The layout was just zeroed, so the final entry is dropped and the next perform pass writes it
  // again.
  tree.meta_[n].cache_valid &= static_cast<std::uint8_t>(~Cache::kFinal);
  for (std::uint32_t i = 0; i < child_count(n); ++i) hide(child(n, i));
}

void Engine::extend_content(std::uint32_t c, Size<float>& extent) {
  const Layout& l = layout_of(c);
  const Style& s = style(c);
  // A child with hidden overflow adds only its border box; otherwise its content extends the
  // parent's extent.
  const float w = s.overflow.width == Overflow::Hidden ? l.size.width : l.content_size.width;
  const float h = s.overflow.height == Overflow::Hidden ? l.size.height : l.content_size.height;
  extent.width = std::max(extent.width, l.location.x + w);
  extent.height = std::max(extent.height, l.location.y + h);
}

Point Engine::relative_offset(const Style& s, Size<OptF> inner) {
  if (s.position != Position::Relative) return {};
  Point p;
  // Left wins over right and top over bottom; right and bottom move the box the other way.
  if (OptF l = s.inset.left.resolve(inner.width)) p.x = *l;
  else if (OptF r = s.inset.right.resolve(inner.width)) p.x = -*r;
  if (OptF t = s.inset.top.resolve(inner.height)) p.y = *t;
  else if (OptF b = s.inset.bottom.resolve(inner.height)) p.y = -*b;
  return p;
}

float Engine::width_contribution(std::uint32_t c, AvailableSpace::Kind kind, Size<OptF> basis) {
  const Style& cs = style(c);
  Input q;
  q.parent = basis;
  // The height is left max-content; margins are resolved against `basis` and added, giving the
  // margin-box width.
  q.available = {AvailableSpace{kind, 0}, AvailableSpace::max_content()};
  q.want = Want::Width;
  const float w = compute(c, q).size.width;
  return w + horizontal(resolve_rect(cs.margin, basis.width));
}

// ---- block layout --------------------------------------------------------------------------

float Engine::block_intrinsic_width(std::uint32_t n, AvailableSpace::Kind kind, Size<OptF> parent) {
  const BoxSizes b = box(n, parent);
  float widest = 0;
  for (std::uint32_t i = 0; i < child_count(n); ++i) {
    const std::uint32_t c = child(n, i);
    if (!in_flow(c)) continue;
    // Percentages get no basis here, because the container's own width is still being found.
    widest = std::max(widest, width_contribution(c, kind, {std::nullopt, std::nullopt}));
  }
  return widest + horizontal(b.pb);
}

Output Engine::block(std::uint32_t n, const Input& in) {
  const BoxSizes b = box(n, in.parent);
  const float w = *in.known.width;
  const float inner_w = std::max(0.0f, w - horizontal(b.pb));
  OptF h = in.known.height;
  if (!h && !in.content_only) h = b.size.height;
  const OptF inner_h = sub(h, vertical(b.pb));
  // Children's percentages refer to the inner width and to `percent_height`, which is definite
  // only when the height is.
  const Size<OptF> basis{inner_w, percent_height(in, b)};

  // Arena memory taken in this call and in nested ones is released when `block` returns.
  ArenaScope scope(arena);
  // Indexed by child position; only a perform pass places absolute children.
  float* abs_y = in.perform ? arena.make<float>(child_count(n)) : nullptr;
  Size<float> extent{0, 0};
  float y = b.pb.top;
  float pending_margin = 0;  // bottom margin of the previous child, to collapse with the next
  bool first = true;
  for (std::uint32_t i = 0; i < child_count(n); ++i) {
    const std::uint32_t c = child(n, i);
    const Style& cs = style(c);
    if (cs.display == Display::None) {
      if (in.perform) hide(c);
      continue;
    }
    if (cs.position == Position::Absolute) {
      // Without vertical insets it sits where the next in-flow box would.
      if (abs_y) abs_y[i] = y + (first ? 0.0f : std::max(pending_margin, 0.0f));
      continue;
    }
    const Rect<float> m = resolve_rect(cs.margin, inner_w);
    const BoxSizes cb = box(c, basis);
    Input ci;
    ci.parent = basis;
    ci.perform = in.perform;
    ci.available = {AvailableSpace::definite(std::max(0.0f, inner_w - horizontal(m))),
                    inner_h ? AvailableSpace::definite(*inner_h) : AvailableSpace::max_content()};
    // An automatic width fills the line (automatic margins are then 0).
    if (!cb.size.width)
      ci.known.width = std::max(clamp_size(inner_w - horizontal(m), cb.min.width, cb.max.width),
                                horizontal(cb.pb));
    const Output out = compute(c, ci);

    // Adjacent vertical margins collapse: the larger positive and the most negative add up.
    const float top = cs.margin.top.is_auto() ? 0.0f : m.top;
    // Examples: pending 20 and top 30 give 30; 20 and −5 give 15; −10 and −4 give −10. The first
    // child's top margin does not collapse with anything.
    const float joined = first ? top
                               : std::max({pending_margin, top, 0.0f}) +
                                     std::min({pending_margin, top, 0.0f});
    y += joined;
    float x = b.pb.left + m.left;
    const bool auto_l = cs.margin.left.is_auto(), auto_r = cs.margin.right.is_auto();
    const float free = inner_w - out.size.width - horizontal(m);
    // Both margins auto centres the child; left alone auto pushes it right. A negative free space
    // counts as 0, so the child starts at the padding edge. Example: inner width 300 and child 100
    // put x 100 past the padding edge.
    if (auto_l && auto_r) x = b.pb.left + std::max(0.0f, free) / 2;
    else if (auto_l) x = b.pb.left + std::max(0.0f, free) + m.left;
    if (in.perform) {
      Layout& l = layout_of(c);
      const Point rel = relative_offset(cs, basis);
      // The relative offset moves only this child; `y` advances without it, so siblings do not
      // move.
      l.location = {x + rel.x, y + rel.y};
      l.size = out.size;
      l.content_size = out.content;
      extend_content(c, extent);
    }
    y += out.size.height;
    pending_margin = cs.margin.bottom.is_auto() ? 0.0f : m.bottom;
    first = false;
  }
  // The last child's bottom margin counts inside the content height.
  if (!first) y += pending_margin;
  const float content_h = y - b.pb.top;
  float height;
  if (h) height = *h;
  else if (in.content_only) height = content_h + vertical(b.pb);
  else height = clamp_size(content_h + vertical(b.pb), b.min.height, b.max.height);
  height = std::max(height, vertical(b.pb));
  const Size<float> size{w, height};
  // A size query returns before any children are placed.
  if (!in.perform) return {size, size};

  layout_absolute(n, size, b.border, extent,
                  [&](std::uint32_t i, std::uint32_t, Size<float>, const Rect<float>&) {
                    // An absolute child without insets starts at the left padding edge and at the
                    // `y` recorded for its position in the flow.
                    return Point{b.pb.left, abs_y[i]};
                  });
  // The content size covers the padding to the right and below the extent, and is never smaller
  // than the box.
  const Size<float> content{std::max(size.width, extent.width + b.pb.right),
                            std::max(size.height, extent.height + b.pb.bottom)};
  return {size, content};
}

}  // namespace layout::detail
