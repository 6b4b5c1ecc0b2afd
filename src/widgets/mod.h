#pragma once
// src/widgets/: the program's own widgets on the platform's widget interface: `Flex` (here),
// cards, controls, the contrast rules and the player host. Widgets know actions and the model,
// never a screen.
//
// `Flex`: the program's one general container. Every screen, card, row, chip and button is a tree
// of Flex values with leaf widgets inside. A Flex lays its children out as a flexbox row or
// column, as a block, or as an auto-filling grid; paints an optional rounded background and
// border (a second paint while hovered); and, when it carries an action or a control, can be
// clicked, focused and activated from the keyboard or from accessibility.
//
// Building. Every builder consumes the Flex and returns it, so a subtree is one expression:
//
//   Flex::row()
//       .gap(8)
//       .padding(12)
//       .paint(Paint::filled(theme.control_fill, theme.radius_control))
//       .with_action(queue, AppAction::GoBack{})
//       .with_child(vesk_ui::Text("Back"))
//
// Interactive Flexes. A Flex with an `AppAction` (with_action) pushes a copy of it on the shared
// ActionQueue when activated; one with a control (with_control) emits an invocation of the bound
// action through its ActionEmitter. A Flex carries one or the other, never both: each of the two
// builders drops what the other set. Only an interactive Flex reacts to input, is focusable,
// shows a tooltip and the hand cursor, and has an accessibility node (named by its label, else
// "Action").
//
// Screens rebuild their trees from the model on every layout pass; a Flex keeps no state that
// must survive one (hover, press and focus start cleared).
//
// The sizing rules differ from plain CSS in two ways: shrink is 0 unless set, and a growing
// Flex has basis 0, so growing siblings share the free space equally whatever their content.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/actions/app_action.h"
#include "src/widgets/contrast.h"
#include "src/widgets/helpers.h"
#include "vesk/actions/emitter.h"
#include "vesk/core/color.h"
#include "vesk/ui/widget.h"

namespace vesk_ui {
struct Theme;
}

namespace orba {

// Background and border of a Flex. Colours are the drawing layer's RGBA of four 0..1 floats.
struct Paint {
  struct Border {
    double width = 1.0;
    vesk::Color color;
    bool operator==(const Border&) const = default;
  };
  std::optional<Border> border;
  double corner_radius = 0;
  std::optional<vesk::Color> fill;

  static Paint filled(vesk::Color fill, double corner_radius = 0) { return {std::nullopt, corner_radius, fill}; }
  Paint with_border(double width, vesk::Color color) && {
    border = Border{width, color};
    return std::move(*this);
  }
  bool operator==(const Paint&) const = default;
};

// Cross-axis alignment of the children (CSS align-items).
enum class Align : std::uint8_t { Start, Center, End, Stretch };
// Main-axis distribution of the children (CSS justify-content).
enum class Justify : std::uint8_t { Start, Center, End, SpaceBetween };

// The accessible name of an interactive Flex without a label, and the binding name of a control
// Flex without an id.
inline constexpr std::string_view kDefaultFlexLabel = "Action";
inline constexpr std::string_view kCustomControlName = "orba.custom-control";

class Flex : public vesk_ui::Widget {
 public:
  struct Padding {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Padding&) const = default;
  };

  // A row (main axis horizontal) or a column. Align defaults to Center for a row and Start for
  // a column.
  explicit Flex(bool column);
  static Flex column() { return Flex(true); }
  static Flex row() { return Flex(false); }
  Flex(Flex&&) noexcept;
  Flex& operator=(Flex&&) noexcept;
  ~Flex() override;

  // ---- children ----
  // Boxes any widget and appends it.
  template <class W>
    requires std::is_base_of_v<vesk_ui::Widget, W>
  Flex with_child(W child) && {
    children_.push_back(std::make_unique<W>(std::move(child)));
    return std::move(*this);
  }
  Flex with_child(std::unique_ptr<vesk_ui::Widget> child) &&;
  // Appends the child only when `condition` holds.
  template <class W>
    requires std::is_base_of_v<vesk_ui::Widget, W>
  Flex with_child_if(bool condition, W child) && {
    if (condition) children_.push_back(std::make_unique<W>(std::move(child)));
    return std::move(*this);
  }

  // ---- what activation does ----
  // Sets the accessible label; becomes the tooltip too while there is none.
  Flex with_label(std::string label) &&;
  // Pushes a copy of `action` on `queue` when activated. Label and tooltip become the action's
  // title (a later with_label replaces the label only). Drops a control set before.
  Flex with_action(const ActionQueue& queue, AppAction action) &&;
  // Emits an invocation through `control` when activated; the emitter starts available with
  // nothing pending. Drops an action and queue set before.
  Flex with_control(vesk_actions::ActionEmitter control) &&;

  // ---- setters (each consumes the Flex and returns it) ----
  Flex id(std::string id) &&;
  Flex padding(float all) &&;
  // Left and right `horizontal`, top and bottom `vertical`.
  Flex padding_xy(float horizontal, float vertical) &&;
  Flex padding_left(float v) &&;
  Flex padding_top(float v) &&;
  Flex padding_right(float v) &&;
  Flex padding_bottom(float v) &&;
  Flex gap(float v) &&;
  Flex grow(float v) &&;
  Flex shrink(float v) &&;
  Flex width(SizeSpec v) &&;
  Flex height(SizeSpec v) &&;
  Flex min_width(float px) &&;
  Flex min_height(float px) &&;
  Flex max_width(float px) &&;
  // Makes the Flex a grid of auto-filling columns at least `px` wide.
  Flex grid_min_column(float px) &&;
  Flex paint(Paint p) &&;
  Flex hover_paint(Paint p) &&;
  Flex align(Align a) &&;
  Flex justify(Justify j) &&;
  Flex wrap(bool on) &&;
  // Children stacked as blocks, each the full width.
  Flex block(bool on) &&;
  // Children clipped to the bounds.
  Flex clip(bool on) &&;
  // Takes pointer capture: covers its parent (absolute, insets 0) and gets every event first.
  Flex capture(bool on) &&;
  // Covers its parent (absolute, insets 0), drawn above its siblings and offered events first.
  Flex overlay(bool on) &&;
  // Whether focus can land on an interactive Flex (Tab, a click): on unless turned off for an
  // area that only catches clicks (a dialog's backdrop), where a focus ring would show nothing
  // a keyboard user could mean to press.
  Flex tab_stop(bool on) &&;

  // ---- reading ----
  bool is_interactive() const noexcept { return action_.has_value() || control_.has_value(); }
  const std::optional<AppAction>& action() const noexcept { return action_; }
  const std::optional<vesk_actions::ActionEmitter>& control() const noexcept { return control_; }
  const std::optional<std::string>& label() const noexcept { return label_; }
  const std::optional<Paint>& paint_style() const noexcept { return paint_; }
  const std::optional<Paint>& hover_paint_style() const noexcept { return hover_paint_; }
  std::size_t child_count() const noexcept { return children_.size(); }
  vesk_ui::Widget& child(std::size_t i) { return *children_.at(i); }
  bool hovered() const noexcept { return hovered_; }
  bool pressed() const noexcept { return pressed_; }
  bool dirty() const noexcept { return dirty_; }
  // The layout style `build_layout` gives this Flex's node.
  layout::Style layout_style() const;

  // ---- Widget ----
  void sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) override;
  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text, vesk_ui::State& state,
            const vesk_ui::DrawCtx& ctx) override;
  void draw_with_presence(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
                          vesk_ui::State& state, const vesk_ui::DrawCtx& ctx) override;
  void handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) override;
  std::vector<const vesk_ui::Widget*> children() const override;
  void for_each_child(vesk_ui::ChildVisitor visit) const override;
  std::vector<vesk_ui::Widget*> children_mut() override;
  std::string_view type_name() const override { return "Flex"; }
  std::optional<std::string_view> widget_id() const override;
  vesk_ui::Rect bounds() const override { return bounds_; }
  std::optional<vesk_ui::CursorShape> cursor_shape(double x, double y) const override;
  std::optional<std::string_view> tooltip() const override;
  bool is_focusable() const override { return is_interactive() && tab_stop_; }
  void set_focus(bool focused) override;
  bool is_focused() const override { return focused_; }
  std::optional<vesk_ui::AccessNode> accessibility() const override;
  bool perform_action(vesk_ui::AccessAction action, const vesk_ui::ActionData& data,
                      const vesk_ui::EventCtx& ctx) override;
  std::optional<vesk_ui::ControlInvocation> take_control_invocation() override;
  std::vector<vesk_ui::ControlBindingMetadata> control_action_bindings() const override;
  void refresh_control_action_availability(const vesk_ui::AvailabilityCtx& ctx) override;
  bool wants_pointer_capture() const override;
  bool is_overlay() const override { return overlay_; }
  bool take_structure_dirty() override;
  bool needs_redraw() const override;
  void mark_drawn() override;
  bool is_layout_dirty() const override;

 private:
  template <class Fn>
  void draw_impl(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, const vesk_ui::DrawCtx& ctx, Fn&& draw_child);
  // Emits or pushes; false when there is nothing to activate or the invocation cannot be built.
  bool activate();

  std::optional<Paint> paint_;
  std::optional<Paint> hover_paint_;
  std::optional<AppAction> action_;
  std::vector<std::unique_ptr<vesk_ui::Widget>> children_;
  std::optional<vesk_actions::ActionEmitter> control_;
  std::optional<std::string> label_;
  std::optional<std::string> tooltip_;
  std::optional<std::string> id_;
  std::optional<float> min_width_;
  std::optional<float> min_height_;
  std::optional<float> max_width_;
  std::optional<float> grid_min_column_;
  SizeSpec width_;
  SizeSpec height_;
  Padding padding_;
  std::optional<ActionQueue> queue_;
  vesk_ui::Rect bounds_;
  float gap_ = 0;
  float grow_ = 0;
  float shrink_ = 0;
  bool column_;
  bool wrap_ = false;
  bool block_ = false;
  bool clip_ = false;
  bool capture_ = false;
  bool overlay_ = false;
  bool tab_stop_ = true;
  bool hovered_ = false;
  bool pressed_ = false;
  bool focused_ = false;
  bool dirty_ = true;
  Align align_;
  Justify justify_ = Justify::Start;
};

// A row of exactly w × h pixels.
Flex fixed_size_row(float w, float h);
// A row that takes the free space (grow 1): a flexible spacer.
Flex grow_row();
// A full-width line one pixel high in the theme's border colour.
Flex divider(const vesk_ui::Theme& theme);

}  // namespace orba
