#pragma once
// What must be done to the last frame's picture to make it this frame's: which pixels a scrolled
// view's content can be moved by, and which rectangles must be painted again, found by comparing
// the two frames' scenes command by command.
//
// The comparison only ever trusts equal commands: a command of the new scene counts as unchanged
// when the old scene had the same command (at the same place, or moved exactly as far as the
// content of the scroll view it sits in) and the commands around it kept their order. Everything
// else is painted again over its bounds. A view's pixels are moved only where that gives what a
// whole paint gives: by whole device pixels under a scale that is a power of two, over ground of
// one colour, never within reach of the view's edge, and never for a group the view's edge cuts
// (the drawing library rasterises what a clip cuts a little differently). So a frame painted
// this way has the pixels a whole paint of it would give.

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk_ui {
class Scene;
}

namespace vesk_ui::native {

// Whole device pixels: x0 <= x < x1, y0 <= y < y1.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const noexcept { return x1 <= x0 || y1 <= y0; }
  std::int64_t area() const noexcept { return empty() ? 0 : std::int64_t{x1 - x0} * (y1 - y0); }
  PixelRect intersect(const PixelRect& o) const noexcept;
  PixelRect moved(int dx, int dy) const noexcept { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
  PixelRect grown(int d) const noexcept { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
  bool intersects(const PixelRect& o) const noexcept { return !intersect(o).empty(); }
  bool contains(const PixelRect& o) const noexcept {
    return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1;
  }
  bool operator==(const PixelRect&) const = default;
};

// Each pixel (x, y) of `to` takes the value the pixel (x - dx, y - dy) had: the content of a
// scroll view that moved by (dx, dy).
struct PixelMove {
  PixelRect to;
  int dx = 0, dy = 0;
};

// The drawing library rasterises a shape cut by a clip a little differently from the same shape
// uncut, in the pixels up to this far inside the clip's edge. Pixels that close to the edge of a
// scroll view are never moved, and each rectangle is painted again as part of a larger one
// reaching this far past it, its own pixels then taken alone.
inline constexpr int kClipEdgeReach = 4;

struct PictureChange {
  bool whole = false;  // paint everything (the rest below is empty)
  std::optional<PixelMove> move;  // done first
  std::vector<PixelRect> repaint;  // then these, inside the picture, possibly overlapping
  // One entry per command of the new scene (empty when `whole`): the device pixels it can reach
  // (a layer's push and pop: its clip's), and for a layer's push the index after its pop.
  std::vector<PixelRect> reach;
  std::vector<std::uint32_t> layer_end;

  bool nothing() const noexcept { return !whole && !move && repaint.empty(); }
};

// `before` and `after` drawn at `scale` onto a picture of `width` x `height` device pixels.
PictureChange picture_change(const Scene& before, const Scene& after, double scale, int width, int height);

// At most `max_count` rectangles covering the same pixels (and perhaps more): overlapping and
// touching ones are joined, and the nearest ones after that until few enough are left.
std::vector<PixelRect> coalesce(std::vector<PixelRect> rects, std::size_t max_count);

}  // namespace vesk_ui::native
