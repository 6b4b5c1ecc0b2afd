#pragma once
// The initials avatar: a coloured disc with up to two letters, for people and channels without
// a picture.

#include <string_view>

#include "vesk/core/color.h"
#include "vesk/ui/geometry.h"

namespace vesk_ui {

class Scene;
class TextRenderer;
struct Theme;

struct Avatar {
  // A colour picked from the initials (the same initials always get the same colour), toned
  // for the theme so that the letters stay legible.
  static vesk::Color color_for_initials(std::string_view initials, const Theme& theme);
  // The disc, as large as fits and centred in `rect`, with the initials in the middle in white
  // or black, whichever contrasts more with `color`. The initials are shaped by `text` where it
  // is given and of scale 1 (its fonts are loaded already), else by the thread's own renderer.
  static void draw_at(Scene& scene, const Affine& transform, const Rect& rect, std::string_view initials,
                      const vesk::Color& color, TextRenderer* text = nullptr);
};

}  // namespace vesk_ui
