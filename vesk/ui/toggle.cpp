/*
 * Paints the on/off switch into a Scene from back to front (track, border, knob, focus ring) and
 * builds its accessibility node. A disabled switch is drawn inside a layer at 45% opacity whose
 * bounds reach 4 px past the switch, so the focus ring 3 px outside still fits; the push and the
 * pop depend on the same flag.
 */
#include "vesk/ui/toggle.h"

#include <algorithm>

#include "vesk/ui/scene.h"
#include "vesk/ui/theme.h"

namespace vesk_ui {
namespace {

// Linear blend per channel, alpha included: t 0 gives a, t 1 gives b, and 0.12 moves 12% toward b.
vesk::Color mix(const vesk::Color& a, const vesk::Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

void Toggle::paint(Scene& scene, const Theme& theme, const Rect& bounds, bool checked, bool hovered,
                   bool focused, bool disabled) {
  const double w = bounds.width(), h = bounds.height();
  // Written as !(w > 0) so that NaN sizes are rejected as well as zero and negative ones.
  if (!(w > 0) || !(h > 0)) return;
  // Half the shorter side rounds the ends fully: a 40 x 20 track gets radius 10.
  const double radius = std::min(w, h) * 0.5;
  const RoundedRect track{bounds, radius};
  if (disabled) scene.push_layer(0.45f, Affine::identity(), bounds.inset(-4));

  vesk::Color fill = checked ? theme.accent_color : theme.control_fill;
  if (hovered && !disabled) fill = mix(fill, theme.text_color, 0.12f);
  scene.fill(track, fill);
  // Inset by half a pixel so the 1 px stroke lies inside the track's edge.
  if (!checked) scene.stroke(Stroke::round(1.0), Affine::identity(), theme.border_color, RoundedRect{bounds.inset(0.5), radius - 0.5});

  // The knob is centred one radius in from an end, on the centre of that end's cap, and is 3 px
  // smaller: a 20 px tall track gives a knob of radius 7.
  const double knob = std::max(0.0, radius - 3);
  const double cx = checked ? bounds.x1 - radius : bounds.x0 + radius;
  const vesk::Color knob_color = checked ? vesk::Color::rgba(1, 1, 1) : theme.muted_text_color;
  scene.fill(Circle{{cx, bounds.y0 + h * 0.5}, knob}, knob_color);

  if (focused) {
    scene.stroke(Stroke::round(2.0), Affine::identity(), theme.emphasis_color, RoundedRect{bounds.inset(-3), radius + 3});
  }
  if (disabled) scene.pop_layer();
}

AccessNode toggle_accessibility(bool checked, bool focused, std::optional<std::string> label, bool focusable) {
  AccessNode node = AccessNode::with_optional_name(Role::Switch, std::move(label));
  node.toggled = checked;
  node.focused = focused;
  node.focusable = focusable;
  node.actions = {AccessAction::Click};
  // Click is always offered; Focus only when the switch can take focus.
  if (focusable) node.actions.push_back(AccessAction::Focus);
  return node;
}

}  // namespace vesk_ui
