#pragma once
// Painting a picture so that it covers a rectangle: scaled up or down until both sides are
// covered, centred, and clipped to the rectangle with rounded corners.

#include "vesk/ui/image.h"
#include "vesk/ui/geometry.h"

namespace vesk_ui {

class Scene;

// Draws nothing when the rectangle has no area or the picture no pixels.
void paint_image_cover(Scene& scene, const vesk::Image& image, const Rect& rect, double corner_radius);

}  // namespace vesk_ui
