/*
 * Builds the three fixed palettes as Theme values, picks one by name and copies a theme with a new
 * interface scale. Each palette starts from the private Raw constructor and fills every colour
 * role from a 24-bit hex value. Only high contrast changes the corner radii, from the member
 * defaults of 8, 12 and 18 to 4, 6 and 8.
 */
#include "vesk/ui/theme.h"

#include <cmath>

namespace vesk_ui {
namespace {

// Splits 0xRRGGBB into its bytes: each shift moves one channel down and the cast keeps the low 8
// bits, so 0xff3b5c gives 0xff, 0x3b, 0x5c; alpha defaults to opaque.
constexpr vesk::Color rgb(std::uint32_t hex, std::uint8_t alpha = 255) {
  return vesk::Color::rgba8(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                            static_cast<std::uint8_t>(hex), alpha);
}

}  // namespace

Theme Theme::dark() {
  // Built through Raw because the public default constructor delegates to dark(), so starting from
  // Theme() here would recurse without end.
  Theme t{Raw{}};
  t.kind = Kind::Dark;
  t.background = rgb(0x0f0f12);
  t.control_fill = rgb(0x23232a);
  t.hover_fill = rgb(0x2d2d36);
  t.active_hover_fill = rgb(0xe8e8ee);
  t.surface_fill = rgb(0x18181d);
  t.border_color = rgb(0x34343d);
  t.text_color = rgb(0xf1f1f4);
  t.muted_text_color = rgb(0xa3a3ad);
  t.accent_color = rgb(0xff3b5c);
  t.active_fill = rgb(0xf1f1f4);
  t.emphasis_color = rgb(0x7cb8ff);
  t.chrome_fill = rgb(0x141418);
  t.tile_fill = rgb(0x2a1d24);
  t.card_border_color = rgb(0x26262d);
  t.key_icon_color = rgb(0xf5c451);
  t.warning_color = rgb(0xffb347);
  return t;
}

Theme Theme::light() {
  Theme t{Raw{}};
  t.kind = Kind::Light;
  t.background = rgb(0xfafafb);
  t.control_fill = rgb(0xececf0);
  t.hover_fill = rgb(0xe0e0e6);
  t.active_hover_fill = rgb(0x2e2e36);
  t.surface_fill = rgb(0xffffff);
  t.border_color = rgb(0xd6d6de);
  t.text_color = rgb(0x141418);
  t.muted_text_color = rgb(0x5c5c68);
  t.accent_color = rgb(0xd81b45);
  t.active_fill = rgb(0x141418);
  t.emphasis_color = rgb(0x1f64c8);
  t.chrome_fill = rgb(0xf2f2f5);
  t.tile_fill = rgb(0xfbe3e9);
  t.card_border_color = rgb(0xe4e4ea);
  t.key_icon_color = rgb(0xa86b00);
  t.warning_color = rgb(0xb45309);
  return t;
}

Theme Theme::high_contrast() {
  Theme t{Raw{}};
  t.kind = Kind::HighContrast;
  t.background = rgb(0x000000);
  t.control_fill = rgb(0x000000);
  t.hover_fill = rgb(0x1a1a1a);
  t.active_hover_fill = rgb(0xffff66);
  t.surface_fill = rgb(0x000000);
  t.border_color = rgb(0xffffff);
  t.text_color = rgb(0xffffff);
  t.muted_text_color = rgb(0xe6e6e6);
  t.accent_color = rgb(0xffff00);
  t.active_fill = rgb(0xffff00);
  t.emphasis_color = rgb(0x66ffff);
  t.chrome_fill = rgb(0x000000);
  t.tile_fill = rgb(0x000000);
  t.card_border_color = rgb(0xffffff);
  t.key_icon_color = rgb(0xffff00);
  t.warning_color = rgb(0xff9900);
  t.radius_small = 4;
  t.radius_card = 6;
  t.radius_control = 8;
  return t;
}

// The comparison is exact, so "Light", "high_contrast" or an empty name all give dark.
Theme Theme::by_name(std::string_view name) {
  if (name == "light") return light();
  if (name == "high-contrast") return high_contrast();
  return dark();
}

Theme Theme::with_scale(float scale) const {
  Theme t = *this;
  // NaN, infinities, zero and negative scales fall back to 1; for example 0 or -2 give 1.0, while
  // 1.5 is kept.
  t.ui_scale = (std::isfinite(scale) && scale > 0) ? scale : 1.0f;
  return t;
}

}  // namespace vesk_ui
