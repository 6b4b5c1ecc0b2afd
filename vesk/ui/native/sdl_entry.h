#pragma once
// SDL as the window module holds it, for programs that drive a real window through SDL's own
// event queue and clipboard (the tests, the probes of the benchmarks). SDL is linked into the
// module and its symbols are the module's own: a program that linked libSDL2 itself would reach
// another SDL, whose queue no window reads. Such a program takes SDL's functions from the
// module's entry `orba_window_sdl` instead (tests/support/sdl_click.h).

#include <SDL.h>

namespace vesk_ui::native {

inline constexpr const char* kWindowSdlEntry = "orba_window_sdl";

struct WindowSdl {
  int (*push_event)(SDL_Event* event);
  int (*set_clipboard_text)(const char* text);
  const char* (*get_error)();
  SDL_Window* (*get_window_from_id)(Uint32 id);
  SDL_Surface* (*get_window_surface)(SDL_Window* window);
  void (*get_rgb)(Uint32 pixel, const SDL_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b);
};

}  // namespace vesk_ui::native
