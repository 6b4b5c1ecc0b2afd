/*
 * Picks a readable text colour for a background: each 8-bit channel is made linear, the three are
 * weighted into one luminance, two luminances give a contrast ratio, and the text colour is
 * whichever of white or black has the higher ratio.
 */
#include "src/widgets/contrast.h"

#include <algorithm>
#include <cmath>

namespace orba {

double srgb_channel_to_linear(std::uint8_t channel) noexcept {
  const double x = channel / 255.0;
  return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double relative_luminance(const vesk::Color& color) noexcept {
  return 0.2126 * srgb_channel_to_linear(color.r8()) + 0.7152 * srgb_channel_to_linear(color.g8()) +
         0.0722 * srgb_channel_to_linear(color.b8());
}

double contrast_ratio(const vesk::Color& a, const vesk::Color& b) noexcept {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  // The 0.05 added to both sides keeps black (luminance 0) from dividing by zero: white on black
  // gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

vesk::Color contrast_text_color(const vesk::Color& background) noexcept {
  constexpr vesk::Color white = vesk::Color::rgba(1, 1, 1, 1);
  constexpr vesk::Color black = vesk::Color::rgba(0, 0, 0, 1);
  // Mid grey (128, 128, 128) has a luminance of about 0.216. White gives 1.05 / 0.266 ≈ 3.95 and
  // black gives 0.266 / 0.05 ≈ 5.32, so black is chosen.
  return contrast_ratio(white, background) >= contrast_ratio(black, background) ? white : black;
}

std::pair<vesk::Color, vesk::Color> contrast_pair(const vesk::Color& background) noexcept {
  return {background, contrast_text_color(background)};
}

}  // namespace orba
