/*
 * Sends libwayland's client log messages to the debug log, but only when the environment names no
 * way to reach Wayland: no handed-down socket, and neither an absolute display path nor an
 * absolute runtime folder. It acts only on a libwayland that is already loaded, installs the
 * handler there and drops the extra reference it took.
 */
#include "vesk/ui/native/wayland_log.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "vesk/core/log.h"

namespace vesk_ui::native {
namespace {

void to_debug_log(const char* format, va_list args) {
  // Longer messages are cut to 511 bytes plus the terminator.
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  // Trailing newlines are stripped so each log entry holds only the message text.
  std::string_view text(line);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  vesk::log("vesk::ui")->debug("libwayland: {}", text);
}

}  // namespace

void quiet_wayland_where_unreachable(const EnvReader& env) {
  const auto absolute = [&env](std::string_view name) {
    const auto value = env(name);
    return value && value->starts_with('/');
  };
  // What libwayland connects by: a socket handed down, an absolute display path, or a display
  // name in the runtime folder.
  if (const auto socket = env("WAYLAND_SOCKET"); socket && !socket->empty()) return;
  if (absolute("WAYLAND_DISPLAY") || absolute("XDG_RUNTIME_DIR")) return;
  // With RTLD_NOLOAD, a handle is returned only if the library is already loaded, so this never
  // loads it.
  void* wayland = ::dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (!wayland) return;
  using Handler = void (*)(const char*, va_list);
  if (auto set_handler = reinterpret_cast<void (*)(Handler)>(::dlsym(wayland, "wl_log_set_handler_client"))) {
    set_handler(&to_debug_log);
  }
  ::dlclose(wayland);
}

}  // namespace vesk_ui::native
