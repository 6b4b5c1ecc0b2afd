#include "vesk/ui/native/x_window_name.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <clocale>

#include "vesk/ui/native/xlib_library.h"

namespace vesk_ui::native {

// A title Xlib would give the window as it is, a plain string, in the locale the process runs in
// (the C locale: nothing sets another): printable ASCII.
bool x11_plain_title(std::string_view title) {
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (!ctype || (std::string_view(ctype) != "C" && std::string_view(ctype) != "POSIX") || title.empty()) return false;
  return std::all_of(title.begin(), title.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Names SDL's X11 window (not yet shown) as SDL would: WM_NAME, a STRING, and _NET_WM_NAME, a
// UTF8_STRING. False when the window or Xlib cannot be reached.
bool name_x11_window(SDL_Window* window, const std::string& title) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
  void* lib = xlib_library();
  if (!lib) return false;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using ChangeProperty = int (*)(Display*, ::Window, Atom, Atom, int, int, const unsigned char*, int);
  const auto intern = reinterpret_cast<InternAtom>(::dlsym(lib, "XInternAtom"));
  const auto change = reinterpret_cast<ChangeProperty>(::dlsym(lib, "XChangeProperty"));
  if (!intern || !change) return false;
  Display* display = info.info.x11.display;
  const Atom net_wm_name = intern(display, "_NET_WM_NAME", False);
  const Atom utf8 = intern(display, "UTF8_STRING", False);
  if (net_wm_name == None || utf8 == None) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  const int length = static_cast<int>(title.size());
  change(display, info.info.x11.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, length);
  change(display, info.info.x11.window, net_wm_name, utf8, 8, PropModeReplace, bytes, length);
  return true;
}

}  // namespace vesk_ui::native
