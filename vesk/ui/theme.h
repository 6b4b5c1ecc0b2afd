#pragma once
// The interface theme: the colour roles the screens read, three corner radii and the interface
// scale. Dark is the default; light and high contrast fill the same roles.

#include <cstdint>
#include <string_view>

#include "vesk/core/color.h"

namespace vesk_ui {

struct Theme {
  enum class Kind : std::uint8_t { Dark, Light, HighContrast };

  Kind kind = Kind::Dark;
  vesk::Color background;
  vesk::Color control_fill;
  vesk::Color hover_fill;
  vesk::Color active_hover_fill;
  vesk::Color surface_fill;
  vesk::Color border_color;
  vesk::Color text_color;
  vesk::Color muted_text_color;
  vesk::Color accent_color;
  vesk::Color active_fill;
  vesk::Color emphasis_color;
  vesk::Color chrome_fill;
  vesk::Color tile_fill;
  vesk::Color card_border_color;
  vesk::Color key_icon_color;
  vesk::Color warning_color;
  double radius_small = 8;
  double radius_card = 12;
  double radius_control = 18;
  // Interface scale; 1.5 or more selects the compact layouts.
  float ui_scale = 1.0f;

  static Theme dark();
  static Theme light();
  static Theme high_contrast();
  // "light" and "high-contrast" (exact, lower case) pick those; anything else is dark.
  static Theme by_name(std::string_view name);

  Theme() : Theme(dark()) {}
  Theme with_scale(float scale) const;

 private:
  struct Raw {};
  explicit Theme(Raw) {}
};

}  // namespace vesk_ui
