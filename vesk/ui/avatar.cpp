/*
 * Draws the initials avatar. color_for_initials turns the initials' hue into a colour whose
 * saturation and lightness depend on the theme kind. draw_at fills a disc with that colour and
 * centres the initials on it, in white or black ink chosen from the disc's luminance.
 */
#include "vesk/ui/avatar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace vesk_ui {
namespace {

// Clamps each channel to 0..1, linearises it with the sRGB curve and weights it, so pure white
// gives 1.0 and black gives 0.
double luminance(const vesk::Color& c) {
  auto lin = [](float v) {
    const double x = std::clamp(static_cast<double>(v), 0.0, 1.0);
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

}  // namespace

vesk::Color Avatar::color_for_initials(std::string_view initials, const Theme& theme) {
  const double hue = vesk::hue_for_text(initials);
  switch (theme.kind) {
    case Theme::Kind::Light: return vesk::Color::from_hsl(hue, 0.55, 0.55);
    case Theme::Kind::HighContrast: return vesk::Color::from_hsl(hue, 0.9, 0.25);
    case Theme::Kind::Dark: break;
  }
  return vesk::Color::from_hsl(hue, 0.5, 0.42);
}

void Avatar::draw_at(Scene& scene, const Affine& transform, const Rect& rect, std::string_view initials,
                     const vesk::Color& color, TextRenderer* given) {
  const double w = rect.width(), h = rect.height();
  // Negated comparisons also reject NaN sizes.
  if (!(w > 0) || !(h > 0)) return;
  const double r = std::min(w, h) * 0.5;
  const Point c = rect.center();
  scene.fill(FillRule::NonZero, transform, color, Circle{c, r});
  if (initials.empty()) return;
  // White's contrast is 1.05/(l+0.05) and black's is (l+0.05)/0.05. For l=0.2 these are 4.2 and 5,
  // so the ink is black.
  const double l = luminance(color);
  // White wins ties, as in the contrast rule of the screens.
  const bool white = (1.05 / (l + 0.05)) >= ((l + 0.05) / 0.05);
  const vesk::Color ink = white ? vesk::Color::rgba(1, 1, 1) : vesk::Color::rgba(0, 0, 0);
  TextRenderer& text = given && given->scale() == 1.0f ? *given : thread_text_renderer();
  // The font size is 0.8 of the radius, so a disc with r=20 gets 16-pixel initials.
  auto layout = text.layout(initials, static_cast<float>(r * 0.8), 0, std::nullopt);
  const TextSize size = layout->size();
  scene.draw_text(std::move(layout), ink, Point{c.x - size.width * 0.5, c.y - size.height * 0.5}, transform);
}

}  // namespace vesk_ui
