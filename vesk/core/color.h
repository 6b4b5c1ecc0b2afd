#pragma once
// The colour of the drawing layer: four float channels (red, green, blue, alpha) in 0..1.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  static constexpr Color rgba(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }
  // From 8-bit channels (alpha 255 is opaque).
  static constexpr Color rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }

  // 8-bit channel accessors: the channel times 255, rounded, clamped.
  std::uint8_t r8() const noexcept { return to8(r); }
  std::uint8_t g8() const noexcept { return to8(g); }
  std::uint8_t b8() const noexcept { return to8(b); }
  std::uint8_t a8() const noexcept { return to8(a); }

  Color with_alpha(float alpha) const noexcept { return {r, g, b, alpha}; }

  // CSS HSL (hue in degrees, taken modulo 360; saturation and lightness in 0..1), opaque.
  static Color from_hsl(double hue, double saturation, double lightness) noexcept;
  // The same colour with each channel snapped to its nearest 8-bit step (half away from zero).
  Color snapped_to_8bit() const noexcept;

  bool operator==(const Color&) const = default;
  std::string debug() const;

 private:
  static std::uint8_t to8(float c) noexcept {
    if (!(c > 0)) return 0;  // NaN and negatives
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(c * 255.0f)));
  }
};

// A stable hue for a text, for placeholder colours: 32-bit FNV-1a of its bytes, modulo 360.
std::uint32_t hue_for_text(std::string_view s) noexcept;

}  // namespace vesk
