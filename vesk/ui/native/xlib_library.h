#pragma once
// The libX11 that SDL loaded, for the window module's stand-ins to reach Xlib's own entries.

#include <dlfcn.h>

namespace vesk_ui::native {

// A handle on libX11, or null where it cannot be loaded. It is already loaded wherever SDL runs
// on X11; this only finds it.
inline void* xlib_library() {
  static void* const lib = [] {
    void* found = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return found ? found : ::dlopen("libX11.so.6", RTLD_LAZY);
  }();
  return lib;
}

}  // namespace vesk_ui::native
