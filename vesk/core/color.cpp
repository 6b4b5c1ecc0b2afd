/*
 * Implements the colour conversions: HSL to RGB by hue sector, rounding each channel to its 8-bit
 * step, a stable placeholder hue from the bytes of a text, and a debug dump.
 */
#include "vesk/core/color.h"

#include <algorithm>
#include <cmath>

#include "lib/text/debug.h"

namespace vesk {

Color Color::from_hsl(double hue, double saturation, double lightness) noexcept {
  // The second fmod brings negative hues into range: -30 gives -30, then 330, then 330.
  const double h = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
  const double chroma = (1.0 - std::fabs(2.0 * lightness - 1.0)) * saturation;
  const double sector = h / 60.0;
  const double x = chroma * (1.0 - std::fabs(std::fmod(sector, 2.0) - 1.0));
  double cr = 0, cg = 0, cb = 0;
  // Each 60-degree sector puts chroma and x on two channels: hue 90 is sector 1.5, so green gets
  // chroma and red gets x.
  if (sector < 1) {
    cr = chroma, cg = x;
  } else if (sector < 2) {
    cr = x, cg = chroma;
  } else if (sector < 3) {
    cg = chroma, cb = x;
  } else if (sector < 4) {
    cg = x, cb = chroma;
  } else if (sector < 5) {
    cr = x, cb = chroma;
  } else {
    cr = chroma, cb = x;
  }
  // m lifts every channel to the lightness; at lightness 0.5 and full saturation chroma is 1 and m
  // is 0.
  const double m = lightness - chroma / 2.0;
  return rgba(static_cast<float>(cr + m), static_cast<float>(cg + m), static_cast<float>(cb + m));
}

Color Color::snapped_to_8bit() const noexcept {
  auto step = [](float c) {
    const double v = std::clamp(std::round(static_cast<double>(c) * 255.0), 0.0, 255.0);
    return static_cast<float>(v) / 255.0f;
  };
  return {step(r), step(g), step(b), a};
}

std::uint32_t hue_for_text(std::string_view s) noexcept {
  std::uint32_t hash = 2166136261u;
  for (unsigned char byte : s) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return hash % 360;
}

std::string Color::debug() const {
  return text::DebugStruct("Color").field("r", r).field("g", g).field("b", b).field("a", a).finish();
}

}  // namespace vesk
