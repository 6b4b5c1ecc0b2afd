#pragma once
// `Switch`: the settings screen's on/off switch (46 × 26). It carries an `AppAction`: a click
// (a primary release while the pointer is over it), Enter or Space while it has the keyboard
// focus, or the accessibility click pushes a copy of the action on the shared queue. It never
// flips its own state: the root runs the action, the model changes, and the next rebuild shows
// the new `checked` value.
//
//   Switch(queue, AppAction::ToggleSetting{FeatureToggle::Autoplay}, settings.autoplay)
//       .with_id("setting-autoplay")
//       .with_label("Autoplay")

#include <optional>
#include <string>

#include "src/actions/app_action.h"
#include "vesk/ui/widget.h"

namespace orba {

class Switch final : public vesk_ui::Widget {
 public:
  static constexpr float kWidth = 46.0f;
  static constexpr float kHeight = 26.0f;

  Switch(const ActionQueue& queue, AppAction action, bool checked);
  Switch with_id(std::string id) &&;
  Switch with_label(std::string label) &&;

  bool checked() const noexcept { return checked_; }
  bool hovered() const noexcept { return hovered_; }
  const AppAction& action() const noexcept { return action_; }

  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text, vesk_ui::State& state,
            const vesk_ui::DrawCtx& ctx) override;
  void handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) override;
  std::string_view type_name() const override { return "Switch"; }
  std::optional<std::string_view> widget_id() const override;
  vesk_ui::Rect bounds() const override { return bounds_; }
  std::optional<vesk_ui::CursorShape> cursor_shape(double x, double y) const override;
  bool is_focusable() const override { return true; }
  void set_focus(bool focused) override;
  bool is_focused() const override { return focused_; }
  std::optional<vesk_ui::AccessNode> accessibility() const override;
  bool perform_action(vesk_ui::AccessAction action, const vesk_ui::ActionData& data,
                      const vesk_ui::EventCtx& ctx) override;
  bool needs_redraw() const override { return dirty_; }
  void mark_drawn() override { dirty_ = false; }
  bool is_layout_dirty() const override { return false; }

 private:
  AppAction action_;
  std::optional<std::string> id_;
  std::optional<std::string> label_;
  ActionQueue queue_;
  vesk_ui::Rect bounds_;
  bool checked_;
  bool hovered_ = false;
  bool focused_ = false;
  bool dirty_ = true;
};

}  // namespace orba
