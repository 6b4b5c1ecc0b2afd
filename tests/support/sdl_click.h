#pragma once
// A left click as the window sees it from a person: the pointer moves there, then the button
// goes down and up. For programs that drive a real window through SDL's own event queue.

#include <SDL.h>

namespace orba_test {

inline void push_sdl_click(int x, int y) {
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = x;
  move.motion.y = y;
  SDL_PushEvent(&move);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

}  // namespace orba_test
