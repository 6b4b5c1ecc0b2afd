#pragma once
// libwayland's complaints where Wayland cannot be reached at all. Where no X server answers, SDL
// tries its Wayland driver, and libwayland, finding neither an absolute WAYLAND_DISPLAY nor an
// absolute XDG_RUNTIME_DIR, writes its own "error: XDG_RUNTIME_DIR is invalid or not set in the
// environment." to standard error, above the one line the program prints for a start without a
// window system. There its messages go to the log's debug level instead.

#include "vesk/ui/window.h"

namespace vesk_ui::native {

// Before SDL starts. Nothing where Wayland can be reached, or where this module's SDL has no
// Wayland driver (libwayland is then not loaded, and is not loaded here either).
void quiet_wayland_where_unreachable(const EnvReader& env);

}  // namespace vesk_ui::native
