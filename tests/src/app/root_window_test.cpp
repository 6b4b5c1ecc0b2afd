// The application's root in a real window on a private X server, driven through SDL's own event
// queue: a click on the sidebar's Trending item navigates through the registry, Ctrl+K opens the action
// search and Escape closes it, Alt+Left goes back. And real key presses (the X server's test
// extension) typed into the search field the moment the window shows.

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/actions/registry.h"
#include "src/screens/top_bar.h"
#include "src/widgets/helpers.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/sdl_click.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/app.h"
#include "vesk/ui/launch.h"
#include "vesk/ui/tree_walk.h"

// After the project's headers: Xlib's macros (None, Bool, Status…) would meet their names.
#include "tests/vesk/window/test_xlib.h"

namespace orba_test {
namespace {

using orba::Route;

void push_key(SDL_Keycode sym, Uint16 mod) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    orba_test::push_sdl_event(e);
  }
}

void push_click(int x, int y) { orba_test::push_sdl_click(x, y); }

// The offline application on `world` in a launch description for the real window, with its
// action kind registered and an in-memory library document; `root` is set to the root once built.
vesk_ui::launch::LaunchDescription root_launch(World& world, std::string application_id, orba::OrbaApp*& root) {
  vesk_ui::launch::LaunchDescription d;
  d.application_id = std::move(application_id);
  d.flags = {"--demo"};
  d.make_app = [] { return std::unique_ptr<vesk_ui::Widget>(); };
  d.make_launched_app =
      [&world, &root](const vesk_ui::launch::LaunchArgs&) -> std::expected<std::unique_ptr<vesk_ui::Widget>, std::string> {
    auto app = std::make_unique<orba::OrbaApp>(world.offline_with(small_model()));
    root = app.get();
    return app;
  };
  d.register_actions = [](vesk_ui::App& app) { orba::register_orba_action_kind(app.action_registry_mut()); };
  d.open_document = [](std::string_view) -> std::expected<std::unique_ptr<vesk_ui::SharedDocument>, std::string> {
    return std::make_unique<MemoryDocument>();
  };
  return d;
}

TEST(RootWindow, ClickShortcutsAndBack) {
  if (auto why = Xvfb::unavailable()) ORBA_MISSING(*why);
  Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();

  World world;
  orba::OrbaApp* root = nullptr;
  // What the user did and what the application showed after each step.
  std::vector<std::string> seen;
  int step = 0;

  vesk_ui::launch::LaunchDescription d = root_launch(world, "dev.vesk.orba-root-test", root);
  vesk_ui::launch::TestHook hook;
  hook.frames = 200;  // a bound; the test quits the window when it is done
  hook.on_frame = [&](const vesk_ui::LoopStats&) {
    const orba::AppModel& m = root->model();
    switch (step) {
      case 0: {
        const vesk_ui::Widget* button = vesk_ui::find_by_id(*root, "nav_trending");
        if (!button) return;
        const vesk_ui::Point at = orba::rect_center(button->bounds());
        push_click(static_cast<int>(at.x), static_cast<int>(at.y));
        ++step;
        return;
      }
      case 1:
        if (m.route != Route::Trending{}) return;
        seen.push_back("clicked: " + m.route.debug());
        push_key(SDLK_k, KMOD_LCTRL);
        ++step;
        return;
      case 2:
        if (!m.palette_open) return;
        seen.push_back("ctrl+k: palette open");
        push_key(SDLK_ESCAPE, KMOD_NONE);
        ++step;
        return;
      case 3:
        if (m.palette_open) return;
        seen.push_back("escape: palette closed on " + m.route.debug());
        push_key(SDLK_LEFT, KMOD_LALT);
        ++step;
        return;
      case 4: {
        if (m.route != Route::Home{}) return;
        seen.push_back("alt+left: " + m.route.debug() + ", " + std::to_string(root->navigation().back.size()) +
                       " behind");
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        orba_test::push_sdl_event(quit);
        ++step;
        return;
      }
      default: return;
    }
  };
  d.test_hook = hook;

  const auto ran = vesk_ui::launch::run_with(std::move(d), {"test", "--demo", "--window-size", "900x600"});
  ASSERT_TRUE(ran) << ran.error().debug();
  EXPECT_EQ(seen, (std::vector<std::string>{"clicked: Trending", "ctrl+k: palette open",
                                            "escape: palette closed on Trending", "alt+left: Home, 0 behind"}));
}

// A click on the search field, then "rust", Enter and Ctrl+K, as a person gives them with the
// X server's test extension, all at once as the window shows: at its first frame (the click and
// the keys reach the window together, before the frame after the click and before the input
// method has opened), and before it (the window is on the screen before its first frame is laid
// out, so input can come first). Every one reaches its control in order: the letters land in the
// field, Enter searches for them, and Ctrl+K, last, opens the action search over the results.
TEST(RootWindow, AClickAndKeysGivenAsTheWindowShowsReachTheSearchField) {
  if (auto why = Xvfb::unavailable()) ORBA_MISSING(*why);
  vesk_ui::TestXlib x;
  if (!x.load()) ORBA_MISSING("libX11 or libXtst (the X test extension) cannot be loaded");
  // Where the field is in the window: the same application laid out at the window's size.
  vesk_ui::Point field_at;
  {
    World world;
    Rooted laid_out(world, world.offline_with(small_model()), 900, 600);
    const vesk_ui::Widget* field = vesk_ui::find_by_id(*laid_out.app, orba::kSearchInputId);
    ASSERT_NE(field, nullptr);
    field_at = orba::rect_center(field->bounds());
  }

  for (const bool before_first_frame : {false, true}) {
    SCOPED_TRACE(before_first_frame ? "before the first frame" : "at the first frame");
    Xvfb server;
    ASSERT_TRUE(server.running());
    server.use();
    Display* display = x.open_display(server.display().c_str());
    ASSERT_NE(display, nullptr);
    constexpr const char* kTitle = "dev.vesk.orba-typing-test";
    const auto code = [&](KeySym sym) { return static_cast<unsigned int>(x.keysym_to_keycode(display, sym)); };
    for (KeySym sym : {XK_r, XK_u, XK_s, XK_t, XK_Return, XK_Control_L, XK_k}) {
      ASSERT_NE(code(sym), 0u) << "the X server's key map lacks a key the test presses";
    }
    // The window's keyboard, the pointer on the field, a click, then the keys; done once the
    // server has handed them all to the window's connection.
    bool given = false;
    const auto give_input = [&] {
      const ::Window shown = x.shown_window(display, kTitle);
      XWindowAttributes place{};
      if (!shown || !x.get_window_attributes(display, shown, &place)) return;
      x.set_input_focus(display, shown, RevertToParent, CurrentTime);
      x.fake_motion(display, -1, place.x + static_cast<int>(field_at.x), place.y + static_cast<int>(field_at.y), 0);
      x.fake_button(display, 1, True, 0);
      x.fake_button(display, 1, False, 0);
      for (KeySym sym : {XK_r, XK_u, XK_s, XK_t, XK_Return}) {
        x.fake_key(display, code(sym), True, 0);
        x.fake_key(display, code(sym), False, 0);
      }
      x.fake_key(display, code(XK_Control_L), True, 0);
      x.fake_key(display, code(XK_k), True, 0);
      x.fake_key(display, code(XK_k), False, 0);
      x.fake_key(display, code(XK_Control_L), False, 0);
      x.sync(display, False);
      given = true;
    };

    World world;
    orba::OrbaApp* root = nullptr;
    std::optional<Route> route_under_palette;
    bool given_early = false;  // before the loop's first look at the window
    vesk_ui::launch::LaunchDescription d = root_launch(world, kTitle, root);
    if (before_first_frame) {
      // The window is shown and the application not built yet: the input waits for the loop's
      // first look at the window, ahead of its first frame.
      auto build = std::move(d.make_launched_app);
      d.make_launched_app = [&, build](const vesk_ui::launch::LaunchArgs& args) {
        give_input();
        given_early = given;
        return build(args);
      };
    }
    vesk_ui::launch::TestHook hook;
    hook.frames = 400;  // a bound; the test quits the window when it is done
    hook.on_frame = [&](const vesk_ui::LoopStats&) {
      if (!given) {
        if (vesk_ui::find_by_id(*root, orba::kSearchInputId)) give_input();
        return;
      }
      // Ctrl+K came last: once the palette is open, every key before it has been handled.
      if (route_under_palette || !root->model().palette_open) return;
      route_under_palette = root->model().route;
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      orba_test::push_sdl_event(quit);
    };
    d.test_hook = hook;

    const auto ran = vesk_ui::launch::run_with(std::move(d), {"test", "--demo", "--window-size", "900x600"});
    x.close_display(display);
    ASSERT_TRUE(ran) << ran.error().debug();
    ASSERT_TRUE(given) << "the window never showed with its search field";
    EXPECT_EQ(given_early, before_first_frame) << "the input was not given before the first frame";
    EXPECT_EQ(route_under_palette, Route(Route::Search{"rust"}));
  }
}

}  // namespace
}  // namespace orba_test
