#pragma once
// Replays a Scene onto a cairo context: the window's frames and the offscreen canvas.

#include <cstdint>
#include <span>

#include "vesk/ui/native/picture_change.h"
#include "vesk/ui/render_cairo.h"

typedef struct _cairo cairo_t;

namespace vesk_ui {
class Scene;
}

namespace vesk_ui::native {

// A linear gradient whose shape covers more device pixels than this is drawn from an image of
// only the part inside the clip, made afresh: its pixels then depend on the clip. Smaller ones
// are drawn from a kept image of the whole shape.
inline constexpr double kMaxKeptGradientPixels = 1024.0 * 1024;

// Leaves out the commands that cannot reach `area` (device pixels): `reach` and `layer_end` as
// `PictureChange` gives them for the scene.
struct ReplayCull {
  PixelRect area;
  std::span<const PixelRect> reach;
  std::span<const std::uint32_t> layer_end;
};

// Draws every command in order (with `cull`, only those that can reach its area). Layers the
// scene leaves open are closed at the end; the context's state is restored to what it was
// before the call.
void replay(const Scene& scene, cairo_t* cr, const ReplayCull* cull = nullptr);

GradientCacheStats gradient_cache_stats();
void clear_gradient_cache();

}  // namespace vesk_ui::native
