#pragma once
// The on/off switch painter and its accessibility node.

#include <optional>
#include <string>

#include "vesk/ui/access.h"
#include "vesk/ui/geometry.h"

namespace vesk_ui {

class Scene;
struct Theme;

struct Toggle {
  // A pill-shaped track (accent when on) with a round knob at the left (off) or right (on);
  // lighter while hovered, ringed while focused, faded while disabled.
  static void paint(Scene& scene, const Theme& theme, const Rect& bounds, bool checked, bool hovered,
                    bool focused, bool disabled);
};

// A switch node: toggled state, focus, label as name; activated by a click.
AccessNode toggle_accessibility(bool checked, bool focused, std::optional<std::string> label, bool focusable);

}  // namespace vesk_ui
