/*
 * Scales the picture by the larger of the two side ratios so it covers the rectangle, centres it,
 * and clips it in a rounded layer; for example, a 100×100 picture in a 200×100 rectangle gets
 * scale 2 and is drawn from y0 − 50.
 */
#include "vesk/ui/image_paint.h"

#include <algorithm>
#include <cmath>

#include "vesk/ui/scene.h"

namespace vesk_ui {

void paint_image_cover(Scene& scene, const vesk::Image& image, const Rect& rect, double corner_radius) {
  const double w = rect.width(), h = rect.height();
  if (!(w > 0) || !(h > 0) || image.empty()) return;
  const double iw = image.width(), ih = image.height();
  const double s = std::max(w / iw, h / ih);
  const double x = rect.x0 + (w - iw * s) * 0.5;
  const double y = rect.y0 + (h - ih * s) * 0.5;
  scene.push_layer(1.0f, Affine::identity(), RoundedRect{rect, std::max(0.0, corner_radius)});
  scene.draw_image(image, Affine::translate(x, y) * Affine::scale(s));
  scene.pop_layer();
}

}  // namespace vesk_ui
