#pragma once
// The window tests' own connection to the private X server. Xlib and its test extension are
// opened with dlopen, privately: linked into the test program they would sit ahead of the window
// module in the process's symbol search, and SDL would not meet the module's input method.
// Include after the project's headers: Xlib's macros (None, Bool, Status…) would meet their names.

#include <dlfcn.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

namespace vesk_ui {

// The few Xlib calls the test's own connection needs.
struct TestXlib {
  void* x11 = nullptr;
  void* xtst = nullptr;
  Display* (*open_display)(const char*) = nullptr;
  int (*close_display)(Display*) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  int (*display_keycodes)(Display*, int*, int*) = nullptr;
  KeySym* (*get_keyboard_mapping)(Display*, KeyCode, int, int*) = nullptr;
  int (*change_keyboard_mapping)(Display*, int, int, KeySym*, int) = nullptr;
  int (*free)(void*) = nullptr;
  Status (*query_tree)(Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*) = nullptr;
  Status (*fetch_name)(Display*, ::Window, char**) = nullptr;
  Status (*get_window_attributes)(Display*, ::Window, XWindowAttributes*) = nullptr;
  int (*set_input_focus)(Display*, ::Window, int, Time) = nullptr;
  int (*fake_key)(Display*, unsigned int, Bool, unsigned long) = nullptr;
  int (*fake_motion)(Display*, int, int, int, unsigned long) = nullptr;
  int (*fake_button)(Display*, unsigned int, Bool, unsigned long) = nullptr;
  Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
  char* (*get_atom_name)(Display*, Atom) = nullptr;
  int (*get_window_property)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**) = nullptr;
  KeyCode (*keysym_to_keycode)(Display*, KeySym) = nullptr;

  bool load() {
    x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    xtst = ::dlopen("libXtst.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!x11 || !xtst) return false;
    const auto find = [](void* lib, auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(lib, name));
      return slot != nullptr;
    };
    return find(x11, open_display, "XOpenDisplay") && find(x11, close_display, "XCloseDisplay") &&
           find(x11, sync, "XSync") && find(x11, display_keycodes, "XDisplayKeycodes") &&
           find(x11, get_keyboard_mapping, "XGetKeyboardMapping") &&
           find(x11, change_keyboard_mapping, "XChangeKeyboardMapping") && find(x11, free, "XFree") &&
           find(x11, query_tree, "XQueryTree") && find(x11, fetch_name, "XFetchName") &&
           find(x11, get_window_attributes, "XGetWindowAttributes") &&
           find(x11, set_input_focus, "XSetInputFocus") && find(xtst, fake_key, "XTestFakeKeyEvent") &&
           find(xtst, fake_motion, "XTestFakeMotionEvent") && find(xtst, fake_button, "XTestFakeButtonEvent") &&
           find(x11, intern_atom, "XInternAtom") && find(x11, get_atom_name, "XGetAtomName") &&
           find(x11, get_window_property, "XGetWindowProperty") &&
           find(x11, keysym_to_keycode, "XKeysymToKeycode");
  }

  // The top-level window of this title, once the server shows it (0 until then).
  ::Window shown_window(Display* display, const std::string& title) const {
    ::Window root_return = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;
    if (query_tree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (fetch_name(display, children[i], &name) && name) {
          if (std::string(name) == title && get_window_attributes(display, children[i], &attributes) &&
              attributes.map_state == IsViewable) {
            found = children[i];
          }
          free(name);
        }
      }
      if (children) free(children);
    }
    return found;
  }
};

// A small window of this title, opened and waited on until the server shows it: the window and
// its X window (0 when it never showed), or the error of the open.
inline std::expected<std::pair<std::unique_ptr<Window>, ::Window>, std::string> open_until_shown(
    const TestXlib& x, Display* display, const std::string& title) {
  WindowOptions options;
  options.title = title;
  options.width = 320;
  options.height = 200;
  auto opened = open_window(options);
  if (!opened) return std::unexpected(opened.error());
  std::vector<Event> events;
  WindowSignals signals;
  ::Window xwindow = 0;
  for (int i = 0; i < 200 && !xwindow; ++i) {
    (*opened)->wait(std::chrono::milliseconds(20), events, signals);
    xwindow = x.shown_window(display, title);
  }
  return std::pair{std::move(*opened), xwindow};
}

}  // namespace vesk_ui
