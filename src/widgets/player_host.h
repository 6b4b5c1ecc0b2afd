#pragma once
// `PlayerHost`: puts the application's one `VideoPlayer` into a screen tree. It owns no playback
// state: it holds a handle of the shared player cell, gives the player its place in the layout
// (the parent's full width, `height` pixels high) and forwards drawing, events, focus and the
// per-frame sync to it, so playback goes on while the screen around it is rebuilt. Each forwarded
// call borrows the cell for that call only: shared to read, exclusive to change.
//
//   Flex::column().with_child(PlayerHost(player, frame_height))

#include <optional>
#include <string_view>

#include "vesk/media/player_cell.h"
#include "vesk/ui/widget.h"

namespace orba {

class PlayerHost : public vesk_ui::Widget, public vesk_ui::PlayerHostView {
 public:
  static constexpr std::string_view kWidgetId = "watch_video_surface";

  PlayerHost(vesk::media::SharedPlayer player, float height);

  float height() const noexcept { return height_; }
  const vesk::media::SharedPlayer& player() const noexcept { return player_; }

  // Player host view: the player's two-state choice (absent until set explicitly), a constant
  // counter of 1 that never reads the player, and setting the choice (only a different value
  // changes anything and marks the player for a redraw).
  std::optional<bool> player_choice() const override;
  vesk_ui::PlayerCounter player_counter() const override { return {1, false}; }
  void set_player_choice(bool value) override;

  // Widget
  const vesk_ui::PlayerHostView* player_host_view() const override { return this; }
  vesk_ui::PlayerHostView* player_host_view_mut() override { return this; }
  void sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) override;
  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text, vesk_ui::State& state,
            const vesk_ui::DrawCtx& ctx) override;
  void handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) override;
  std::string_view type_name() const override { return "PlayerHost"; }
  std::optional<std::string_view> widget_id() const override { return kWidgetId; }
  vesk_ui::Rect bounds() const override { return bounds_; }
  std::optional<vesk_ui::CursorShape> cursor_shape(double x, double y) const override;
  bool is_focusable() const override { return true; }
  void set_focus(bool focused) override;
  bool is_focused() const override;
  std::optional<vesk_ui::AccessNode> accessibility() const override;
  bool needs_animation_frame() const override;
  std::optional<vesk_ui::Instant> next_wake_deadline() const override;
  bool needs_redraw() const override;
  void mark_drawn() override;
  bool is_layout_dirty() const override { return false; }

 private:
  vesk::media::SharedPlayer player_;
  vesk_ui::Rect bounds_;
  float height_;
};

}  // namespace orba
