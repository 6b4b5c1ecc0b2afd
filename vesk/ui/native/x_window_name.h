#pragma once
// A window's name set the way SDL's X11 title setting sets it, without the conversion through
// Xlib's locale database that SDL's way makes (a few milliseconds, read from files).

#include <string>
#include <string_view>

struct SDL_Window;

namespace vesk_ui::native {

// Whether `title` is one this module names a window with itself: printable ASCII, in the C locale.
bool x11_plain_title(std::string_view title);

// Sets the name of SDL's X11 window to `title` (a plain title, above). False when the window or
// Xlib cannot be reached; nothing was then set.
bool name_x11_window(SDL_Window* window, const std::string& title);

}  // namespace vesk_ui::native
