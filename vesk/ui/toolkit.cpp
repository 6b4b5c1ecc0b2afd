#include "vesk/ui/toolkit.h"

#include "vesk/core/module.h"
#include "vesk/ui/render_cairo.h"

namespace vesk_ui {
namespace {

using Loaded = std::expected<WindowToolkit*, std::string>;

Loaded load() {
  const auto entry = vesk::module_entry(kWindowModule, kWindowModuleEntry);
  if (!entry) return std::unexpected(entry.error());
  WindowToolkit* toolkit = reinterpret_cast<WindowToolkit* (*)()>(*entry)();
  if (!toolkit) return std::unexpected(std::string("the module ") + kWindowModule + " offers no toolkit");
  return toolkit;
}

}  // namespace

const std::expected<WindowToolkit*, std::string>& window_toolkit() {
  // Opened on the thread that first needs it, the launching one when there is a window: a
  // loader thread of its own, started earlier, would make the process multi-threaded before the
  // window system starts, and the C library's locked stream reads would then make SDL's start
  // (the X input method reads its compose tables a character at a time) cost more than the
  // overlap saves.
  static const Loaded loaded = load();
  return loaded;
}

GradientCacheStats gradient_cache_stats() {
  const auto& toolkit = window_toolkit();
  return toolkit ? (*toolkit)->gradient_cache_stats() : GradientCacheStats{};
}

void clear_gradient_cache() {
  if (const auto& toolkit = window_toolkit()) (*toolkit)->clear_gradient_cache();
}

}  // namespace vesk_ui
