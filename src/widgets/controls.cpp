#include "src/widgets/controls.h"

#include "src/widgets/helpers.h"
#include "vesk/ui/toggle.h"

namespace orba {

Switch::Switch(const ActionQueue& queue, AppAction action, bool checked)
    : action_(std::move(action)), queue_(queue), checked_(checked) {}

Switch Switch::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}

Switch Switch::with_label(std::string label) && {
  label_ = std::move(label);
  return std::move(*this);
}

layout::NodeId Switch::build_layout(vesk_ui::LayoutCtx& ctx) {
  layout::Style s;
  s.size = {layout::Dimension::points(kWidth), layout::Dimension::points(kHeight)};
  return new_leaf_node(ctx.tree, s);
}

void Switch::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  if (const auto r = layout_rect(tree, node, x, y)) bounds_ = *r;
}

void Switch::draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer&, vesk_ui::State&,
                  const vesk_ui::DrawCtx& ctx) {
  if (bounds_.width() <= 0 || bounds_.height() <= 0) return;
  vesk_ui::Toggle::paint(scene, theme, bounds_, checked_, hovered_, focused_ && ctx.focus_visible, false);
}

void Switch::handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) {
  const double s = ctx.scale_factor > 0 ? ctx.scale_factor : 1.0;
  // A release's own position counts like a move (see Flex::handle_event): the switch is new
  // after every rebuild, and a second click in place must still land.
  const auto hover_at = [&](double x, double y) {
    const bool inside = bounds_.contains({x / s, y / s});
    if (inside != hovered_) {
      hovered_ = inside;
      dirty_ = true;
    }
  };
  if (const auto* m = event.get<vesk_ui::ev::PointerMove>()) {
    hover_at(m->x, m->y);
  } else if (event.get<vesk_ui::ev::PointerLeave>()) {
    if (hovered_) dirty_ = true;  // the pointer left the window
    hovered_ = false;
  } else if (const auto* u = event.get<vesk_ui::ev::PointerUp>()) {
    hover_at(u->x, u->y);
    // A release over the switch is a click, with or without a press on it first.
    if (u->button == vesk_ui::PointerButton::Primary && hovered_ && !event.handled) {
      push_app_action(queue_, action_);
      event.handled = true;
    }
  } else if (const auto* k = event.get<vesk_ui::ev::KeyDown>()) {
    // Tab reaches the switch, so Enter and Space must flip it, as they press a focused button;
    // taking the key also keeps Enter from running the top bar's search.
    const bool activates = k->key.is(vesk_ui::NamedKey::Enter) || k->key.is(vesk_ui::NamedKey::Space);
    if (activates && focused_ && !k->repeat && !event.handled) {
      push_app_action(queue_, action_);
      event.handled = true;
    }
  }
}

std::optional<std::string_view> Switch::widget_id() const {
  if (!id_) return std::nullopt;
  return std::string_view(*id_);
}

std::optional<vesk_ui::CursorShape> Switch::cursor_shape(double x, double y) const {
  if (bounds_.contains({x, y})) return vesk_ui::CursorShape::Pointer;
  return std::nullopt;
}

void Switch::set_focus(bool focused) {
  if (focused != focused_) dirty_ = true;
  focused_ = focused;
}

std::optional<vesk_ui::AccessNode> Switch::accessibility() const {
  return vesk_ui::toggle_accessibility(checked_, focused_, label_, true);
}

bool Switch::perform_action(vesk_ui::AccessAction action, const vesk_ui::ActionData&, const vesk_ui::EventCtx&) {
  if (action != vesk_ui::AccessAction::Click && action != vesk_ui::AccessAction::Default) return false;
  push_app_action(queue_, action_);
  return true;
}

}  // namespace orba
