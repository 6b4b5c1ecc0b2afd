/*
 * Flex is the container widget that screens are built from. Chained && builders fill its style
 * fields and children; build_layout turns the tree into layout-engine nodes, and apply_layout
 * places each widget at the absolute position the engine computed. build_layout must run before
 * apply_layout, and apply_layout before drawing, hit tests and accessibility, since all of these
 * read bounds_. Events go to a capturing child alone; otherwise to overlay children, then the
 * rest, and last to this Flex's own hover, press and activation logic. Activation runs either an
 * attached control or a queued AppAction, never both.
 */
#include "src/widgets/mod.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <source_location>

#include "vesk/layout/tree.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/theme.h"

namespace orba {
namespace {

using vesk_ui::Event;
using vesk_ui::Rect;
namespace ev = vesk_ui::ev;

// The node was made by this same pass: the engine refusing it is a broken invariant.
[[noreturn]] void layout_broken(layout::Error error, std::source_location where = std::source_location::current()) {
  // describe(error) is read twice, once for its length and once for its data, because %.*s needs
  // both. The source location defaults to the call site.
  std::fprintf(stderr, "Flex: the layout engine refused a node of this pass (%.*s) at %s:%u\n",
               static_cast<int>(layout::describe(error).size()), layout::describe(error).data(), where.file_name(),
               static_cast<unsigned>(where.line()));
  std::abort();
}

// The return after the switch is reached only by a value outside the enum.
layout::Align align_items(Align a) {
  switch (a) {
    case Align::Start: return layout::Align::FlexStart;
    case Align::Center: return layout::Align::Center;
    case Align::End: return layout::Align::FlexEnd;
    case Align::Stretch: return layout::Align::Stretch;
  }
  return layout::Align::FlexStart;
}

layout::JustifyContent justify_content(Justify j) {
  switch (j) {
    case Justify::Start: return layout::JustifyContent::FlexStart;
    case Justify::Center: return layout::JustifyContent::Center;
    case Justify::End: return layout::JustifyContent::FlexEnd;
    case Justify::SpaceBetween: return layout::JustifyContent::SpaceBetween;
  }
  return layout::JustifyContent::FlexStart;
}

// A set value is a fixed size in points; an unset one leaves the engine free (auto).
layout::Dimension optional_points(const std::optional<float>& px) {
  return px ? layout::Dimension::points(*px) : layout::Dimension::auto_();
}

// Event coordinates are divided by the scale factor before they are tested against bounds_. A zero
// or negative factor counts as 1. At scale 2, a pointer at (200, 100) tests as (100, 50).
vesk_ui::Point logical(double x, double y, const vesk_ui::EventCtx& ctx) {
  const double s = ctx.scale_factor > 0 ? ctx.scale_factor : 1.0;
  return {x / s, y / s};
}

bool is_activation_key(const vesk_ui::Key& key) {
  return key.is(vesk_ui::NamedKey::Enter) || key.is(vesk_ui::NamedKey::Space);
}

}  // namespace

// Columns start aligned to the start of the cross axis; rows start centred.
Flex::Flex(bool column) : column_(column), align_(column ? Align::Start : Align::Center) {}
Flex::Flex(Flex&&) noexcept = default;
Flex& Flex::operator=(Flex&&) noexcept = default;
Flex::~Flex() = default;

// ---- builders ----

Flex Flex::with_child(std::unique_ptr<vesk_ui::Widget> child) && {
  // A null child is dropped, so every entry of children_ can be dereferenced.
  if (child) children_.push_back(std::move(child));
  return std::move(*this);
}

Flex Flex::with_label(std::string label) && {
  // The label becomes the tooltip only when no tooltip is set yet.
  if (!tooltip_) tooltip_ = label;
  label_ = std::move(label);
  return std::move(*this);
}

Flex Flex::with_action(const ActionQueue& queue, AppAction action) && {
  // The title is read before `action` is moved from. The action's title then replaces both label
  // and tooltip, so a with_label called earlier is overwritten; a with_label called after changes
  // only the label.
  const std::string title(action_title(action));
  queue_ = queue;
  action_ = std::move(action);
  control_.reset();  // an action or a control, never both
  label_ = title;
  tooltip_ = title;
  return std::move(*this);
}

Flex Flex::with_control(vesk_actions::ActionEmitter control) && {
  // An action set earlier is dropped with its queue, so activate uses only the control.
  queue_.reset();
  action_.reset();
  control.reset();
  control_ = std::move(control);
  return std::move(*this);
}

// Each generated setter moves the value into its field and returns the Flex by move, so the calls
// chain on temporaries.
#define ORBA_FLEX_SETTER(name, type, field) \
  Flex Flex::name(type v) && {              \
    field = std::move(v);                   \
    return std::move(*this);                \
  }

ORBA_FLEX_SETTER(id, std::string, id_)
ORBA_FLEX_SETTER(padding_left, float, padding_.left)
ORBA_FLEX_SETTER(padding_top, float, padding_.top)
ORBA_FLEX_SETTER(padding_right, float, padding_.right)
ORBA_FLEX_SETTER(padding_bottom, float, padding_.bottom)
ORBA_FLEX_SETTER(gap, float, gap_)
ORBA_FLEX_SETTER(grow, float, grow_)
ORBA_FLEX_SETTER(shrink, float, shrink_)
ORBA_FLEX_SETTER(width, SizeSpec, width_)
ORBA_FLEX_SETTER(height, SizeSpec, height_)
ORBA_FLEX_SETTER(min_width, float, min_width_)
ORBA_FLEX_SETTER(min_height, float, min_height_)
ORBA_FLEX_SETTER(max_width, float, max_width_)
ORBA_FLEX_SETTER(grid_min_column, float, grid_min_column_)
ORBA_FLEX_SETTER(paint, Paint, paint_)
ORBA_FLEX_SETTER(hover_paint, Paint, hover_paint_)
ORBA_FLEX_SETTER(align, Align, align_)
ORBA_FLEX_SETTER(justify, Justify, justify_)
ORBA_FLEX_SETTER(wrap, bool, wrap_)
ORBA_FLEX_SETTER(block, bool, block_)
ORBA_FLEX_SETTER(clip, bool, clip_)
ORBA_FLEX_SETTER(capture, bool, capture_)
ORBA_FLEX_SETTER(overlay, bool, overlay_)
ORBA_FLEX_SETTER(tab_stop, bool, tab_stop_)

#undef ORBA_FLEX_SETTER

Flex Flex::padding(float all) && {
  padding_ = {all, all, all, all};
  return std::move(*this);
}

Flex Flex::padding_xy(float horizontal, float vertical) && {
  padding_ = {horizontal, vertical, horizontal, vertical};
  return std::move(*this);
}

// ---- layout ----

layout::Style Flex::layout_style() const {
  layout::Style s;
  // A minimum column width turns the Flex into a grid that auto-fills columns of at least that
  // width, sharing the rest equally. For example, a row 1000 wide with a minimum of 300 and no gap
  // gets three columns of about 333.
  if (grid_min_column_) {
    s.display = layout::Display::Grid;
    s.grid_template_columns = {layout::GridTemplateEntry::auto_fill(
        {layout::TrackSize::minmax(layout::TrackBreadth::points(*grid_min_column_), layout::TrackBreadth::fr(1))})};
  } else {
    s.display = block_ ? layout::Display::Block : layout::Display::Flex;
  }
  // A capture or overlay Flex leaves the flow and is pinned to all four edges of its parent, so it
  // covers the parent exactly.
  if (capture_ || overlay_) {
    s.position = layout::Position::Absolute;
    const auto zero = layout::Dimension::points(0);
    s.inset = {zero, zero, zero, zero};
  }
  s.size = {size_to_dimension(width_), size_to_dimension(height_)};
  s.min_size = {optional_points(min_width_), optional_points(min_height_)};
  // Only the width can be capped; the height has no maximum.
  s.max_size = {optional_points(max_width_), layout::Dimension::auto_()};
  s.padding = {layout::Dimension::points(padding_.left), layout::Dimension::points(padding_.right),
               layout::Dimension::points(padding_.top), layout::Dimension::points(padding_.bottom)};
  s.gap = {layout::Dimension::points(gap_), layout::Dimension::points(gap_)};
  // A growing Flex starts from a zero basis, so free space is shared by grow factors alone. Two
  // siblings with grow 1 and 2 in a 300-wide row with no gap get 100 and 200 when their content
  // fits.
  s.flex_basis = grow_ > 0 ? layout::Dimension::points(0) : layout::Dimension::auto_();
  s.flex_grow = grow_;
  s.flex_shrink = shrink_;
  if (clip_) s.overflow = {layout::Overflow::Hidden, layout::Overflow::Hidden};
  s.flex_direction = column_ ? layout::FlexDirection::Column : layout::FlexDirection::Row;
  s.flex_wrap = wrap_ ? layout::FlexWrap::Wrap : layout::FlexWrap::NoWrap;
  s.align_items = align_items(align_);
  s.justify_content = justify_content(justify_);
  return s;
}

layout::NodeId Flex::build_layout(vesk_ui::LayoutCtx& ctx) {
  // A childless Flex becomes a leaf node.
  if (children_.empty()) return new_leaf_node(ctx.tree, layout_style());
  std::vector<layout::NodeId> nodes;
  nodes.reserve(children_.size());
  // Children build their nodes first and in order, so node i belongs to children_[i]; apply_layout
  // relies on that pairing.
  for (auto& child : children_) nodes.push_back(child->build_layout(ctx));
  auto node = ctx.tree.new_with_children(layout_style(), nodes);
  if (!node) layout_broken(node.error());
  return *node;
}

void Flex::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  const auto l = node_layout(tree, node);
  if (!l) layout_broken(l.error());
  // The engine's location is relative to the parent, and x and y are the parent's absolute origin.
  // Their sum is this Flex's absolute origin, which is then handed to the children.
  const double x0 = l->location.x + x, y0 = l->location.y + y;
  // Content that overflows widens the reported extent.
  bounds_ = Rect{x0, y0, x0 + std::max(l->size.width, l->content_size.width),
                 y0 + std::max(l->size.height, l->content_size.height)};
  const auto kids = tree.children(node);
  if (!kids) return;  // the children keep their previous placement
  // The loop is bounded by the shorter list, so a child count that differs from the tree's never
  // indexes past either.
  const std::size_t n = std::min(children_.size(), kids->size());
  for (std::size_t i = 0; i < n; ++i) children_[i]->apply_layout(tree, (*kids)[i], x0, y0);
}

// ---- drawing ----

template <class Fn>
void Flex::draw_impl(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, const vesk_ui::DrawCtx& ctx,
                     Fn&& draw_child) {
  // The hover paint replaces the normal one only while hovered, and only when it is set. If the
  // chosen paint is absent, no background is drawn.
  const std::optional<Paint>& chosen = hovered_ && hover_paint_ ? hover_paint_ : paint_;
  if (chosen) {
    const vesk_ui::RoundedRect shape{bounds_, chosen->corner_radius};
    // The fill is painted before the border, so the border stays on top.
    if (chosen->fill) scene.fill(vesk_ui::FillRule::NonZero, vesk_ui::Affine::identity(), *chosen->fill, shape);
    if (chosen->border) {
      scene.stroke(vesk_ui::Stroke{chosen->border->width, vesk_ui::Join::Round, vesk_ui::Cap::Round, 4.0},
                   vesk_ui::Affine::identity(), chosen->border->color, shape);
    }
  }
  // The clip layer is pushed after the background and popped after the children. Only the children
  // are clipped, and the focus ring drawn afterwards can extend outside bounds_.
  if (clip_) scene.push_layer(1.0f, vesk_ui::Affine::identity(), bounds_);
  for (auto& child : children_) {
    if (!child->is_overlay()) draw_child(*child);
  }
  // Overlay children are drawn in a second pass so they land on top of every sibling, wherever
  // they sit in children_.
  for (auto& child : children_) {
    if (child->is_overlay()) draw_child(*child);
  }
  if (clip_) scene.pop_layer();
  // Where the keyboard focus is (Tab, Shift+Tab), drawn as the platform's switch draws it;
  // without it a keyboard user cannot tell which control Enter or Space would activate.
  if (focused_ && is_interactive() && ctx.focus_visible) {
    // The ring sits 3 outside bounds_ with its radius grown by 3, so its curve follows the
    // background's corners: a corner of 8 gives a ring radius of 11.
    const double radius = chosen ? chosen->corner_radius : 0.0;
    scene.stroke(vesk_ui::Stroke::round(2.0), vesk_ui::Affine::identity(), theme.emphasis_color,
                 vesk_ui::RoundedRect{bounds_.inset(-3), radius + 3});
  }
}

void Flex::draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
                vesk_ui::State& state, const vesk_ui::DrawCtx& ctx) {
  draw_impl(scene, theme, ctx, [&](vesk_ui::Widget& child) { child.draw(scene, theme, text, state, ctx); });
}

void Flex::draw_with_presence(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
                              vesk_ui::State& state, const vesk_ui::DrawCtx& ctx) {
  // When a visible area is known, a Flex that does not overlap it is skipped with its whole
  // subtree; a zero-area overlap counts as none. Without a visible area, everything is drawn.
  if (ctx.presence.visible) {
    const Rect seen = ctx.presence.visible->intersect(bounds_);
    if (seen.width() * seen.height() == 0) return;
  }
  draw_impl(scene, theme, ctx,
            [&](vesk_ui::Widget& child) { child.draw_with_presence(scene, theme, text, state, ctx); });
}

// ---- events ----

void Flex::handle_event(Event& event, const vesk_ui::EventCtx& ctx) {
  // A child that wants capture gets the event alone; neither its siblings nor this Flex see it.
  // Because wants_pointer_capture is recursive, the event follows the path down to the capturing
  // widget.
  for (auto& child : children_) {
    if (child->wants_pointer_capture()) {
      child->handle_event(event, ctx);
      return;
    }
  }
  // Overlays get the event first because they are drawn on top. Each loop stops as soon as a child
  // marks the event handled.
  for (auto& child : children_) {
    if (event.handled) break;
    if (child->is_overlay()) child->handle_event(event, ctx);
  }
  for (auto& child : children_) {
    if (event.handled) break;
    if (!child->is_overlay()) child->handle_event(event, ctx);
  }
  // This Flex's own handling runs after its children, so a button inside it claims a press first
  // and this Flex then sees the event as handled.
  if (!is_interactive()) return;

  // Presses and releases carry the pointer's position too, and count like a move: the tree is
  // rebuilt after every click, and a new Flex is not hovered until the pointer moves, so a
  // second click in place would otherwise find nothing hovered and do nothing.
  const auto hover_at = [&](double x, double y) {
    const bool inside = bounds_.contains(logical(x, y, ctx));
    if (inside != hovered_) {
      hovered_ = inside;
      dirty_ = true;
    }
  };
  if (const auto* m = event.get<ev::PointerMove>()) {
    hover_at(m->x, m->y);
  } else if (event.get<ev::PointerLeave>()) {
    // The pointer left the window: nothing is under it, so no control stays lit.
    if (hovered_) dirty_ = true;
    hovered_ = false;
  } else if (const auto* d = event.get<ev::PointerDown>()) {
    hover_at(d->x, d->y);
    if (d->button == vesk_ui::PointerButton::Primary && hovered_ && !event.handled) {
      pressed_ = true;
      dirty_ = true;
      // The press is this Flex's: a widget beneath (the video under the skip button, a card
      // under its queue button) must not act on it too.
      event.handled = true;
    }
  } else if (const auto* u = event.get<ev::PointerUp>()) {
    hover_at(u->x, u->y);
    // The release of any other button leaves pressed_ as it is.
    if (u->button != vesk_ui::PointerButton::Primary) return;
    // A click needs both the press and the release on this Flex. Pressing, dragging off and
    // releasing outside does nothing, and pressed_ is cleared on every primary release. If
    // activate() returns false, the event stays unhandled for others.
    if (pressed_ && hovered_ && !event.handled && activate()) event.handled = true;
    pressed_ = false;
    dirty_ = true;
  } else if (const auto* k = event.get<ev::KeyDown>()) {
    // Key activation needs the keyboard focus and ignores auto-repeat, so holding Enter fires
    // once.
    if (!k->repeat && is_activation_key(k->key) && focused_ && !event.handled && activate()) event.handled = true;
  }
}

bool Flex::activate() {
  // A control takes priority, and the event counts as handled only when emit returns a value. An
  // action also needs its queue; with neither, false lets the event go on.
  if (control_) return control_->emit().has_value();
  if (queue_ && action_) {
    push_app_action(*queue_, *action_);
    return true;
  }
  return false;
}

// Only Click and Focus are answered. Focus sets the focus flag directly and marks a redraw only if
// it changes.
bool Flex::perform_action(vesk_ui::AccessAction action, const vesk_ui::ActionData&, const vesk_ui::EventCtx&) {
  if (!is_interactive()) return false;
  switch (action) {
    case vesk_ui::AccessAction::Click: return activate();
    case vesk_ui::AccessAction::Focus:
      if (!focused_) dirty_ = true;
      focused_ = true;
      return true;
    default: return false;
  }
}

void Flex::set_focus(bool focused) {
  if (focused != focused_) dirty_ = true;
  focused_ = focused;
}

// ---- identity and accessibility ----

std::vector<const vesk_ui::Widget*> Flex::children() const {
  // Raw pointers into the owned children; they stay valid only while children_ is unchanged.
  std::vector<const vesk_ui::Widget*> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.push_back(c.get());
  return out;
}

void Flex::for_each_child(vesk_ui::ChildVisitor visit) const {
  for (const auto& c : children_) visit(*c);
}

std::vector<vesk_ui::Widget*> Flex::children_mut() {
  std::vector<vesk_ui::Widget*> out;
  out.reserve(children_.size());
  for (auto& c : children_) out.push_back(c.get());
  return out;
}

std::optional<std::string_view> Flex::widget_id() const {
  if (!id_) return std::nullopt;
  return std::string_view(*id_);
}

std::optional<vesk_ui::CursorShape> Flex::cursor_shape(double x, double y) const {
  if (is_interactive() && bounds_.contains({x, y})) return vesk_ui::CursorShape::Pointer;
  return std::nullopt;
}

std::optional<std::string_view> Flex::tooltip() const {
  if (!is_interactive() || !tooltip_) return std::nullopt;
  return std::string_view(*tooltip_);
}

std::optional<vesk_ui::AccessNode> Flex::accessibility() const {
  if (!is_interactive()) return std::nullopt;
  // A Flex with no label is named kDefaultFlexLabel.
  vesk_ui::AccessNode node =
      vesk_ui::AccessNode::with_optional_name(vesk_ui::Role::Button, label_.value_or(std::string(kDefaultFlexLabel)));
  node.bounds = bounds_;
  node.focusable = is_focusable();
  node.focused = focused_;
  node.actions = {vesk_ui::AccessAction::Click, vesk_ui::AccessAction::Focus};
  return node;
}

// ---- controls ----

std::optional<vesk_ui::ControlInvocation> Flex::take_control_invocation() {
  // This Flex's own control invocation comes first, then the children's in order, depth first. At
  // most one invocation is taken per call.
  if (auto own = vesk_actions::pop_control_invocation(control_ ? &*control_ : nullptr)) return own;
  for (auto& child : children_) {
    if (auto taken = child->take_control_invocation()) return taken;
  }
  return std::nullopt;
}

std::vector<vesk_ui::ControlBindingMetadata> Flex::control_action_bindings() const {
  std::vector<vesk_ui::ControlBindingMetadata> out;
  // The control is listed under the id when there is one, else under kCustomControlName. The
  // children's entries follow, depth first.
  if (control_) out.push_back(control_binding_metadata(id_ ? std::string_view(*id_) : kCustomControlName, *control_));
  for (const auto& child : children_) {
    auto part = child->control_action_bindings();
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return out;
}

void Flex::refresh_control_action_availability(const vesk_ui::AvailabilityCtx& ctx) {
  if (control_) control_->refresh_control_availability(ctx);
  for (auto& child : children_) child->refresh_control_action_availability(ctx);
}

// ---- frame cycle ----

void Flex::sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) {
  // Flex keeps no synced state of its own; it only passes sync on to every child.
  for (auto& child : children_) child->sync(state, ctx);
}

bool Flex::wants_pointer_capture() const {
  return capture_ || std::ranges::any_of(children_, [](const auto& c) { return c->wants_pointer_capture(); });
}

bool Flex::take_structure_dirty() {
  bool any = false;
  for (auto& child : children_) any = child->take_structure_dirty() || any;  // every child takes its flag
  return any;
}

bool Flex::needs_redraw() const {
  // dirty_ covers only this Flex's hover, press and focus changes; children report their own.
  return dirty_ || std::ranges::any_of(children_, [](const auto& c) { return c->needs_redraw(); });
}

// Clears every flag in the subtree, including those of children that draw_with_presence skipped.
void Flex::mark_drawn() {
  dirty_ = false;
  for (auto& child : children_) child->mark_drawn();
}

bool Flex::is_layout_dirty() const {
  // A childless Flex never reports its layout as dirty.
  return std::ranges::any_of(children_, [](const auto& c) { return c->is_layout_dirty(); });
}

// ---- shared helpers ----

Flex fixed_size_row(float w, float h) {
  return Flex::row().width(SizeSpec::fixed(w)).height(SizeSpec::fixed(h));
}

// A spacer: grow 1 from the zero basis set in layout_style pushes the siblings after it to the far
// end of a row.
Flex grow_row() { return Flex::row().grow(1.0f); }

Flex divider(const vesk_ui::Theme& theme) {
  // A full-width row 1 pixel high, painted with the theme's border colour.
  return Flex::row()
      .width(SizeSpec::fill())
      .height(SizeSpec::fixed(1.0f))
      .paint(Paint{std::nullopt, 0, theme.border_color});
}

}  // namespace orba
