#include "vesk/ui/toolkit.h"

#include <atomic>
#include <cstdlib>

#include "vesk/core/module.h"
#include "vesk/ui/render_cairo.h"

#ifndef ORBA_WINDOW_X11_MODULE
#define ORBA_WINDOW_X11_MODULE 0
#endif

namespace vesk_ui {
namespace {

using Loaded = std::expected<WindowToolkit*, std::string>;

struct Module {
  const char* file;
  Loaded toolkit;
};

Loaded load(const char* file) {
  const auto entry = vesk::module_entry(file, kWindowModuleEntry);
  if (!entry) return std::unexpected(entry.error());
  WindowToolkit* toolkit = reinterpret_cast<WindowToolkit* (*)()>(*entry)();
  if (!toolkit) return std::unexpected(std::string("the module ") + file + " offers no toolkit");
  return toolkit;
}

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

const Module& full_module() {
  static const Module full{kWindowModule, load(kWindowModule)};
  return full;
}

// The module chosen at first use. SDL reads the process's environment, so the choice does too.
const Module& first_module() {
  static const Module* const first = []() -> const Module* {
    const char* file = ORBA_WINDOW_X11_MODULE ? window_module_for(env("DISPLAY"), env("SDL_VIDEODRIVER")) : kWindowModule;
    if (std::string_view(file) == kWindowModule) return &full_module();
    static const Module chosen{file, load(file)};
    // An X11-only module that cannot be opened (left out of an installation, say) costs nothing
    // but the try: the full one serves the same display.
    return chosen.toolkit ? &chosen : &full_module();
  }();
  return *first;
}

// What `window_toolkit()` returns: the first module until a fall-back moves it to the full one.
std::atomic<const Module*> serving{nullptr};

const Module& current() {
  if (const Module* now = serving.load(std::memory_order_acquire)) return *now;
  const Module* first = &first_module();
  const Module* none = nullptr;
  serving.compare_exchange_strong(none, first, std::memory_order_acq_rel);
  return *serving.load(std::memory_order_acquire);
}

}  // namespace

const char* window_module_for(std::optional<std::string_view> display, std::optional<std::string_view> video_driver) {
  if (!display || display->empty()) return kWindowModule;
  if (!video_driver || video_driver->empty()) return kWindowX11Module;
  // SDL matches driver names regardless of case.
  const std::string_view x11 = "x11";
  if (video_driver->size() != x11.size()) return kWindowModule;
  for (std::size_t i = 0; i < x11.size(); ++i) {
    const char c = (*video_driver)[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != x11[i]) return kWindowModule;
  }
  return kWindowX11Module;
}

const std::expected<WindowToolkit*, std::string>& window_toolkit() {
  // Opened on the thread that first needs it, the launching one when there is a window: a
  // loader thread of its own, started earlier, would make the process multi-threaded before the
  // window system starts, and the C library's locked stream reads would then make SDL's start
  // (the X input method reads its compose tables a character at a time) cost more than the
  // overlap saves.
  return current().toolkit;
}

const char* window_module() { return current().file; }

const std::expected<WindowToolkit*, std::string>* fall_back_to_full_toolkit() {
  const Module& now = current();
  if (std::string_view(now.file) == kWindowModule) return nullptr;
  const Module& full = full_module();
  if (!full.toolkit) return nullptr;
  serving.store(&full, std::memory_order_release);
  return &full.toolkit;
}

GradientCacheStats gradient_cache_stats() {
  const auto& toolkit = window_toolkit();
  return toolkit ? (*toolkit)->gradient_cache_stats() : GradientCacheStats{};
}

void clear_gradient_cache() {
  if (const auto& toolkit = window_toolkit()) (*toolkit)->clear_gradient_cache();
}

}  // namespace vesk_ui
