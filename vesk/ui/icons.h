#pragma once
// The platform's icon set: glyphs by number, drawn as stroked outlines (round joins and caps)
// in a square box.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vesk/core/color.h"
#include "vesk/ui/geometry.h"

namespace vesk_ui {

class Scene;

// The default outline width, in pixels at 24 pixels and below (wider above, in proportion).
inline constexpr double kIconStrokeWidth = 1.5;

// A glyph as outlines in a 24 × 24 design box.
struct IconGlyph {
  std::vector<Path> strokes;
};

// The glyph numbers the set has, ascending.
std::span<const std::uint32_t> icon_numbers() noexcept;
std::optional<IconGlyph> icon_glyph(std::uint32_t number);

// Draws the glyph in the square of `size` pixels at `origin` (through `transform`). An unknown
// number draws a plain rounded square so the gap is visible, and answers false.
bool draw_icon(Scene& scene, std::uint32_t number, const Affine& transform, Point origin, double size,
               double stroke_width, const vesk::Color& color);

}  // namespace vesk_ui
