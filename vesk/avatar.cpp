/*
 * Draws round avatars with initials. A hue derived from a hash of the initials picks a fill for
 * each theme, and the ink is black or white, whichever contrasts more with that fill.
 */
#include "vesk/avatar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace vesk_ui {
namespace {

// Each byte is xored in and the hash is then multiplied, wrapping modulo 2^32, so the same
// initials always give the same value.
std::uint32_t fnv1a(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

vesk::Color hsl(double h, double s, double l) {
  const double c = (1 - std::fabs(2 * l - 1)) * s;
  const double hp = h / 60.0;
  const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (hp < 1) {
    r = c, g = x;
  } else if (hp < 2) {
    r = x, g = c;
  } else if (hp < 3) {
    g = c, b = x;
  } else if (hp < 4) {
    g = x, b = c;
  } else if (hp < 5) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  const double m = l - c / 2;
  return vesk::Color::rgba(static_cast<float>(r + m), static_cast<float>(g + m), static_cast<float>(b + m));
}

double luminance(const vesk::Color& c) {
  auto lin = [](float v) {
    const double x = std::clamp(static_cast<double>(v), 0.0, 1.0);
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

}  // namespace

vesk::Color Avatar::color_for_initials(std::string_view initials, const Theme& theme) {
  // The hash modulo 360 gives a hue from 0 to 359; Dark, and any other kind value, falls through
  // to the last line.
  const double hue = fnv1a(initials) % 360;
  switch (theme.kind) {
    case Theme::Kind::Light: return hsl(hue, 0.55, 0.55);
    case Theme::Kind::HighContrast: return hsl(hue, 0.9, 0.25);
    case Theme::Kind::Dark: break;
  }
  return hsl(hue, 0.5, 0.42);
}

void Avatar::draw_at(Scene& scene, const Affine& transform, const Rect& rect, std::string_view initials,
                     const vesk::Color& color) {
  const double w = rect.width(), h = rect.height();
  // Written negated so that a NaN size also draws nothing.
  if (!(w > 0) || !(h > 0)) return;
  const double r = std::min(w, h) * 0.5;
  const Point c = rect.center();
  scene.fill(FillRule::NonZero, transform, color, Circle{c, r});
  if (initials.empty()) return;
  const double l = luminance(color);
  // White wins ties, as in the contrast rule of the screens.
  const bool white = (1.05 / (l + 0.05)) >= ((l + 0.05) / 0.05);
  const vesk::Color ink = white ? vesk::Color::rgba(1, 1, 1) : vesk::Color::rgba(0, 0, 0);
  TextRenderer& text = thread_text_renderer();
  // The text height is 0.8 of the radius, and the layout is centred on the circle by its measured
  // size.
  auto layout = text.layout(initials, static_cast<float>(r * 0.8), 0, std::nullopt);
  const TextSize size = layout->size();
  scene.draw_text(std::move(layout), ink, Point{c.x - size.width * 0.5, c.y - size.height * 0.5}, transform);
}

}  // namespace vesk_ui
