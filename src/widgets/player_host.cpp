/*
 * Forwards each widget call to the shared player cell, borrowing the cell for that call only: a
 * shared borrow for reads such as cursor shape, focus, accessibility, redraw need and wake
 * deadlines, and an exclusive borrow for sync, layout, drawing, events, focus changes, marking
 * drawn and setting the choice. Layout is the one thing decided here rather than by the player:
 * the host asks for a leaf node and keeps the laid-out rectangle as its own bounds before passing
 * the same node on to the player.
 */
#include "src/widgets/player_host.h"

#include "src/widgets/helpers.h"

namespace orba {

PlayerHost::PlayerHost(vesk::media::SharedPlayer player, float height) : player_(std::move(player)), height_(height) {}

std::optional<bool> PlayerHost::player_choice() const { return player_->borrow()->host_choice(); }

void PlayerHost::set_player_choice(bool value) { player_->borrow_mut()->set_host_choice(value); }

void PlayerHost::sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) { player_->borrow_mut()->sync(state, ctx); }

layout::NodeId PlayerHost::build_layout(vesk_ui::LayoutCtx& ctx) {
  layout::Style style;
  // Full width of the parent by percentage, and the fixed pixel height given at construction, so
  // the frame keeps its height whatever surrounds it.
  style.size = {layout::Dimension::percent(1.0f), layout::Dimension::points(height_)};
  return new_leaf_node(ctx.tree, style);
}

void PlayerHost::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  // When the node yields no rectangle, bounds_ keeps its previous value; the player still gets the
  // same apply_layout call either way.
  if (const auto r = layout_rect(tree, node, x, y)) bounds_ = *r;
  player_->borrow_mut()->apply_layout(tree, node, x, y);
}

void PlayerHost::draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
                      vesk_ui::State& state, const vesk_ui::DrawCtx& ctx) {
  player_->borrow_mut()->draw(scene, theme, text, state, ctx);
}

void PlayerHost::handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) {
  player_->borrow_mut()->handle_event(event, ctx);
}

std::optional<vesk_ui::CursorShape> PlayerHost::cursor_shape(double x, double y) const {
  return player_->borrow()->cursor_shape(x, y);
}

void PlayerHost::set_focus(bool focused) { player_->borrow_mut()->set_focus(focused); }

bool PlayerHost::is_focused() const { return player_->borrow()->is_focused(); }

std::optional<vesk_ui::AccessNode> PlayerHost::accessibility() const { return player_->borrow()->accessibility(); }

bool PlayerHost::needs_animation_frame() const { return player_->borrow()->needs_animation_frame(); }

std::optional<vesk_ui::Instant> PlayerHost::next_wake_deadline() const {
  return player_->borrow()->next_wake_deadline();
}

bool PlayerHost::needs_redraw() const { return player_->borrow()->needs_redraw(); }

void PlayerHost::mark_drawn() { player_->borrow_mut()->mark_drawn(); }

}  // namespace orba
