#pragma once
// `Scrollable`: a scroll view around one child. Its offset may live in a shared cell that
// outlives the widget (`with_persisted_offset`), so a rebuilt tree keeps the reader's place.
//
// Scrolling only repositions: the child keeps its computed layout and is placed again at the
// new offset, so `layout_needs_measure` stays the child's answer and a wheel turn costs no
// layout pass. The offset is clamped against the last computed layout only; a cell's offset is
// never shortened by a view that has not measured its content yet.
//
// The scroll bar along the right edge can be dragged: a press on its thumb takes it where it was
// pressed, a press beside the thumb brings the thumb's middle there first.

#include <memory>
#include <optional>
#include <span>

#include "vesk/ui/widget.h"

namespace vesk_ui {

// The shared offset: horizontal and vertical, in logical pixels.
struct ScrollOffset {
  float x = 0;
  float y = 0;
  bool operator==(const ScrollOffset&) const = default;
};

// Brings `target` into view in every scroll view on `path` (from the root down to `target`),
// the innermost first, each scrolling by the bounds `target` has after the views inside it
// moved: how keyboard focus reveals a widget that has no id to be found by.
void reveal_in_scroll_views(std::span<Widget* const> path, const Widget& target);

class Scrollable : public Widget {
 public:
  static constexpr float kDefaultWheelStep = 40.0f;
  static constexpr float kDefaultScrollbarWidth = 6.0f;
  // Room kept around a widget brought into view: its focus ring (3 outside, 2 wide) and a little.
  static constexpr double kRevealMargin = 6.0;

  explicit Scrollable(std::unique_ptr<Widget> child);
  static Scrollable with_child(std::unique_ptr<Widget> child) { return Scrollable(std::move(child)); }
  template <class W>
    requires std::is_base_of_v<Widget, W>
  static Scrollable with_child(W child) {
    return Scrollable(std::make_unique<W>(std::move(child)));
  }

  Scrollable with_persisted_offset(std::shared_ptr<ScrollOffset> cell) &&;
  // Pixels per wheel line (and per arrow key).
  Scrollable with_wheel_step(float step) &&;
  Scrollable with_scrollbar_width(float width) &&;
  Scrollable with_padding(float padding) &&;

  // The offset shown: the cell's, clamped to the content when a layout has been computed.
  ScrollOffset offset() const;
  // The largest offset the last computed layout allows (zero before one).
  ScrollOffset max_offset() const noexcept { return max_; }
  const std::shared_ptr<ScrollOffset>& offset_cell() const noexcept { return cell_; }
  // Scrolls by a delta (clamped); answers whether the offset moved.
  bool scroll_by(float dx, float dy);
  bool scroll_to(float x, float y);
  // Scrolls the least that brings a rectangle of the content (in window coordinates, as the
  // content was last placed), with a few pixels around it for a focus ring, into view; the top
  // edge wins when it is taller than the view.
  void reveal_rect(const Rect& target);

  void sync(State& state, SyncCtx& ctx) override;
  layout::NodeId build_layout(LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(Scene& scene, const Theme& theme, TextRenderer& text, State& state, const DrawCtx& ctx) override;
  void draw_with_presence(Scene& scene, const Theme& theme, TextRenderer& text, State& state,
                          const DrawCtx& ctx) override;
  void handle_event(Event& event, const EventCtx& ctx) override;
  std::vector<const Widget*> children() const override { return {child_.get()}; }
  void for_each_child(ChildVisitor visit) const override { visit(*child_); }
  std::vector<Widget*> children_mut() override { return {child_.get()}; }
  std::string_view type_name() const override { return "Scrollable"; }
  AnyRef any_view() override { return AnyRef::of(*this); }
  bool reveal_descendant(std::string_view key) override;
  Rect bounds() const override { return bounds_; }
  std::optional<Rect> child_clip_rect() const override { return bounds_; }
  bool is_focusable() const override;
  void set_focus(bool focused) override;
  bool is_focused() const override { return focused_; }
  std::optional<AccessNode> accessibility() const override;
  // While its scroll bar is dragged the view takes every pointer event.
  bool wants_pointer_capture() const override { return grab_.has_value() || child_->wants_pointer_capture(); }
  bool needs_animation_frame() const override { return child_->needs_animation_frame(); }
  bool take_structure_dirty() override { return child_->take_structure_dirty(); }
  bool needs_redraw() const override { return dirty_ || child_->needs_redraw(); }
  void collect_damage(std::vector<Rect>& damage) const override;
  void mark_drawn() override;
  bool is_layout_dirty() const override { return child_->is_layout_dirty(); }
  bool layout_needs_measure() const override { return child_->layout_needs_measure(); }

 private:
  ScrollOffset clamp(ScrollOffset o) const;
  bool set_offset(ScrollOffset o);
  // The scroll bar's thumb (window coordinates), when the content is taller than the view.
  std::optional<Rect> thumb() const;
  // Takes a press on the scroll bar and the moves and release of its drag; answers whether the
  // event was the scroll bar's.
  bool drag_scroll_bar(Event& event, double scale);

  std::unique_ptr<Widget> child_;
  std::shared_ptr<ScrollOffset> cell_;
  float wheel_step_ = kDefaultWheelStep;
  float scrollbar_width_ = kDefaultScrollbarWidth;
  float padding_ = 0;
  Rect bounds_;
  ScrollOffset max_;
  bool measured_ = false;  // a computed layout has told us the content's size
  bool focused_ = false;
  bool hovered_ = false;
  bool dirty_ = true;
  // While the scroll bar is dragged: where on the thumb it was taken, from the thumb's top.
  std::optional<double> grab_;
};

}  // namespace vesk_ui
