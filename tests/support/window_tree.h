/*
 * Gives the window and widget tests a small widget tree and a frame loop with no window to drive
 * it. Every TestBox hook (sync, layout build and apply, draw, events, dirtiness) walks its
 * children in order. TestRoot throws its child tree away at every layout build and makes a new one
 * from its factory. LoopHarness owns a manual clock, a memory clipboard and a FrameLoop around a
 * TestRoot, and runs one frame as soon as it is built. The free helpers wrap pointer, key, text
 * and wheel input in Event values for `LoopHarness::send`. A TestRoot's `build_layout` must run
 * before its `apply_layout`, because until then it has no child.
 */
#pragma once
// A plain container widget for the window and widget tests (the application's own container
// lives above the platform): a flex box with children, an optional fill, an optional identifier
// and, when focusable, focus and Enter/Space activation counted in `activations`.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/clock.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/clipboard.h"
#include "vesk/ui/frame_loop.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/widget.h"

namespace orba_test {

struct TestBox : vesk_ui::Widget {
  layout::Style style;
  std::vector<std::unique_ptr<vesk_ui::Widget>> kids;
  std::optional<vesk::Color> fill;
  std::optional<std::string> id;
  std::optional<std::string> tip;
  bool focusable = false;
  bool focused = false;
  bool capture = false;  // takes every event, as an open dialog does
  bool drawn_focus_visible = false;  // the draw context's flag at the last draw
  // Counts Enter or Space presses that this box consumed while focused; repeats are not counted.
  int activations = 0;
  // Absolute bounds as x0, y0, x1, y1, filled in by `apply_layout`; until then it is the default
  // Rect.
  vesk_ui::Rect rect;
  // Starts true so the first frame draws the box; `mark_drawn` clears it and nothing here sets it
  // again.
  bool dirty = true;

  static std::unique_ptr<TestBox> column() {
    auto b = std::make_unique<TestBox>();
    b->style.flex_direction = layout::FlexDirection::Column;
    return b;
  }
  // Keeps the default Style untouched, so its direction is whatever `layout::Style` defaults to.
  static std::unique_ptr<TestBox> row() { return std::make_unique<TestBox>(); }
  // The root box: fills the window.
  static std::unique_ptr<TestBox> page() {
    auto b = column();
    // `percent(1)` on both axes makes the root as large as its parent, which for the root is the
    // viewport.
    b->style.size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
    return b;
  }
  // Returns a reference to the widget after the vector takes ownership. It stays valid when `kids`
  // reallocates, because only the unique_ptr moves, not the widget.
  template <class W>
  W& add(std::unique_ptr<W> w) {
    W& ref = *w;
    kids.push_back(std::move(w));
    return ref;
  }
  // Takes a widget by value and boxes it. The constraint keeps a raw pointer from being wrapped as
  // `unique_ptr<X*>`; a unique_ptr argument picks the more specialised overload above.
  template <class W>
    requires(!std::is_pointer_v<W>)
  W& add(W w) {
    return add(std::make_unique<W>(std::move(w)));
  }

  void sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) override {
    for (auto& k : kids) k->sync(state, ctx);
  }
  bool take_structure_dirty() override {
    bool any = false;
    // The child is called before `|| any` so that every child drains its flag even after an
    // earlier one reported true; swapping the operands would short-circuit and leave later flags
    // set.
    for (auto& k : kids) any = k->take_structure_dirty() || any;
    return any;
  }
  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override {
    std::vector<layout::NodeId> nodes;
    for (auto& k : kids) nodes.push_back(k->build_layout(ctx));
    // A box without children becomes a leaf node carrying its own style.
    if (nodes.empty()) return ctx.tree.new_leaf(style);
    // Child node ids are passed in `kids` order, and `apply_layout` depends on that order to pair
    // them up again.
    return *ctx.tree.new_with_children(style, nodes);
  }
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override {
    const auto l = tree.layout(node);
    // With no computed layout for this node, the box keeps its previous rect and skips its
    // children.
    if (!l) return;
    // Layout locations are relative to the parent, and x, y are the parent's absolute origin. For
    // example, a parent at (10, 20) and a child at location (5, 5) of size 30×40 give the rect
    // (15, 25, 45, 65).
    rect = {l->location.x + x, l->location.y + y, l->location.x + x + l->size.width,
            l->location.y + y + l->size.height};
    const auto nodes = tree.children(node);
    if (!nodes) return;
    // Pairs kids with layout children by index and stops at the shorter list, so surplus kids keep
    // stale rects.
    for (std::size_t i = 0; i < kids.size() && i < nodes->size(); ++i) {
      kids[i]->apply_layout(tree, (*nodes)[i], rect.x0, rect.y0);
    }
  }
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
            vesk_ui::State& state, const vesk_ui::DrawCtx& ctx) override {
    if (fill) scene.fill(rect, *fill);
    // Records the draw context's flag so tests can check what the box saw at its most recent draw.
    drawn_focus_visible = ctx.focus_visible;
    for (auto& k : kids) k->draw_with_presence(scene, theme, text, state, ctx);
  }
  void handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) override {
    // Children see the event first, in order, and the loop stops as soon as one marks it handled.
    // The box's own key handling runs only when no child took the event and the box is focused.
    for (auto& k : kids) {
      if (event.handled) return;
      k->handle_event(event, ctx);
    }
    if (event.handled || !focused) return;
    if (const auto* key = event.get<vesk_ui::ev::KeyDown>()) {
      // A held key sends repeats, which are ignored here, so holding Enter adds one activation,
      // not many.
      if (!key->repeat && (key->key.is(vesk_ui::NamedKey::Enter) || key->key.is(vesk_ui::NamedKey::Space))) {
        ++activations;
        event.handled = true;
      }
    }
  }
  std::vector<const vesk_ui::Widget*> children() const override {
    std::vector<const vesk_ui::Widget*> out;
    for (const auto& k : kids) out.push_back(k.get());
    return out;
  }
  std::vector<vesk_ui::Widget*> children_mut() override {
    std::vector<vesk_ui::Widget*> out;
    for (auto& k : kids) out.push_back(k.get());
    return out;
  }
  std::string_view type_name() const override { return "TestBox"; }
  std::optional<std::string_view> widget_id() const override {
    if (!id) return std::nullopt;
    return std::string_view(*id);
  }
  vesk_ui::Rect bounds() const override { return rect; }
  std::optional<std::string_view> tooltip() const override {
    if (!tip) return std::nullopt;
    return std::string_view(*tip);
  }
  std::optional<vesk_ui::CursorShape> cursor_shape(double x, double y) const override {
    // Only a focusable box asks for the pointer cursor, and only while the point lies inside its
    // rect.
    if (focusable && rect.contains({x, y})) return vesk_ui::CursorShape::Pointer;
    return std::nullopt;
  }
  bool is_focusable() const override { return focusable; }
  bool wants_pointer_capture() const override { return capture; }
  void set_focus(bool f) override { focused = f; }
  bool is_focused() const override { return focused; }
  // Reports a redraw if either this box's own flag or the base widget's state asks for one.
  bool needs_redraw() const override { return dirty || vesk_ui::Widget::needs_redraw(); }
  void mark_drawn() override {
    dirty = false;
    vesk_ui::Widget::mark_drawn();
  }
  bool is_layout_dirty() const override {
    bool any = false;
    // Unlike `take_structure_dirty`, this is a pure query, so short-circuiting after the first
    // dirty child loses nothing.
    for (const auto& k : kids) any = any || k->is_layout_dirty();
    return any;
  }
};

// A root that builds its tree afresh at every layout build, as an application does, and asks
// for a rebuild whenever `dirty` is set.
struct TestRoot : vesk_ui::Widget {
  // Called at every `build_layout`. Assigning its result to `child` destroys the previous tree, so
  // pointers or references that tests kept into that tree dangle after a rebuild.
  std::function<std::unique_ptr<vesk_ui::Widget>()> make;
  std::unique_ptr<vesk_ui::Widget> child;
  bool dirty = false;
  // Counts calls to `build_layout`, which lets tests see how many rebuilds happened.
  int builds = 0;

  explicit TestRoot(std::function<std::unique_ptr<vesk_ui::Widget>()> m) : make(std::move(m)) {}

  void sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) override {
    if (child) child->sync(state, ctx);
  }
  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override {
    child = make();
    ++builds;
    return child->build_layout(ctx);
  }
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override {
    // Assumes `build_layout` has already created `child`; the root shares its layout node with the
    // child.
    child->apply_layout(tree, node, x, y);
  }
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text, vesk_ui::State& state,
            const vesk_ui::DrawCtx& ctx) override {
    if (child) child->draw_with_presence(scene, theme, text, state, ctx);
  }
  void handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) override {
    if (child) child->handle_event(event, ctx);
  }
  bool take_structure_dirty() override {
    // Clears its own flag first, then asks the child. Both flags are drained on every call, since
    // `own` is read before the `||` is evaluated.
    const bool own = std::exchange(dirty, false);
    return (child && child->take_structure_dirty()) || own;
  }
  std::vector<const vesk_ui::Widget*> children() const override {
    if (!child) return {};
    return {child.get()};
  }
  std::vector<vesk_ui::Widget*> children_mut() override {
    if (!child) return {};
    return {child.get()};
  }
  std::string_view type_name() const override { return "TestRoot"; }
  // Before the first build there is no child, and the bounds are an empty Rect.
  vesk_ui::Rect bounds() const override { return child ? child->bounds() : vesk_ui::Rect{}; }
};

// A frame loop without a window on a manual clock, around a TestRoot, with one frame run.
struct LoopHarness {
  // Declared before `loop`, so the clock and clipboard are destroyed after the loop that was given
  // them.
  vesk::ManualClock clock;
  vesk_ui::MemoryClipboard clipboard;
  std::unique_ptr<vesk_ui::FrameLoop> loop;
  // Non-owning: it points into the TestRoot that `loop` owns, and it is valid for as long as
  // `loop` is.
  TestRoot* root = nullptr;

  explicit LoopHarness(std::function<std::unique_ptr<vesk_ui::Widget>()> make, float w = 400, float h = 300) {
    auto r = std::make_unique<TestRoot>(std::move(make));
    root = r.get();
    // The FrameLoop takes ownership of the root; `root` was saved first because `r` is empty after
    // the move.
    loop = std::make_unique<vesk_ui::FrameLoop>(std::move(r), clock);
    loop->set_clipboard(&clipboard);
    loop->set_viewport(w, h, 1.0);
    // This first frame builds and lays out the tree, so tests can find widgets right after
    // construction.
    loop->run_frame();
  }
  void rebuild() {
    // The next frame sees the flag through `take_structure_dirty`, which also clears it.
    root->dirty = true;
    loop->run_frame();
  }
  // Hands the event straight to the loop; no frame is run here.
  void send(vesk_ui::Event e) { loop->dispatch(std::move(e)); }
};

// Input events in logical pixels at scale 1.
inline vesk_ui::Event event_of(auto data, vesk_ui::Modifiers mods = {}) {
  vesk_ui::Event e;
  e.data = std::move(data);
  e.modifiers = mods;
  return e;
}
inline vesk_ui::Event move_to(double x, double y) { return event_of(vesk_ui::ev::PointerMove{x, y}); }
// `clicks` is the click count carried by the press; pass 2 for a double click.
inline vesk_ui::Event press(double x, double y, std::uint8_t clicks = 1) {
  return event_of(vesk_ui::ev::PointerDown{x, y, vesk_ui::PointerButton::Primary, clicks});
}
inline vesk_ui::Event release(double x, double y) {
  return event_of(vesk_ui::ev::PointerUp{x, y, vesk_ui::PointerButton::Primary});
}
inline vesk_ui::Event key(vesk_ui::NamedKey k, vesk_ui::Modifiers mods = {}, bool repeat = false) {
  // A named key, with `repeat` false by default, so a TestBox counts it as an activation.
  return event_of(vesk_ui::ev::KeyDown{vesk_ui::Key{k}, repeat}, mods);
}
inline vesk_ui::Event key_char(std::string c, vesk_ui::Modifiers mods = {}) {
  return event_of(vesk_ui::ev::KeyDown{vesk_ui::Key{std::move(c)}, false}, mods);
}
inline vesk_ui::Event typed(std::string text) { return event_of(vesk_ui::ev::TextInput{std::move(text)}); }
// Vertical scrolling only: the horizontal delta is always 0, and x, y is the pointer position.
inline vesk_ui::Event wheel(double dy, double x, double y) { return event_of(vesk_ui::ev::Wheel{0, dy, x, y}); }

// Designated initialisers: every other modifier keeps its default.
inline constexpr vesk_ui::Modifiers kShift{.shift = true};
inline constexpr vesk_ui::Modifiers kCtrl{.ctrl = true};

}  // namespace orba_test
