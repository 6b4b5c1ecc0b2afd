/*
 * Paints frames into a caller's 32-bit pixel buffer through cairo, either whole or by carrying out
 * a PictureChange: first a pixel move, then repaints of rectangles. PicturePainter::paint
 * remembers the last frame's scene, background, scale, size and stride. Only when all of these
 * match, and the caller says the target was kept, does it work out a change; otherwise it paints
 * whole. repaint paints each rectangle inside a larger clipped area and then puts back the band
 * around it from band_, so the rectangle gets a whole paint's pixels. MemoryPicture runs this over
 * its own buffer and adds up the shown pixels through shown_rects.
 */
#include "vesk/ui/native/picture_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "vesk/ui/native/cairo_replay.h"

namespace vesk_ui::native {
namespace {

// Paints the background and the scene onto the target, inside `clip` when given (and then only
// the commands that can reach it).
void paint_onto(const Scene& scene, const vesk::Color& background, double scale, const PictureTarget& target,
                const PixelRect* clip, const ReplayCull* cull) {
  // The surface writes straight into the target's pixels and does not own them. The flush after
  // cairo_destroy makes every write land in the buffer before the surface is released.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target.pixels), CAIRO_FORMAT_RGB24,
                                          target.width, target.height, static_cast<int>(target.stride_bytes));
  cairo_t* cr = cairo_create(surface);
  if (clip) {
    cairo_rectangle(cr, clip->x0, clip->y0, clip->x1 - clip->x0, clip->y1 - clip->y0);
    cairo_clip(cr);
  }
  // The background is painted before the scale is set, so it and the clip cover exact device
  // pixels. The scene's commands are then drawn in scaled units.
  cairo_set_source_rgb(cr, background.r, background.g, background.b);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  replay(scene, cr, cull);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

void move_pixels(const PictureTarget& target, const PixelMove& m) {
  auto* base = reinterpret_cast<unsigned char*>(target.pixels);
  // Bytes per row: for example, to.x0 = 10 and to.x1 = 110 give 400.
  const std::size_t bytes = static_cast<std::size_t>(m.to.x1 - m.to.x0) * 4;
  const auto row = [&](int y, int x) { return base + static_cast<std::size_t>(y) * target.stride_bytes + x * 4u; };
  // Rows are copied away from the side they come from, so none is read after it was written.
  if (m.dy > 0) {
    for (int y = m.to.y1 - 1; y >= m.to.y0; --y) std::memmove(row(y, m.to.x0), row(y - m.dy, m.to.x0 - m.dx), bytes);
  } else {
    // With dy <= 0, for example dy = -3, row y takes row y + 3, which lies below and is not
    // written yet.
    for (int y = m.to.y0; y < m.to.y1; ++y) std::memmove(row(y, m.to.x0), row(y - m.dy, m.to.x0 - m.dx), bytes);
  }
}

}  // namespace

std::vector<PixelRect> shown_rects(const PaintedFrame& painted) {
  // Each rectangle is a request of its own to the display server.
  constexpr std::size_t kMaxShown = 8;
  // Joining can cover pixels that did not change, so the shown area may be larger than the changed
  // one.
  return coalesce(painted.changed, kMaxShown);
}

// Each side is capped at kMaxSide. The buffer holds one uint32 per pixel with a stride of width *
// 4 bytes.
MemoryPicture::MemoryPicture(std::uint32_t width, std::uint32_t height)
    : width_(static_cast<int>(std::min(width, OffscreenRenderer::kMaxSide))),
      height_(static_cast<int>(std::min(height, OffscreenRenderer::kMaxSide))),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}

PresentReport MemoryPicture::paint(const Scene& scene, const vesk::Color& background, double scale) {
  const PictureTarget target{pixels_.data(), width_, height_, static_cast<std::size_t>(width_) * 4};
  // painted_ is false on the first call, so that frame is painted whole.
  const PaintedFrame painted = painter_.paint(scene, background, scale, target, painted_);
  painted_ = true;
  PresentReport report = painted.report;
  for (const PixelRect& r : shown_rects(painted)) report.shown_pixels += r.area();
  return report;
}

RgbaImage MemoryPicture::pixels() const {
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(width_);
  out.height = static_cast<std::uint32_t>(height_);
  out.pixels.resize(pixels_.size() * 4);
  // The pixel format is x, r, g, b from the high byte down. Alpha is always 255 because the high
  // byte carries no alpha.
  for (std::size_t i = 0; i < pixels_.size(); ++i) {
    const std::uint32_t p = pixels_[i];
    out.pixels[i * 4] = static_cast<std::uint8_t>(p >> 16);
    out.pixels[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
    out.pixels[i * 4 + 2] = static_cast<std::uint8_t>(p);
    out.pixels[i * 4 + 3] = 255;
  }
  return out;
}

void paint_whole(const Scene& scene, const vesk::Color& background, double scale, const PictureTarget& target) {
  paint_onto(scene, background, scale, target, nullptr, nullptr);
}

void PicturePainter::repaint(const Scene& scene, const vesk::Color& background, double scale,
                             const PictureTarget& target, const PictureChange& change) {
  const PixelRect picture{0, 0, target.width, target.height};
  auto* base = reinterpret_cast<unsigned char*>(target.pixels);
  const auto row = [&](int y, int x) { return base + static_cast<std::size_t>(y) * target.stride_bytes + x * 4u; };
  for (const PixelRect& r : change.repaint) {
    // Painted as part of a larger rectangle (the picture's own edges are edges of a whole paint
    // too), whose band round `r` is put back as it was. The pixels stay where a whole paint puts
    // them: everything drawn from positions (gradients) comes out the same.
    const PixelRect area = r.grown(kClipEdgeReach).intersect(picture);
    const std::size_t width = static_cast<std::size_t>(area.x1 - area.x0) * 4;
    const std::size_t left = static_cast<std::size_t>(r.x0 - area.x0) * 4;
    const std::size_t right = static_cast<std::size_t>(area.x1 - r.x1) * 4;
    const std::size_t outside_rows = static_cast<std::size_t>((r.y0 - area.y0) + (area.y1 - r.y1));
    // Rows above and below r are kept whole, and rows inside r keep only their two ends. Example:
    // with r 10x10 inside an 18x18 area, that is 8 rows x 72 bytes plus 10 rows x (16 + 16) bytes,
    // 896 bytes in all.
    band_.resize(outside_rows * width + static_cast<std::size_t>(r.y1 - r.y0) * (left + right));
    // Each row of the band, or the two ends of a row of `r`, in order: `copy` takes them out of
    // the picture into the band, or back.
    const auto each_part = [&](auto&& copy) {
      unsigned char* at = band_.data();
      const auto part = [&](unsigned char* pixels, std::size_t n) {
        copy(pixels, at, n);
        at += n;
      };
      for (int y = area.y0; y < area.y1; ++y) {
        if (y < r.y0 || y >= r.y1) {
          part(row(y, area.x0), width);
        } else {
          if (left) part(row(y, area.x0), left);
          if (right) part(row(y, r.x1), right);
        }
      }
    };
    // Both calls walk the parts in the same order, so each part's offset in band_ matches.
    each_part([](unsigned char* pixels, unsigned char* band, std::size_t n) { std::memcpy(band, pixels, n); });
    // The cull leaves out commands whose reach misses area.
    const ReplayCull cull{area, change.reach, change.layer_end};
    paint_onto(scene, background, scale, target, &area, &cull);
    each_part([](unsigned char* pixels, unsigned char* band, std::size_t n) { std::memcpy(pixels, band, n); });
  }
}

PaintedFrame PicturePainter::paint(const Scene& scene, const vesk::Color& background, double scale,
                                   const PictureTarget& target, bool kept) {
  PaintedFrame painted;
  const PixelRect picture{0, 0, target.width, target.height};
  // Any difference in these settings means the target's pixels were painted under other settings,
  // so the frame is painted whole.
  const bool comparable = kept && last_ && last_->background == background && last_->scale == scale &&
                          last_->width == target.width && last_->height == target.height &&
                          last_->stride_bytes == target.stride_bytes;
  PictureChange change;
  if (comparable) change = picture_change(last_->scene, scene, scale, target.width, target.height);
  if (!comparable || change.whole) {
    paint_whole(scene, background, scale, target);
    painted.report.whole = true;
    painted.changed = {picture};
    painted.report.painted_pixels = picture.area();
  } else if (!change.nothing()) {
    if (change.move) {
      move_pixels(target, *change.move);
      painted.report.moved_pixels = change.move->to.area();
      // The moved pixels count as changed, because they now hold the scrolled content.
      painted.changed.push_back(change.move->to);
    }
    if (!change.repaint.empty()) {
      repaint(scene, background, scale, target, change);
      for (const PixelRect& r : change.repaint) painted.report.painted_pixels += r.area();
      painted.changed.insert(painted.changed.end(), change.repaint.begin(), change.repaint.end());
    }
  }
  // The remembered frame is updated on every call, including calls where nothing changed. The next
  // frame is compared against this scene.
  if (!last_) last_.emplace(Last{});
  last_->scene = scene;
  last_->background = background;
  last_->scale = scale;
  last_->width = target.width;
  last_->height = target.height;
  last_->stride_bytes = target.stride_bytes;
  return painted;
}

}  // namespace vesk_ui::native
