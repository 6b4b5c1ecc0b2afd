// SDL's input as the toolkit's events: physical pixels, wheel direction, key names and text,
// composition cursors in bytes, and the window's own signals.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "vesk/ui/native/sdl_window.h"

namespace vesk_ui {
namespace {

// A user event type of the test's own choosing, passed on every call, so that only an event of
// exactly this type comes back as the woken signal.
constexpr std::uint32_t kWake = SDL_USEREVENT + 7;

// Builds a bare key press: every field other than the symbol, modifiers and repeat flag stays zero
// from the value initialisation.
SDL_Event key_event(SDL_Keycode sym, Uint16 mod = 0, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}

TEST(SdlEvents, PointerAndWheelInPhysicalPixels) {
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 100;
  move.motion.y = 40;
  // At a scale of 2.0, SDL's 100,40 becomes 200,80 in physical pixels.
  const auto m = translate_sdl_event(move, 2.0, kWake).event;
  ASSERT_TRUE(m);
  const auto* pm = m->get<ev::PointerMove>();
  ASSERT_TRUE(pm);
  EXPECT_EQ(pm->x, 200);
  EXPECT_EQ(pm->y, 80);

  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  down.button.clicks = 2;
  // The scale is 1.0 here, so only the button's name and the click count carried over are checked.
  const auto d = translate_sdl_event(down, 1.0, kWake).event;
  ASSERT_TRUE(d && d->get<ev::PointerDown>());
  EXPECT_EQ(d->get<ev::PointerDown>()->button, PointerButton::Primary);
  EXPECT_EQ(d->get<ev::PointerDown>()->clicks, 2);

  // Traced: y 1 with normal direction gives dy -1, y -2 gives 2, and a flipped y 1 gives 1 because
  // the flip is undone first.
  struct Case {
    float y;
    Uint32 direction;
    double dy;
  };
  // SDL counts a turn away from the user as positive; towards the end of a page is positive here.
  const Case cases[] = {{1, SDL_MOUSEWHEEL_NORMAL, -1}, {-2, SDL_MOUSEWHEEL_NORMAL, 2}, {1, SDL_MOUSEWHEEL_FLIPPED, 1}};
  for (const Case& c : cases) {
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.preciseY = c.y;
    w.wheel.direction = c.direction;
    w.wheel.mouseX = 5;
    w.wheel.mouseY = 6;
    const auto t = translate_sdl_event(w, 2.0, kWake).event;
    ASSERT_TRUE(t && t->get<ev::Wheel>());
    EXPECT_EQ(t->get<ev::Wheel>()->dy, c.dy);
    // The pointer position scales too: mouseX 5 at 2.0 is 10.
    EXPECT_EQ(t->get<ev::Wheel>()->x, 10);
  }
}

TEST(SdlEvents, KeysTable) {
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    Key key;
    Modifiers mods;
  };
  // The keypad's Enter gives the same key as Return, Shift turns "k" into "K", and a keycode above
  // ASCII arrives as its two UTF-8 bytes.
  const Case cases[] = {
      {SDLK_RETURN, 0, Key{NamedKey::Enter}, {}},
      {SDLK_KP_ENTER, 0, Key{NamedKey::Enter}, {}},
      {SDLK_ESCAPE, 0, Key{NamedKey::Escape}, {}},
      {SDLK_AC_BACK, 0, Key{NamedKey::BrowserBack}, {}},
      {SDLK_LEFT, KMOD_LALT, Key{NamedKey::ArrowLeft}, {.alt = true}},
      {SDLK_F5, 0, Key{NamedKey::F5}, {}},
      {SDLK_k, KMOD_LCTRL, Key{std::string("k")}, {.ctrl = true}},
      {SDLK_k, KMOD_RSHIFT | KMOD_LCTRL, Key{std::string("K")}, {.shift = true, .ctrl = true}},
      {SDLK_SLASH, 0, Key{std::string("/")}, {}},
      {0xE9, 0, Key{std::string("\xC3\xA9")}, {}},
  };
  for (const Case& c : cases) {
    // Names the failing keycode in the report, since all cases share one loop.
    SCOPED_TRACE(c.sym);
    const auto t = translate_sdl_event(key_event(c.sym, c.mod), 1.0, kWake).event;
    ASSERT_TRUE(t);
    const auto* k = t->get<ev::KeyDown>();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->key, c.key);
    EXPECT_EQ(t->modifiers, c.mods);
  }
  const auto repeat = translate_sdl_event(key_event(SDLK_a, 0, true), 1.0, kWake).event;
  EXPECT_TRUE(repeat->get<ev::KeyDown>()->repeat);
  // A bare Caps Lock press gives no event at all.
  EXPECT_FALSE(translate_sdl_event(key_event(SDLK_CAPSLOCK), 1.0, kWake).event);
}

TEST(SdlEvents, TextCompositionAndSignals) {
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  std::strcpy(edit.edit.text, "\xE3\x81\xAB\xE3\x81\xBB");  // two characters of three bytes
  // SDL's start counts characters: one character in, past three bytes, is byte cursor 3.
  edit.edit.start = 1;
  const auto e = translate_sdl_event(edit, 1.0, kWake).event;
  ASSERT_TRUE(e && e->get<ev::TextPreedit>());
  EXPECT_EQ(e->get<ev::TextPreedit>()->cursor, 3u);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // Quit, wake and resize come back as signals, not events.
  EXPECT_TRUE(translate_sdl_event(quit, 1.0, kWake).signals.quit);
  SDL_Event wake{};
  wake.type = kWake;
  EXPECT_TRUE(translate_sdl_event(wake, 1.0, kWake).signals.woken);
  SDL_Event resize{};
  resize.type = SDL_WINDOWEVENT;
  resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  EXPECT_TRUE(translate_sdl_event(resize, 1.0, kWake).signals.resized);
}

}  // namespace
}  // namespace vesk_ui
