#pragma once
// `NavSplit`: a sidebar beside the content. At or above the breakpoint the open sidebar takes
// its width at the leading edge; below it the content takes the whole width and the open
// sidebar is a drawer over it, with a scrim that keeps clicks from reaching the content.
//
// Which form to build is decided from the window's width (the layout context's viewport), the
// same width an application compares with its own breakpoint; an unknown width is wide.

#include <functional>
#include <memory>

#include "vesk/ui/widget.h"

namespace vesk_ui {

class NavSplit : public Widget {
 public:
  NavSplit(std::unique_ptr<Widget> sidebar, std::unique_ptr<Widget> content);
  template <class S, class C>
    requires std::is_base_of_v<Widget, S> && std::is_base_of_v<Widget, C>
  NavSplit(S sidebar, C content)
      : NavSplit(std::make_unique<S>(std::move(sidebar)), std::make_unique<C>(std::move(content))) {}

  // Widths below this are narrow.
  NavSplit with_breakpoint(double width) &&;
  NavSplit with_sidebar_width(double width) &&;
  NavSplit with_open(bool open) &&;
  // How far the sidebar is out, 0 (hidden) to 1 (fully shown).
  NavSplit with_open_fraction(double fraction) &&;
  // Called for a primary click (press and release) on the drawer's scrim, where a user closes
  // the drawer; the click reaches nothing beneath either way.
  NavSplit with_on_scrim_click(std::function<void()> dismiss) &&;

  bool is_narrow() const noexcept { return narrow_; }
  bool sidebar_shown() const noexcept { return open_ && fraction_ > 0; }

  void sync(State& state, SyncCtx& ctx) override;
  layout::NodeId build_layout(LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(Scene& scene, const Theme& theme, TextRenderer& text, State& state, const DrawCtx& ctx) override;
  void draw_with_presence(Scene& scene, const Theme& theme, TextRenderer& text, State& state,
                          const DrawCtx& ctx) override;
  void handle_event(Event& event, const EventCtx& ctx) override;
  std::vector<const Widget*> children() const override;
  void for_each_child(ChildVisitor visit) const override;
  std::vector<Widget*> children_mut() override;
  std::string_view type_name() const override { return "NavSplit"; }
  Rect bounds() const override { return bounds_; }
  // As a drawer, only the sidebar takes pointer input (the scrim covers the content).
  std::optional<Rect> child_clip_rect() const override;
  bool needs_animation_frame() const override;
  bool needs_idle_sync() const override;
  bool take_structure_dirty() override;

 private:
  bool drawer() const noexcept { return narrow_ && sidebar_shown(); }

  std::unique_ptr<Widget> sidebar_;
  std::unique_ptr<Widget> content_;
  double breakpoint_ = 760;
  double sidebar_width_ = 240;
  bool open_ = true;
  double fraction_ = 1;
  bool narrow_ = false;  // the form the current layout was built in
  std::function<void()> on_scrim_click_;
  bool scrim_pressed_ = false;
  Rect bounds_;
  Rect sidebar_rect_;
};

}  // namespace vesk_ui
