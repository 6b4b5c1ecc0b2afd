#pragma once
// Replays a Scene onto a cairo context: the window's frames and the offscreen canvas.

#include "vesk/ui/render_cairo.h"

typedef struct _cairo cairo_t;

namespace vesk_ui {
class Scene;
}

namespace vesk_ui::native {

// Draws every command in order. Layers the scene leaves open are closed at the end; the
// context's state is restored to what it was before the call.
void replay(const Scene& scene, cairo_t* cr);

GradientCacheStats gradient_cache_stats();
void clear_gradient_cache();

}  // namespace vesk_ui::native
