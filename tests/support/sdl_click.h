#pragma once
// SDL as the window module holds it (vesk/ui/native/sdl_entry.h), for programs that drive a real
// window through SDL's own event queue: pushed events, the clipboard, the window's surface. And a
// left click as the window sees it from a person: the pointer moves there, then the button goes
// down and up.

#include <cstdio>
#include <cstdlib>

#include "vesk/core/module.h"
#include "vesk/ui/native/sdl_entry.h"
#include "vesk/ui/toolkit.h"

namespace orba_test {

// The SDL of the window module the program's window came from (the X11-only one or the full
// one, vesk/ui/toolkit.h); a program that cannot open that module ends here, saying why.
inline const vesk_ui::native::WindowSdl& window_sdl() {
  const char* file = vesk_ui::window_module();
  const auto entry = vesk::module_entry(file, vesk_ui::native::kWindowSdlEntry);
  if (!entry) {
    std::fprintf(stderr, "the window module's SDL (%s): %s\n", file, entry.error().c_str());
    std::abort();
  }
  return *reinterpret_cast<const vesk_ui::native::WindowSdl* (*)()>(*entry)();
}

inline int push_sdl_event(SDL_Event event) { return window_sdl().push_event(&event); }

inline void push_sdl_click(int x, int y) {
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = x;
  move.motion.y = y;
  push_sdl_event(move);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    push_sdl_event(e);
  }
}

}  // namespace orba_test
