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
  return (*toolkit)->open_window(options, env);
}

}  // namespace vesk_ui
