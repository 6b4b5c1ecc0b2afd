#pragma once
// Replays a Scene onto a cairo context. Used by the offscreen renderer and the window.

typedef struct _cairo cairo_t;

namespace vesk_ui {

class Scene;

// Draws every command in order. Layers the scene leaves open are closed at the end; the
// context's state is restored to what it was before the call.
void replay(const Scene& scene, cairo_t* cr);

}  // namespace vesk_ui
