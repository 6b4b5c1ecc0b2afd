// The window module's second entry: the SDL it holds (see sdl_entry.h).

#include "vesk/ui/native/sdl_entry.h"

extern "C" __attribute__((visibility("default"))) const vesk_ui::native::WindowSdl* orba_window_sdl() {
  static const vesk_ui::native::WindowSdl sdl{&SDL_PushEvent,       &SDL_SetClipboardText,  &SDL_GetError,
                                              &SDL_GetWindowFromID, &SDL_GetWindowSurface, &SDL_GetRGB};
  return &sdl;
}
