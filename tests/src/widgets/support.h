#pragma once
// What the widget tests share: laying a widget out on the real engine, events in logical
// pixels, and a probe leaf that records what reaches it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/layout/tree.h"
#include "vesk/ui/event.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widget.h"

namespace orba_test {

// Builds, computes (in a definite w × h space) and places the widget at the origin.
inline layout::NodeId lay_out(vesk_ui::Widget& w, layout::Tree& tree, float width, float height,
                              vesk_ui::TextRenderer& text, const vesk_ui::Theme& theme = vesk_ui::Theme::dark()) {
  tree.clear();
  vesk_ui::LayoutCtx ctx{tree, theme, text};
  const layout::NodeId node = w.build_layout(ctx);
  (void)tree.compute_layout(node, {layout::AvailableSpace::definite(width), layout::AvailableSpace::definite(height)});
  w.apply_layout(tree, node, 0, 0);
  return node;
}

template <class E>
vesk_ui::Event event_of(E data) {
  vesk_ui::Event e;
  e.data = std::move(data);
  return e;
}
inline vesk_ui::Event move(double x, double y) { return event_of(vesk_ui::ev::PointerMove{x, y}); }
inline vesk_ui::Event leave() { return event_of(vesk_ui::ev::PointerLeave{}); }
inline vesk_ui::Event press(double x, double y, vesk_ui::PointerButton b = vesk_ui::PointerButton::Primary) {
  return event_of(vesk_ui::ev::PointerDown{x, y, b, 1});
}
inline vesk_ui::Event release(double x, double y, vesk_ui::PointerButton b = vesk_ui::PointerButton::Primary) {
  return event_of(vesk_ui::ev::PointerUp{x, y, b});
}
inline vesk_ui::Event key(vesk_ui::NamedKey k, bool repeat = false) {
  return event_of(vesk_ui::ev::KeyDown{{k}, repeat});
}

// What a focused control does with a key: Enter and Space activate it once (and take the key);
// a repeat, another key, a key up, an unfocused control or a key already taken do nothing.
struct ActivationKeyCase {
  const char* name;
  vesk_ui::Event event;
  bool focused;
  bool already_handled;
  std::size_t actions;
};
inline std::vector<ActivationKeyCase> activation_key_cases() {
  using vesk_ui::NamedKey;
  return {
      {"Enter", key(NamedKey::Enter), true, false, 1},
      {"Space", key(NamedKey::Space), true, false, 1},
      {"Enter repeat", key(NamedKey::Enter, true), true, false, 0},
      {"Escape", key(NamedKey::Escape), true, false, 0},
      {"not focused", key(NamedKey::Enter), false, false, 0},
      {"already handled", key(NamedKey::Enter), true, true, 0},
      {"key up", event_of(vesk_ui::ev::KeyUp{{NamedKey::Enter}}), true, false, 0},
  };
}

// A fixed-size leaf that records the events it gets and may consume them or want capture.
struct Probe : vesk_ui::Widget {
  float w = 10, h = 10;
  bool consume = false;
  bool capture = false;
  bool overlay = false;
  bool structure_dirty = false;
  int structure_asked = 0;
  std::vector<vesk_ui::Event> seen;
  vesk_ui::Rect rect;
  vesk::Color color = vesk::Color::rgba8(1, 2, 3);

  Probe() = default;
  Probe(float width, float height) : w(width), h(height) {}

  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override {
    layout::Style s;
    s.size = {layout::Dimension::points(w), layout::Dimension::points(h)};
    s.flex_shrink = 0;
    return ctx.tree.new_leaf(s);
  }
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override {
    const auto l = tree.layout(node);
    rect = vesk_ui::Rect::from_origin_size(l->location.x + x, l->location.y + y, l->size.width, l->size.height);
  }
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme&, vesk_ui::TextRenderer&, vesk_ui::State&,
            const vesk_ui::DrawCtx&) override {
    scene.fill(rect, color);
  }
  void handle_event(vesk_ui::Event& e, const vesk_ui::EventCtx&) override {
    seen.push_back(e);
    if (consume) e.handled = true;
  }
  std::string_view type_name() const override { return "Probe"; }
  vesk_ui::Rect bounds() const override { return rect; }
  bool wants_pointer_capture() const override { return capture; }
  bool is_overlay() const override { return overlay; }
  bool take_structure_dirty() override {
    ++structure_asked;
    return std::exchange(structure_dirty, false);
  }
  bool needs_redraw() const override { return false; }
  bool is_layout_dirty() const override { return false; }
};

}  // namespace orba_test
