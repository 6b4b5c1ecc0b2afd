#include "vesk/ui/window.h"

#include <cstdlib>

#include "vesk/ui/toolkit.h"

namespace vesk_ui {

EnvReader process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    const char* v = std::getenv(key.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

std::expected<std::unique_ptr<Window>, std::string> open_window(const WindowOptions& options, const EnvReader& env) {
  const auto& toolkit = window_toolkit();
  if (!toolkit) return std::unexpected(std::string(kWindowUnavailable) + toolkit.error());
  auto opened = (*toolkit)->open_window(options, env);
  // The X11-only module serves wherever an X display is named; where none answers, SDL with all
  // its drivers may still find a Wayland compositor or the console.
  if (!opened && opened.error().starts_with(kVideoStartFailed)) {
    if (const auto* full = fall_back_to_full_toolkit()) return (**full)->open_window(options, env);
  }
  return opened;
}

}  // namespace vesk_ui
