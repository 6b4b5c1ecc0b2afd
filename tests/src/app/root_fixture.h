#pragma once
// The root in a real frame loop: an OrbaApp of a test world (tests/src/app/app_fixture.h) owned
// by a `FrameLoop` with the application's registry and an in-memory shared document, laid out
// at a window size and scale. Events go either through the loop (as the window sends them) or
// straight to the root, when a test reads the handled flag.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "src/actions/registry.h"
#include "src/app/app.h"
#include "src/widgets/mod.h"
#include "tests/src/actions/routing_root.h"
#include "tests/src/app/app_fixture.h"
#include "vesk/actions/registry.h"
#include "vesk/ui/clipboard.h"
#include "vesk/ui/frame_loop.h"
#include "vesk/ui/tree_walk.h"

namespace orba {
inline void PrintTo(const Route& route, std::ostream* os) { *os << route.debug(); }
}  // namespace orba

namespace orba_test {

struct Rooted {
  MemoryDocument document;
  vesk_actions::ActionRegistry registry;
  vesk_ui::MemoryClipboard clipboard;
  orba::OrbaApp* app;
  vesk_ui::FrameLoop loop;

  // `scale`: the interface scale (layouts); `display`: physical pixels per logical pixel.
  Rooted(World& world, orba::OrbaApp root, float width = 1280, float height = 800, float scale = 1.0f,
         double display = 1.0)
      : app(new orba::OrbaApp(std::move(root))),
        loop(std::unique_ptr<vesk_ui::Widget>(app), world.clock) {
    orba::register_orba_action_kind(registry);
    loop.set_registry(&registry);
    loop.set_document(&document);
    loop.set_clipboard(&clipboard);
    loop.set_ui_scale(scale);
    loop.set_viewport(width, height, display);
    loop.run_frame();
  }

  // The event as the window hands it over, then a frame.
  void send(vesk_ui::Event event) {
    loop.dispatch(std::move(event));
    loop.run_frame();
  }
  // The event straight to the root (between frames, as the window does); answers the handled flag.
  bool handle(vesk_ui::Event event, double display = 1.0) {
    vesk_ui::EventCtx ctx;
    ctx.scale_factor = display;
    ctx.clipboard = &clipboard;
    ctx.document = document.doc();
    app->handle_event(event, ctx);
    return event.handled;
  }
  // Runs the queued actions (an event no widget cares about), then a frame.
  void run(orba::AppAction action) {
    orba::push_app_action(app->actions(), std::move(action));
    send(vesk_ui::Event{vesk_ui::ev::FocusLost{}, {}});
  }
};

// Frames until `done` holds, or twenty seconds (far more than a few loopback requests and
// subprocesses need); `before_each` runs ahead of every frame (a test clock's step, say).
inline bool frames_until(Rooted& r, const std::function<bool()>& done,
                         const std::function<void()>& before_each = {}) {
  using namespace std::chrono_literals;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (before_each) before_each();
    r.loop.request_frame();
    r.loop.run_frame();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The video cards of the tree ("video_card_…"), in tree order.
inline std::vector<orba::Flex*> video_cards(vesk_ui::Widget& root) {
  std::vector<orba::Flex*> out;
  vesk_ui::visit_tree_mut(root, [&](vesk_ui::Widget& w) {
    const auto id = w.widget_id();
    if (id && id->starts_with("video_card_")) out.push_back(dynamic_cast<orba::Flex*>(&w));
  });
  return out;
}

inline bool starts_with(const std::optional<std::string>& text, std::string_view head) {
  return text && text->starts_with(head);
}

inline vesk_ui::Event key(vesk_ui::NamedKey k, vesk_ui::Modifiers mods = {}, bool repeat = false) {
  return {vesk_ui::ev::KeyDown{vesk_ui::Key{k}, repeat}, mods};
}
inline vesk_ui::Event char_key(std::string text, vesk_ui::Modifiers mods = {}, bool repeat = false) {
  return {vesk_ui::ev::KeyDown{vesk_ui::Key{std::move(text)}, repeat}, mods};
}
inline vesk_ui::Event move_to(double x, double y) { return {vesk_ui::ev::PointerMove{x, y}, {}}; }
inline vesk_ui::Event press_at(double x, double y) { return {vesk_ui::ev::PointerDown{x, y}, {}}; }
inline vesk_ui::Event release_at(double x, double y) { return {vesk_ui::ev::PointerUp{x, y}, {}}; }
inline constexpr vesk_ui::Modifiers kCtrl{false, true, false, false};
inline constexpr vesk_ui::Modifiers kAlt{false, false, true, false};

// A playlist "pl1" of ch_a holding v1 and v2, added to the small model.
inline orba::AppModel model_with_playlist() {
  orba::AppModel m = small_model();
  orba::PlaylistRecord p;
  p.id = "pl1";
  p.title = "Mix";
  p.channel_id = "ch_a";
  p.channel_name = "Name of ch_a";
  p.video_ids = {"v1", "v2"};
  p.video_count = 2;
  m.playlists.push_back(p);
  return m;
}

}  // namespace orba_test
